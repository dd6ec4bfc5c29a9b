/*
 * Checks font parsing and font lookup against outside tools on the installed system. Each face
 * read by TFontFace is compared field by field with fontTools, which runs through python3 scripts
 * and one-line programs, and fontconfig's fc-match and fc-list order is compared with what
 * TFontService resolves, matches and falls back to. Synthetic TinyFont bytes, some deliberately
 * corrupted, check that parsing either refuses with EFontError or stays inside the font's own
 * bounds. Several tests build fonts in temporary folders and register them with fontconfig before
 * querying the service.
 */
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "ByteReader.h"
#include "FontService.h"
#include "Streams.h"
#include "TinyFont.h"
#include "ToolOutput.h"

namespace {
// The tests invoke this interpreter directly, so python3 with fontTools must be installed at this
// path.
const std::string kPython = "/usr/bin/python3";
// These folders must hold the Liberation 2 and DejaVu faces named in the tests below, or
// ReadFileBytes and the tool runs fail.
const std::string kLiberation = "/usr/share/fonts/truetype/liberation2/";
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";

// Helper scripts sit next to this test in the source tree, located through the ZP_SOURCE_DIR
// build-time macro.
std::string Script(const std::string& name) {
  return std::string(ZP_SOURCE_DIR) + "/tests/gdi/" + name;
}

// fontTools' reading of a font: "key" -> rest of the line, and "code XXXX" -> "gid advance".
std::map<std::string, std::string> Facts(const std::string& path, int index,
                                         const std::string& codes) {
  // The path is single-quoted for the shell, and codes is a space-separated list of hexadecimal
  // code points that goes to the script unquoted.
  TToolResult r = RunTool(kPython + " " + Script("font_facts.py") + " '" + path + "' " +
                          std::to_string(index) + " " + codes);
  // A failing script is only reported, not fatal, so the caller still compares against whatever
  // facts were parsed, missing keys reading as empty strings.
  EXPECT_EQ(r.status, 0) << r.out;
  std::map<std::string, std::string> facts;
  std::istringstream in(r.out);
  std::string line;
  // Each output line becomes one map entry, split at its first space, so "unitsPerEm 2048" gives
  // key "unitsPerEm" and value "2048".
  while (std::getline(in, line)) {
    size_t sp = line.find(' ');
    // For a line starting "code ", the split moves to the space after the hex code, so "code 0041
    // g a" keeps "code 0041" as the key and "g a" as the value.
    if (line.rfind("code ", 0) == 0) sp = line.find(' ', 5);
    // Lines with no space are dropped, and a repeated key keeps its last value.
    if (sp != std::string::npos) facts[line.substr(0, sp)] = line.substr(sp + 1);
  }
  return facts;
}

// Facts come back as text, so every number from the face is turned into text before comparing.
std::string Str(int v) {
  return std::to_string(v);
}

// Compares the face's metrics, family name, mapped-code count and per-code glyph and advance with
// fontTools' reading of the same file at the same collection index.
void ExpectFaceMatchesFontTools(const TFontFace& face, const std::string& path, int index) {
  // The code list mixes ASCII, Latin-1, Greek, Cyrillic, punctuation, a ligature, U+FFFF and one
  // code beyond the BMP, so both ordinary and out-of-range lookups are exercised.
  const std::vector<char32_t> codes = {0x20,   0x41,   0x69,   0xE9,   0x3B1,  0x416,
                                       0x20AC, 0x2019, 0xFB01, 0xFFFF, 0x1F600};
  std::string arg;
  for (char32_t c : codes) {
    char hex[16];
    // Codes are passed unpadded with a trailing space each, e.g. 0x20 becomes "20 ".
    snprintf(hex, sizeof hex, "%X ", unsigned(c));
    arg += hex;
  }
  auto facts = Facts(path, index, arg);
  const TFontMetrics& m = face.Metrics();
  EXPECT_EQ(facts["unitsPerEm"], Str(m.unitsPerEm));
  EXPECT_EQ(facts["bbox"], Str(m.xMin) + " " + Str(m.yMin) + " " + Str(m.xMax) + " " + Str(m.yMax));
  EXPECT_EQ(facts["numGlyphs"], Str(face.NumGlyphs()));
  EXPECT_EQ(facts["winAscent"], Str(m.ascent));
  EXPECT_EQ(facts["winDescent"], Str(m.descent));
  EXPECT_EQ(facts["typo"], Str(m.typoAscender) + " " + Str(m.typoDescender));
  EXPECT_EQ(facts["capHeight"], Str(m.capHeight));
  // The italic angle is fractional, so it is parsed and compared as a double rather than as text.
  EXPECT_DOUBLE_EQ(std::stod(facts["italicAngle"]), m.italicAngle);
  EXPECT_EQ(facts["fixedPitch"], m.fixedPitch ? "1" : "0");
  EXPECT_EQ(facts["weight"], Str(m.weight));
  EXPECT_EQ(facts["family"], face.FamilyName());
  EXPECT_EQ(facts["mapped"], Str(int(face.CodeMap().size())));
  for (char32_t c : codes) {
    char key[16];
    // Keys are padded to at least four hex digits: 0x20 looks up "code 0020", while 0x1F600 stays
    // "code 1F600".
    snprintf(key, sizeof key, "code %04X", unsigned(c));
    uint16_t g = face.GlyphOf(c);
    // Each expectation is "glyph advance", with the advance taken for the glyph the face itself
    // chose, so a wrong glyph id also shows up as a mismatch here.
    EXPECT_EQ(facts[key], Str(g) + " " + Str(face.Advance(g))) << key;
  }
}

}  // namespace

