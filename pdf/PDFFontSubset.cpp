/*
 * Builds TrueType font files that hold only the glyphs a PDF font needs. Each public builder
 * decides which face glyphs survive and adds their composite components through the face's
 * Closure. BuildAnsiSubset renumbers the kept glyphs densely, while BuildGlyphSubset keeps the
 * face's ids and leaves empty slots in the gaps. Both record the result in a Plan: a source glyph
 * for each new id, plus a sorted code-to-glyph list. WriteSubset then copies the outlines with
 * their component ids rewritten, rebuilds loca, hmtx and cmap, and patches head, hhea, maxp and
 * post. It hands every table to TSfntWriter, which assembles the file.
 */
#include "PDFFontSubset.h"

#include <algorithm>
#include <map>

#include "ByteReader.h"
#include "PDFMisc.h"

namespace {
constexpr uint32_t kHead = SfntTag("head"), kHhea = SfntTag("hhea"), kMaxp = SfntTag("maxp"),
                   kPost = SfntTag("post");

void SetU16(std::string& s, size_t at, uint16_t v) {
  // Writes that do not fit are dropped rather than growing the string, so a patch into a short
  // table is lost silently.
  if (at + 2 > s.size()) return;
  s[at] = char(v >> 8);
  s[at + 1] = char(v & 0xFF);
}
void SetU32(std::string& s, size_t at, uint32_t v) {
  SetU16(s, at, uint16_t(v >> 16));
  SetU16(s, at + 2, uint16_t(v));
}

// A copy of a fixed-size table, zero-extended to size when the face's is shorter.
std::string FixedTable(const TFontFace& face, uint32_t tag, size_t size) {
  std::string t(face.Table(tag).substr(0, size));
  t.resize(size, '\0');
  return t;
}

// In a Plan from BuildAnsiSubset every source entry is a face glyph; in one from BuildGlyphSubset,
// -1 marks the gaps kept so that ids do not change.
struct Plan {
  std::vector<int> source;                          // per new glyph: face glyph, -1 empty
  std::vector<std::pair<char32_t, uint16_t>> cmap;  // code -> new glyph, ascending code
};

// Glyph bytes with composite component indexes rewritten to new ids.
std::string RemapGlyph(std::string glyph, const std::vector<int>& newId) {
  // A negative numberOfContours (high bit of the first byte) marks a composite glyph; its
  // component records start after the 10-byte glyph header.
  if (glyph.size() < 10 || !(uint8_t(glyph[0]) & 0x80)) return glyph;
  size_t at = 10;
  while (at + 4 <= glyph.size()) {
    uint16_t flags = uint16_t((uint8_t(glyph[at]) << 8) | uint8_t(glyph[at + 1]));
    uint16_t old = uint16_t((uint8_t(glyph[at + 2]) << 8) | uint8_t(glyph[at + 3]));
    // A component whose glyph is out of range or was not kept points to glyph 0.
    SetU16(glyph, at + 2, old < newId.size() && newId[old] >= 0 ? uint16_t(newId[old]) : 0);
    // The record is flags, glyph index, then two arguments as words (flag 0x0001) or bytes, then
    // an optional scale of 2, 4 or 8 bytes. For example, flags 0x0021 advance 8 bytes and go on to
    // the next component, because 0x0020 means more follow.
    at += 4 + ((flags & 0x0001) ? 4 : 2);
    if (flags & 0x0008)
      at += 2;
    else if (flags & 0x0040)
      at += 4;
    else if (flags & 0x0080)
      at += 8;
    if (!(flags & 0x0020)) break;
  }
  return glyph;
}

std::string BuildCmap(const std::vector<std::pair<char32_t, uint16_t>>& map, bool symbolic) {
  // Format 4 over the BMP: runs of consecutive codes with consecutive glyphs share a segment.
  struct Seg {
    uint16_t start, end, delta;
  };
  std::vector<Seg> segs;
  bool beyondBmp = false;
  for (const auto& [code, glyph] : map) {
    // Code 0xFFFF is reserved for the closing segment, so format 4 stops below it; only codes
    // above it call for the format 12 table.
    if (code >= 0xFFFF) {
      beyondBmp = beyondBmp || code > 0xFFFF;
      continue;
    }
    // The delta wraps modulo 65536. Code 0x41 on glyph 3 gives 0xFFC2, and 0x41 + 0xFFC2 wraps
    // back to 3; code 0x42 on glyph 4 has the same delta and extends that segment.
    uint16_t delta = uint16_t(glyph - code);
    if (!segs.empty() && char32_t(segs.back().end) + 1 == code && segs.back().delta == delta)
      segs.back().end = uint16_t(code);
    else
      segs.push_back({uint16_t(code), uint16_t(code), delta});
  }
  // The closing segment maps 0xFFFF to glyph 0 (0xFFFF + 1 wraps to 0).
  segs.push_back({0xFFFF, 0xFFFF, 1});
  uint16_t segCount = uint16_t(segs.size());
  uint16_t entrySelector = 0;
  while ((2u << entrySelector) <= segCount) ++entrySelector;
  uint16_t searchRange = uint16_t(2u << entrySelector);
  std::string f4;
  PutU16BE(f4, 4);
  PutU16BE(f4, uint16_t(16 + 8 * segCount));
  PutU16BE(f4, 0);
  PutU16BE(f4, uint16_t(2 * segCount));
  PutU16BE(f4, searchRange);
  PutU16BE(f4, entrySelector);
  PutU16BE(f4, uint16_t(2 * segCount - searchRange));
  for (const Seg& s : segs) PutU16BE(f4, s.end);
  PutU16BE(f4, 0);
  for (const Seg& s : segs) PutU16BE(f4, s.start);
  for (const Seg& s : segs) PutU16BE(f4, s.delta);
  // All idRangeOffsets are zero, so a reader computes each glyph as code plus delta.
  for (size_t i = 0; i < segs.size(); ++i) PutU16BE(f4, 0);

  std::string f12;
  if (beyondBmp) {
    std::vector<std::pair<char32_t, uint16_t>> groups;  // start code, start glyph; with ends
    std::vector<char32_t> ends;
    // Format 12 covers every code, BMP ones included; a group grows while both code and glyph step
    // by one.
    for (const auto& [code, glyph] : map) {
      if (!groups.empty() && ends.back() + 1 == code &&
          groups.back().second + (code - groups.back().first) == glyph)
        ends.back() = code;
      else
        groups.push_back({code, glyph}), ends.push_back(code);
    }
    PutU16BE(f12, 12);
    PutU16BE(f12, 0);
    PutU32BE(f12, uint32_t(16 + 12 * groups.size()));
    PutU32BE(f12, 0);
    PutU32BE(f12, uint32_t(groups.size()));
    for (size_t i = 0; i < groups.size(); ++i) {
      PutU32BE(f12, groups[i].first);
      PutU32BE(f12, ends[i]);
      PutU32BE(f12, groups[i].second);
    }
  }
  std::string cmap;
  // The header takes 4 bytes and each encoding record 8. Format 4 is listed as platform 3,
  // encoding 1 (or 0 for a symbol face), and format 12 as encoding 10 just after it.
  uint16_t tables = beyondBmp ? 2 : 1;
  PutU16BE(cmap, 0);
  PutU16BE(cmap, tables);
  uint32_t offset = 4 + 8 * tables;
  PutU16BE(cmap, 3);
  PutU16BE(cmap, symbolic ? 0 : 1);
  PutU32BE(cmap, offset);
  if (beyondBmp) {
    PutU16BE(cmap, 3);
    PutU16BE(cmap, 10);
    PutU32BE(cmap, offset + uint32_t(f4.size()));
  }
  return cmap + f4 + f12;
}

// The inverse of plan.source. RemapGlyph needs it to turn component face ids into new ids.
std::string WriteSubset(const TFontFace& face, const Plan& plan) {
  const size_t count = plan.source.size();
  std::vector<int> newId(face.NumGlyphs(), -1);
  for (size_t i = 0; i < count; ++i)
    if (plan.source[i] >= 0) newId[size_t(plan.source[i])] = int(i);

  std::string glyf, hmtx;
  std::vector<uint32_t> offsets;
  for (size_t i = 0; i < count; ++i) {
    offsets.push_back(uint32_t(glyf.size()));
    int src = plan.source[i];
    // An empty slot gets no bytes, so its two loca offsets are equal.
    std::string g = src >= 0 ? RemapGlyph(std::string(face.GlyphData(uint16_t(src))), newId) : "";
    // The left side bearing is taken from the glyph's own xMin at bytes 2-3; a glyph shorter than
    // its header gets 0.
    int16_t lsb = g.size() >= 10 ? int16_t((uint8_t(g[2]) << 8) | uint8_t(g[3])) : 0;
    g.resize((g.size() + 1) & ~size_t(1), '\0');  // even lengths, so the short loca can hold them
    glyf += g;
    PutU16BE(hmtx, src >= 0 ? face.Advance(uint16_t(src)) : 0);
    PutU16BE(hmtx, uint16_t(lsb));
  }
  offsets.push_back(uint32_t(glyf.size()));
  // Short loca stores offset/2 in 16 bits, which allows at most 0x1FFFE bytes of glyph data.
  const bool shortLoca = glyf.size() <= 0x1FFFE;
  std::string loca;
  for (uint32_t o : offsets) shortLoca ? PutU16BE(loca, uint16_t(o / 2)) : PutU32BE(loca, o);

  std::string head = FixedTable(face, kHead, 54);
  // indexToLocFormat sits at offset 50 of head.
  SetU16(head, 50, shortLoca ? 0 : 1);
  std::string hhea = FixedTable(face, kHhea, 36);
  // numberOfHMetrics at hhea offset 34 equals the glyph count, since hmtx holds a full metric for
  // every glyph.
  SetU16(hhea, 34, uint16_t(count));
  std::string maxp(face.Table(kMaxp));
  // numGlyphs sits at offset 4; the rest of maxp is copied as it is.
  SetU16(maxp, 4, uint16_t(count));
  // post format 3: the face's italic angle, underline and pitch, no glyph names.
  std::string post = FixedTable(face, kPost, 32);
  SetU32(post, 0, 0x00030000);

  TSfntWriter w;
  w.Add(kHead, head);
  w.Add(kHhea, hhea);
  w.Add(kMaxp, maxp);
  w.Add(kPost, post);
  w.Add(SfntTag("hmtx"), hmtx);
  w.Add(SfntTag("loca"), loca);
  w.Add(SfntTag("glyf"), glyf);
  w.Add(SfntTag("cmap"), BuildCmap(plan.cmap, face.Symbolic()));
  // Hinting tables are copied unchanged, and only when the face has them.
  for (uint32_t tag : {SfntTag("cvt "), SfntTag("fpgm"), SfntTag("prep")})
    if (face.HasTable(tag)) w.Add(tag, std::string(face.Table(tag)));
  return w.Build();
}
}  // namespace

