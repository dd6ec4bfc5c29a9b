// Size of our embedded TrueType subsets against fontTools' subsetter (pyftsubset) asked for the
// same glyphs, raw and deflated as they go into a PDF file. Prints each figure and the ratio.
//
// pyftsubset runs with the options that suit PDF embedding (no layout tables, no glyph names,
// .notdef outline kept, hinting kept), so both files carry the same kind of content.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Encoding.h"
#include "FontService.h"
#include "PDFFontSubset.h"
#include "PDFTTFData.h"
#include "Streams.h"
#include "ZLib.h"

namespace {
// Gathers everything the command writes to standard output; the caller appends 2>&1 so error text
// arrives here too. If popen fails the result is empty. The exit status from pclose is dropped, so
// a failed run is detected only later, when the output file cannot be read.
std::string Run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Wraps s in single quotes for the shell. An embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's.ttf reaches the command as the single argument 'it'\''s.ttf'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Sizes {
  size_t raw, packed;
};
// Both the raw size and the size after ZCompress at level 9, so the two subsets are also compared
// as a deflated stream would carry them.
Sizes Measure(const std::string& font) {
  return {font.size(), ZCompress(font, 9).size()};
}

// A ratio below 1.00 means our subset is the smaller.
void Report(const char* what, Sizes ours, Sizes theirs) {
  printf(
      "%-44s ours %7zu B raw %7zu B deflated | pyftsubset %7zu B raw %7zu B deflated | "
      "ratio raw %.2f deflated %.2f\n",
      what, ours.raw, ours.packed, theirs.raw, theirs.packed, double(ours.raw) / theirs.raw,
      double(ours.packed) / theirs.packed);
}
}  // namespace

int main() {
  const std::string python = "/usr/bin/python3";
  auto dir =
      std::filesystem::temp_directory_path() / ("zp_bench_subset_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    const char* name;
    const char* face;
    std::u16string text;
    bool unicode;
  };
  const std::u16string latin =
      u"The quick brown fox jumps over the lazy dog. 0123456789 (Question 12: Choose the best "
      u"answer.) Résumé, naïve café, Ärger über Öl; «€ 3,50» — “quoted” ‘text’!";
  const std::u16string mixed =
      u"Καλημέρα κόσμε, ξεσκεπάζω την ψυχοφθόρα βδελυγμία. Съешь же ещё этих мягких "
      u"французских булок, да выпей чаю. Plain Latin too.";
  // The second field is the face name looked up through the font service; the first only labels
  // the report line.
  const Case cases[] = {
      {"Liberation Sans, Latin, single-byte", "Arial", latin, false},
      {"Liberation Serif, Latin, single-byte", "Times New Roman", latin, false},
      {"Liberation Sans, Latin, Identity-H", "Arial", latin, true},
      {"Liberation Sans, Greek+Cyrillic, Identity-H", "Arial", mixed, true},
      {"DejaVu Sans, Greek+Cyrillic, Identity-H", "DejaVu Sans", mixed, true},
  };
  TFontService& service = TFontService::Instance();
  for (const Case& c : cases) {
    // Faces the service cannot resolve are reported and skipped, so the remaining cases still run.
    auto info = service.Resolve(c.face, 0);
    if (!info) {
      printf("%s: not installed\n", c.face);
      continue;
    }
    auto face = service.Load(*info);
    std::string ours;
    std::string unicodes;  // the glyphs asked of pyftsubset, as code points
    // Identity-H cases mark every UTF-16 code unit on the TTF data. Single-byte cases convert the
    // text to Windows-1252 and pass each distinct byte once, in first-seen order, to
    // BuildAnsiSubset.
    if (c.unicode) {
      TTTFData data(face, info->family, 0);
      for (char16_t ch : c.text) data.MarkCodeUsed(ch);
      ours = data.BuildFontFile();
    } else {
      std::vector<uint8_t> codes;
      std::string cp = Utf16ToWin1252(c.text);
      std::vector<bool> seen(256, false);
      for (unsigned char b : cp)
        if (!seen[b]) seen[b] = true, codes.push_back(b);
      ours = BuildAnsiSubset(*face, codes);
    }
    // Every code unit is listed, repeats included, each followed by a comma; for example "The"
    // gives "U+0054,U+0068,U+0065,".
    for (char16_t ch : c.text) {
      char hex[16];
      snprintf(hex, sizeof hex, "U+%04X,", unsigned(ch));
      unicodes += hex;
    }
    std::string out = (dir / "peer.ttf").string();
    // fontTools runs on the same file path the service resolved and writes peer.ttf into this
    // process's own temporary directory.
    std::string cmd = python + " -m fontTools.subset " + Quote(info->path) +
                      " --unicodes=" + Quote(unicodes) + " --output-file=" + Quote(out) +
                      " --layout-features='' --no-glyph-names --notdef-outline --hinting"
                      " --drop-tables+=GSUB,GPOS,GDEF,kern,name,OS/2,gasp,FFTM 2>&1";
    std::string log = Run(cmd);
    std::string theirs;
    // An EStreamError from ReadFileBytes is treated as pyftsubset having failed; its captured log
    // is printed and the case skipped.
    try {
      theirs = ReadFileBytes(out);
    } catch (const EStreamError&) {
      printf("%s: pyftsubset failed: %s\n", c.name, log.c_str());
      continue;
    }
    Report(c.name, Measure(ours), Measure(theirs));
    // Removing peer.ttf means a later case whose pyftsubset fails cannot read this case's file as
    // its own.
    std::filesystem::remove(out);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