TEST(FontFace, MatchesFontToolsOnInstalledFaces) {
  for (std::string path :
       {kLiberation + "LiberationSans-Regular.ttf", kLiberation + "LiberationSerif-BoldItalic.ttf",
        kLiberation + "LiberationMono-Regular.ttf", kDejaVu + "DejaVuSans.ttf",
        kDejaVu + "DejaVuSansMono-Oblique.ttf"}) {
    SCOPED_TRACE(path);
    // Each face is parsed from the whole file at index 0, the only face of a plain TrueType file.
    TFontFace face(ReadFileBytes(path));
    ExpectFaceMatchesFontTools(face, path, 0);
  }
}

TEST(FontFace, ReadsEachFaceOfACollection) {
  auto dir = TestTempDir("ttc");
  std::string ttc = (dir / "two.ttc").string();
  // fontTools writes a two-face collection, Liberation Sans first and DejaVu Serif second, so both
  // indices and their order are known.
  TToolResult made = RunTool(kPython +
                             " -c \"from fontTools.ttLib import TTFont, TTCollection; "
                             "c = TTCollection(); c.fonts = [TTFont('" +
                             kLiberation + "LiberationSans-Regular.ttf'), TTFont('" + kDejaVu +
                             "DejaVuSerif.ttf')]; c.save('" + ttc + "')\"");
  ASSERT_EQ(made.status, 0) << made.out;
  std::string bytes = ReadFileBytes(ttc);
  // FaceCount reads the collection header straight from the bytes, with no face constructed.
  EXPECT_EQ(TSfntFile::FaceCount(bytes), 2u);
  TFontFace first(bytes, 0), second(bytes, 1);
  EXPECT_EQ(first.FamilyName(), "Liberation Sans");
  EXPECT_EQ(second.FamilyName(), "DejaVu Serif");
  // Only the second face is compared in full, since a nonzero index is the case that depends on
  // the collection's offset table.
  ExpectFaceMatchesFontTools(second, ttc, 1);
  // Index 2 is one past the last face and must be refused, not read from beyond the header.
  EXPECT_THROW(TFontFace(bytes, 2), EFontError);

  // The face extracted from the collection is a font of its own with valid checksums.
  std::string alone = (dir / "second.ttf").string();
  // FontFile yields a standalone font for the chosen face, written here so fontTools can open it
  // without the collection.
  TMemoryStream(second.FontFile()).SaveToFile(alone);
  // checkChecksums=2 makes fontTools fail on any table checksum mismatch, so a zero status means
  // the rebuilt file's checksums agree.
  TToolResult check = RunTool(kPython +
                              " -c \"from fontTools.ttLib import TTFont; "
                              "f = TTFont('" +
                              alone +
                              "', checkChecksums=2); "
                              "print(f['name'].getDebugName(1), len(f.getGlyphOrder()))\"");
  EXPECT_EQ(check.status, 0) << check.out;
  // The tool prints the family name (name ID 1) and the glyph count, which must equal what the
  // face reported.
  EXPECT_EQ(check.out, "DejaVu Serif " + std::to_string(second.NumGlyphs()) + "\n");
}