uint8_t UnicodeToCp1252(char32_t c) {
  // Values beyond the BMP have no 1252 byte.
  return c > 0xFFFF ? 0 : UnicodeToWinAnsi(char16_t(c));
}
char16_t Cp1252ToUnicode(uint8_t c) {
  return WinAnsiToUnicode(c);
}

std::string BuildAnsiSubset(const TFontFace& face, const std::vector<uint8_t>& codes) {
  if (!face.HasOutlines())
    throw EFontError("font: \"" + face.FamilyName() + "\" has no TrueType outlines");
  std::vector<bool> used(face.NumGlyphs(), false);
  // Glyph 0 (.notdef) is always kept and stays glyph 0, being the lowest used id.
  used[0] = true;
  std::vector<std::pair<char32_t, uint16_t>> byCode;  // code's Unicode value -> face glyph
  for (uint8_t c : codes) {
    // A symbol face maps the code itself (as U+F0xx); any other face the code's Unicode value.
    char32_t key = face.Symbolic() ? char32_t(c) : char32_t(Cp1252ToUnicode(c));
    uint16_t g = face.GlyphOf(key);
    // Codes the face has no glyph for are left out of the cmap.
    if (!g) continue;
    used[g] = true;
    byCode.emplace_back(face.Symbolic() ? char32_t(0xF000 + c) : key, g);
  }
  used = face.Closure(used);
  Plan plan;
  std::vector<int> newId(face.NumGlyphs(), -1);
  for (size_t g = 0; g < used.size(); ++g)
    if (used[g]) newId[g] = int(plan.source.size()), plan.source.push_back(int(g));
  for (const auto& [code, g] : byCode) plan.cmap.emplace_back(code, uint16_t(newId[g]));
  std::sort(plan.cmap.begin(), plan.cmap.end());
  // Repeated codes in the input would give duplicate pairs; they are removed after sorting.
  plan.cmap.erase(std::unique(plan.cmap.begin(), plan.cmap.end()), plan.cmap.end());
  return WriteSubset(face, plan);
}

std::string BuildGlyphSubset(const TFontFace& face, std::vector<bool> usedGlyphs,
                             const std::vector<std::pair<char32_t, uint16_t>>& cmap) {
  if (!face.HasOutlines())
    throw EFontError("font: \"" + face.FamilyName() + "\" has no TrueType outlines");
  // A vector longer than the face is cut to its glyph count.
  usedGlyphs.resize(face.NumGlyphs(), false);
  usedGlyphs[0] = true;
  usedGlyphs = face.Closure(usedGlyphs);
  // last is at least 0, since glyph 0 was marked.
  size_t last = 0;
  for (size_t g = 0; g < usedGlyphs.size(); ++g)
    if (usedGlyphs[g]) last = g;
  Plan plan;
  // Used glyphs {0, 5} give the source list [0, -1, -1, -1, -1, 5].
  for (size_t g = 0; g <= last; ++g) plan.source.push_back(usedGlyphs[g] ? int(g) : -1);
  for (const auto& [code, g] : cmap)
    if (g <= last && usedGlyphs[g]) plan.cmap.emplace_back(code, g);
  std::sort(plan.cmap.begin(), plan.cmap.end());
  return WriteSubset(face, plan);
}