// A face whose OS/2 table is version 1 has no cap height: it is measured from the capital H,
// not taken from hhea's ascender, which lies above the ascent.
TEST(FontFace, CapHeightOfAnOs2Version1Face) {
  auto dir = TestTempDir("os2v1");
  std::string old = (dir / "old.ttf").string();
  // OS/2 is downgraded to version 1, which carries no cap-height field, and hhea's ascent is
  // raised to 2100 so that borrowing it would give a visibly wrong cap height.
  TToolResult made = RunTool(kPython +
                             " -c \"from fontTools.ttLib import TTFont; "
                             "f = TTFont('" +
                             kLiberation +
                             "LiberationSans-Regular.ttf'); f['OS/2'].version = 1; "
                             "f['hhea'].ascent = 2100; f.save('" +
                             old + "')\"");
  ASSERT_EQ(made.status, 0) << made.out;
  TFontFace face(ReadFileBytes(old));
  ExpectFaceMatchesFontTools(face, old, 0);
  const TFontMetrics& m = face.Metrics();
  EXPECT_EQ(m.capHeight, 1409);  // the H of Liberation Sans, 2048 units to the em
  // Measuring from H keeps the cap height below the typographic ascender, which the borrowed 2100
  // would not.
  EXPECT_LT(m.capHeight, m.typoAscender);
}

TEST(FontService, ResolvesFacesAndStylesToInstalledFiles) {
  // Each case gives a requested name and style, and the family, file name and bold and italic
  // flags the service should settle on.
  struct Case {
    const char* name;
    uint8_t style;
    const char* family;  // nullptr: not resolved
    const char* file;
    bool bold, italic;
  };
  const Case cases[] = {
      {"Arial", 0, "Liberation Sans", "LiberationSans-Regular.ttf", false, false},
      {"arial", fsBold | fsItalic, "Liberation Sans", "LiberationSans-BoldItalic.ttf", true, true},
      {"Times New Roman", fsBold | fsUnderline, "Liberation Serif", "LiberationSerif-Bold.ttf",
       true, false},
      {"COURIER NEW", fsItalic, "Liberation Mono", "LiberationMono-Italic.ttf", false, true},
      {"Liberation Sans", fsItalic, "Liberation Sans", "LiberationSans-Italic.ttf", false, true},
      // regular weight and width win over ExtraLight and Condensed faces of the family
      {"DejaVu Sans", 0, "DejaVu Sans", "DejaVuSans.ttf", false, false},
      {"dejavu sans", fsItalic, "DejaVu Sans", "DejaVuSans-Oblique.ttf", false, true},
      {"DejaVu Sans Condensed", fsBold, "DejaVu Sans Condensed", "DejaVuSansCondensed-Bold.ttf",
       true, false},
      // a family with only a regular face gives it for every style
      {"DejaVu Math TeX Gyre", fsBold | fsItalic, "DejaVu Math TeX Gyre", "DejaVuMathTeXGyre.ttf",
       false, false},
      {"LiberationSans", 0, nullptr, nullptr, false, false},
      {"No Such Face", 0, nullptr, nullptr, false, false},
      {"", 0, nullptr, nullptr, false, false},
  };
  // The service is one shared instance, so the face cache checked at the end spans every case.
  TFontService& fonts = TFontService::Instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " style " + std::to_string(c.style));
    auto info = fonts.Resolve(c.name, c.style);
    // A null family marks a name that must not resolve, such as "LiberationSans" without its
    // space, or an empty name.
    if (!c.family) {
      EXPECT_FALSE(info) << info->path;
      continue;
    }
    ASSERT_TRUE(info);
    EXPECT_EQ(info->family, c.family);
    // Only the file name is compared, because the folder the fonts live in may differ between
    // machines.
    EXPECT_EQ(std::filesystem::path(info->path).filename(), c.file);
    EXPECT_EQ(info->bold, c.bold);
    EXPECT_EQ(info->italic, c.italic);
    // The loaded face must report the same bold and italic as the resolved entry, so the flags
    // come from the file and not only from the request.
    auto face = fonts.Load(*info);
    EXPECT_EQ(face->Bold(), c.bold);
    EXPECT_EQ(face->Italic(), c.italic);
  }
  // Resolving "Arial" and "ARIAL" must load the same face object, as equal pointers show, so the
  // cache is keyed by file rather than by requested name.
  EXPECT_EQ(fonts.Load(*fonts.Resolve("Arial", 0)), fonts.Load(*fonts.Resolve("ARIAL", 0)))
      << "one file is parsed once";
}

TEST(FontService, FontForLayoutFallsBackAndScalesMetrics) {
  TFontService& fonts = TFontService::Instance();
  // A face not installed is the bold face of the family fontconfig offers for it, whichever
  // that is on this machine.
  TFont unknown = fonts.CreateFont("No Such Face", fsBold, 12);
  // Match gives fontconfig's answer even where Resolve, which only accepts installed names, gives
  // nothing.
  const TFaceInfo offered = fonts.Match("No Such Face", fsBold);
  EXPECT_FALSE(fonts.Resolve("No Such Face", fsBold));
  EXPECT_EQ(unknown.Face().FamilyName(), offered.family);
  EXPECT_TRUE(unknown.Face().Bold()) << offered.path;

  // Liberation Sans at 2048 units: 'A' advances 1366 units, usWinAscent 1854, usWinDescent 434.
  TFont arial = fonts.CreateFont("Arial", 0, 20.48);
  EXPECT_NEAR(arial.CharWidth(U'A'), 13.66, 1e-9);
  EXPECT_NEAR(arial.Ascent(), 18.54, 1e-9);
  EXPECT_NEAR(arial.Descent(), 4.34, 1e-9);
  // Two A's with no kerning give 2 × 13.66 = 27.32.
  EXPECT_NEAR(arial.TextWidth(u"AA"), 27.32, 1e-9);
  // Liberation Sans has a real italic face, so no slant is simulated, while the math family only
  // has a regular face.
  EXPECT_FALSE(arial.SimulateItalic());
  TFont math = fonts.CreateFont("DejaVu Math TeX Gyre", fsItalic, 10);
  EXPECT_TRUE(math.SimulateItalic()) << "the family has no italic face";
  // The Arial metrics of the substitute: 'A' 667, 'a' 556, space 278 per 1000 em, as Helvetica.
  EXPECT_EQ(arial.Face().CharWidth1000(U'A'), 667);
  EXPECT_EQ(arial.Face().CharWidth1000(U'a'), 556);
  EXPECT_EQ(arial.Face().CharWidth1000(U' '), 278);
}

TEST(FontFace, HostileDataIsBoundedOrRefused) {
  using Mutate = std::function<void(TinyFont&)>;
  struct Case {
    const char* name;
    Mutate mutate;
    // For cases not refused, the loop below checks that lookups stay inside the font's own glyph
    // count and table sizes.
    bool refused;  // EFontError expected; otherwise the checks below must hold
  };
  // U16 and U32 give byte strings, which concatenate with + into table contents or overwrite bytes
  // in place through replace.
  auto U16 = TinyFont::U16;
  auto U32 = TinyFont::U32;
  const Case cases[] = {
      {"intact", [](TinyFont&) {}, false},
      {"head missing", [](TinyFont& f) { f.tables.erase("head"); }, true},
      {"unitsPerEm zero", [&](TinyFont& f) { f.tables["head"].replace(18, 2, U16(0)); }, true},
      {"no glyphs", [&](TinyFont& f) { f.tables["maxp"] = U32(0x5000) + U16(0); }, true},
      {"hhea short", [](TinyFont& f) { f.tables["hhea"].resize(20); }, true},
      {"cmap missing", [](TinyFont& f) { f.tables.erase("cmap"); }, false},
      {"cmap without subtables", [&](TinyFont& f) { f.tables["cmap"] = U16(0) + U16(0); }, false},
      {"cmap subtable of format 6", [&](TinyFont& f) { f.tables["cmap"].replace(12, 2, U16(6)); },
       false},
      {"cmap subtable offset past the table",
       [&](TinyFont& f) { f.tables["cmap"].replace(8, 4, U32(0xFFFFFFF0)); }, false},
      {"cmap segment count past the table",
       [&](TinyFont& f) { f.tables["cmap"].replace(12 + 6, 2, U16(0xFFFE)); }, false},
      {"cmap glyph ids beyond the font",
       [&](TinyFont& f) { f.tables["cmap"] = TinyFont::Cmap4('A', 'B', 100); }, false},
      {"cmap range offset past the table",
       [&](TinyFont& f) { f.tables["cmap"] = TinyFont::Cmap4('A', 'B', 0, 0xFFF0); }, false},
      {"cmap whole plane in one segment",
       [&](TinyFont& f) { f.tables["cmap"] = TinyFont::Cmap4(0, 0xFFFE, 1); }, false},
      {"cmap format 12 claiming 2^31 groups",
       [&](TinyFont& f) {
         // One cmap record for platform 3, encoding 10 at offset 12, pointing to a format 12
         // subtable of length 28 whose group count is 0x80000000, far more than its bytes hold.
         f.tables["cmap"] = U16(0) + U16(1) + U16(3) + U16(10) + U32(12) + U16(12) + U16(0) +
                            U32(28) + U32(0) + U32(0x80000000) + U32(0) + U32(0xFFFFFFFF) + U32(1);
       },
       false},
      {"cmap format 12 group of every code",
       [&](TinyFont& f) {
         // Here the count is a true 1, but the single group maps every code from 0 to 0xFFFFFFFF,
         // so building a code map must not expand it code by code without a limit.
         f.tables["cmap"] = U16(0) + U16(1) + U16(3) + U16(10) + U32(12) + U16(12) + U16(0) +
                            U32(28) + U32(0) + U32(1) + U32(0) + U32(0xFFFFFFFF) + U32(1);
       },
       false},
      {"hmtx missing", [](TinyFont& f) { f.tables.erase("hmtx"); }, false},
      {"more long metrics than glyphs",
       [&](TinyFont& f) { f.tables["hhea"].replace(34, 2, U16(0xFFFF)); }, false},
      {"loca past glyf", [&](TinyFont& f) { f.tables["loca"].replace(4, 2, U16(0xFFFF)); }, false},
      {"loca decreasing", [&](TinyFont& f) { f.tables["loca"].replace(2, 2, U16(30)); }, false},
      {"loca short", [](TinyFont& f) { f.tables["loca"].resize(3); }, false},
      {"long loca claimed", [&](TinyFont& f) { f.tables["head"].replace(50, 2, U16(1)); }, false},
      {"composites in a cycle",
       [&](TinyFont& f) {
         // Glyph 1 uses glyph 2, and glyph 2 uses glyph 1 and itself, so following components
         // without remembering visited glyphs would never end.
         std::string g1 = TinyFont::Composite({2}), g2 = TinyFont::Composite({1, 2});
         std::string g0 = TinyFont::SimpleGlyph(), g3 = g0;
         f.tables["glyf"] = g0 + g1 + g2 + g3;
         uint16_t o = 0;
         std::string loca = U16(0);
         // Short loca stores offsets halved, so each entry is the running total of glyph sizes
         // divided by 2, after a leading 0.
         for (const auto& g : {g0, g1, g2, g3}) loca += U16(o += uint16_t(g.size() / 2));
         f.tables["loca"] = loca;
       },
       false},
      {"composite cut short",
       [&](TinyFont& f) { f.tables["glyf"].resize(f.tables["glyf"].size() - 24); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TinyFont font;
    c.mutate(font);
    std::string bytes = font.Build();
    if (c.refused) {
      // Refused cases must throw EFontError when constructed, not produce a face with empty
      // metrics.
      EXPECT_THROW(TFontFace{bytes}, EFontError);
      continue;
    }
    TFontFace face(bytes);
    // NUL, U+FFFF and U+10FFFF probe codes at and past the ends of the mapped ranges, alongside A,
    // B and the unmapped C.
    for (char32_t code : {U'A', U'B', U'C', U'\0', char32_t(0xFFFF), char32_t(0x10FFFF)}) {
      uint16_t g = face.GlyphOf(code);
      EXPECT_LT(g, face.NumGlyphs());
      EXPECT_LE(face.Advance(g), 800);
      // Glyph data is a slice of glyf, so even with broken loca offsets it can never be longer
      // than the whole table.
      EXPECT_LE(face.GlyphData(g).size(), face.Table(SfntTag("glyf")).size());
    }
    for (const auto& [code, glyph] : face.CodeMap()) EXPECT_LT(glyph, face.NumGlyphs());
    std::vector<bool> all(face.NumGlyphs(), true);
    // Asking for the closure of every glyph must return one flag per glyph and terminate, even
    // with composite cycles.
    EXPECT_EQ(face.Closure(all).size(), face.NumGlyphs());
    EXPECT_FALSE(face.FontFile().empty());
  }
}

TEST(FontFace, CompositeClosureAndGlyphLookup) {
  TinyFont font;
  // The default TinyFont maps A to glyph 1 and B to glyph 2, and glyph 2 is a composite of glyphs
  // 1 and 3.
  TFontFace face(font.Build());
  EXPECT_EQ(face.GlyphOf(U'A'), 1);
  EXPECT_EQ(face.GlyphOf(U'B'), 2);
  EXPECT_EQ(face.GlyphOf(U'C'), 0) << "a code without a glyph gives glyph 0";
  EXPECT_EQ(face.Components(2), (std::vector<uint16_t>{1, 3}));
  std::vector<bool> used(4, false);
  used[2] = true;
  // The closure adds 1 and 3 as components of 2, and leaves glyph 0 unset because nothing used it.
  EXPECT_EQ(face.Closure(used), (std::vector<bool>{false, true, true, true}));
  EXPECT_EQ(face.Width1000(3), 800);
  // Glyph 60000 is past the glyph count, yet it still gets the advance of the last long metric.
  EXPECT_EQ(face.Advance(60000), 800) << "glyphs beyond the long metrics take the last one";
}

TEST(FontFace, RefusesWhatIsNoFont) {
  // These inputs are empty, too short for any header, an unknown tag, a collection header with an
  // impossible face count, and a valid font cut to 40 bytes.
  for (std::string bytes :
       {std::string(), std::string("\0\1\0\0\0", 5), std::string(12, 'x'),
        std::string("ttcf\0\1\0\0\xFF\xFF\xFF\xFF", 12), TinyFont().Build().substr(0, 40)}) {
    EXPECT_THROW(TFontFace{bytes}, EFontError) << bytes.size() << " bytes";
  }
}

// Two versions of one face installed side by side (fonts-liberation 1.07 beside
// fonts-liberation2 2.1.5 on a desktop with an office suite): the newer one is the face, whichever
// folder comes first; and a face name is one face for every style and charset asked of it.
TEST(FontService, NewestVersionOfATwiceInstalledFaceWinsWhateverItsPath) {
  // Folders a and b are written under a fresh temporary directory, which is then handed to
  // fontconfig.
  auto dir = TestTempDir("twins");
  // Liberation Sans serves as the template for both families, with fontRevision and the names
  // changed.
  const std::string source = TFontService::Instance().Match("Liberation Sans", 0).path;
  // Family "Zephlin Twin A": 1.07 in folder a, 2.15 in folder b; "Zephlin Twin B" the other way.
  const std::string make =
      "from fontTools.ttLib import TTFont\n"
      "import os, sys\n"
      "src, out = sys.argv[1], sys.argv[2]\n"
      "for fam, old in (('A', 'a'), ('B', 'b')):\n"
      "    for folder, rev in (('a', 1.07), ('b', 2.15)) if old == 'a' else "
      "(('a', 2.15), ('b', 1.07)):\n"
      "        f = TTFont(src)\n"
      "        f['head'].fontRevision = rev\n"
      "        for rec in f['name'].names:\n"
      "            if rec.nameID in (1, 4, 16):\n"
      "                rec.string = 'Zephlin Twin ' + fam\n"
      "            elif rec.nameID == 6:\n"
      "                rec.string = 'ZephlinTwin' + fam + '-Regular'\n"
      "        os.makedirs(os.path.join(out, folder), exist_ok=True)\n"
      "        f.save(os.path.join(out, folder, 'twin' + fam + '.ttf'))\n";
  // The script, the source path and the output folder are each shell-quoted and passed as separate
  // arguments.
  TToolResult made =
      RunTool(kPython + " -c " + Quote(make) + " " + Quote(source) + " " + Quote(dir.string()));
  ASSERT_EQ(made.status, 0) << made.out;
  // A null config adds the folder to fontconfig's current configuration for this process, so the
  // service's later queries see the new faces.
  ASSERT_TRUE(FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(dir.c_str())));

  TFontService& fonts = TFontService::Instance();
  for (const char* family : {"Zephlin Twin A", "Zephlin Twin B"}) {
    SCOPED_TRACE(family);
    const TFaceInfo face = fonts.Match(family, 0);
    EXPECT_EQ(face.family, family);
    // fontRevision is 16.16 fixed point, so 2.15 × 65536 = 140902.4 and adding 0.5 before
    // truncating gives 140902.
    EXPECT_EQ(face.version, int(2.15 * 65536 + 0.5)) << face.path;
    // OpenFace must give the file that Match named, byte for byte, not the older twin.
    EXPECT_EQ(fonts.OpenFace(family, 0)->FontFile(), ReadFileBytes(face.path));
    // Bold asked of a family with only a regular face, and a charset: still that file.
    EXPECT_EQ(fonts.Match(family, fsBold, 204).path, face.path);
  }
  // The newer A lives in b and the newer B lives in a, so the winner cannot be explained by folder
  // order alone.
  EXPECT_NE(fonts.Match("Zephlin Twin A", 0).path.find("/b/"), std::string::npos);
  EXPECT_NE(fonts.Match("Zephlin Twin B", 0).path.find("/a/"), std::string::npos);
}

// A name that is not installed is the face fontconfig ranks first for it, the same face for
// layout, screen and PDF; what that face lacks comes from the first face of the same order that
// has the character.
TEST(FontService, FacesNotInstalledAndFallbackFollowFontconfigsOrder) {
  TFontService& fonts = TFontService::Instance();
  for (const char* name : {"Calibri", "Cambria", "Tahoma", "Arial CYR", "No Such Face"}) {
    SCOPED_TRACE(name);
    // fc-match's first TrueType answer for the name.
    TToolResult sorted = RunTool("fc-match -s -f '%{fontformat}|%{file}\\n' " + Quote(name));
    std::istringstream in(sorted.out);
    std::string line, first;
    while (std::getline(in, line))
      if (line.rfind("TrueType|", 0) == 0) {
        // 9 is the length of "TrueType|", leaving the file path.
        first = line.substr(9);
        break;
      }
    ASSERT_FALSE(first.empty()) << sorted.out;
    EXPECT_EQ(fonts.Match(name, 0).path, first);
    // The face used for layout must be the same file bytes that Match named.
    TFont font = fonts.CreateFont(name, 0, 100);
    EXPECT_EQ(font.Face().FontFile(), ReadFileBytes(first));
  }
  // Hebrew in a face without it: measured with the fallback face's advance, and that face is
  // the first of the order whose character set has the letter.
  TFont font = fonts.CreateFont("DejaVu Sans Mono", 0, 1000);
  const char32_t alef = U'\u05D0';
  // This precondition guards the rest: if the mono face ever gains a glyph for alef, the fallback
  // path is no longer exercised.
  ASSERT_EQ(font.GlyphOf(alef), 0) << "the mono face now has Hebrew: pick another character";
  auto other = font.FallbackFace(alef);
  ASSERT_TRUE(other) << "no installed face has Hebrew";
  EXPECT_NE(other->GlyphOf(alef), 0);
  // A tolerance of 1.0 allows for rounding between the scaled advance and the per-1000 width.
  EXPECT_NEAR(font.CharWidth(alef), other->Width1000(other->GlyphOf(alef)), 1.0);
  // fontconfig's own answers: the faces that have the letter, and its whole order for the
  // name; the first TrueType face of that order among them.
  std::set<std::string> having;
  {
    // fontconfig lists every installed file whose character set contains U+05D0.
    std::istringstream list(RunTool("fc-list -f '%{file}\\n' ':charset=5d0'").out);
    for (std::string line; std::getline(list, line);) having.insert(line);
  }
  // -a gives fontconfig's full order for the name, not only its best match.
  TToolResult sorted = RunTool("fc-match -a -f '%{fontformat}|%{file}\\n' 'DejaVu Sans Mono'");
  std::string file;
  std::istringstream order(sorted.out);
  // The loop stops at the first TrueType file in that order that also has the letter, which is the
  // face FallbackFace should return.
  for (std::string line; file.empty() && std::getline(order, line);)
    if (line.rfind("TrueType|", 0) == 0 && having.count(line.substr(9))) file = line.substr(9);
  ASSERT_FALSE(file.empty()) << sorted.out;
  EXPECT_TRUE(other->FontFile() == ReadFileBytes(file)) << "not " << file;
  // No fallback is looked up for a character the face already maps.
  EXPECT_EQ(font.FallbackFace(U'A'), nullptr) << "the face has A";
}
