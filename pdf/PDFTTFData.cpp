/*
 * Records per font which codes and glyphs a document used, starting from every code the face maps,
 * and turns that record into the subset font, the /W array and the ToUnicode CMap. The constructor
 * copies the face's code map with clamped widths; the Mark methods set the used flags in map_ and
 * usedGlyphs_, and the builders only read those flags, so output built before a later mark leaves
 * that mark out.
 */
#include "PDFTTFData.h"

#include <algorithm>
#include <map>

#include "PDFFontSubset.h"
#include "PDFMisc.h"

TTTFData::TTTFData(std::shared_ptr<const TFontFace> face, std::string faceName, uint8_t style)
    : face_(std::move(face)), faceName_(std::move(faceName)), style_(style) {
  // Find binary-searches map_, so CodeMap must iterate in ascending code order.
  map_.reserve(face_->CodeMap().size());
  for (const auto& [code, glyph] : face_->CodeMap())
    map_.push_back({code, glyph, uint16_t(std::clamp(face_->Width1000(glyph), 0, 0xFFFF)), false});
  // One flag per glyph id, indexed directly by glyph.
  usedGlyphs_.assign(face_->NumGlyphs(), false);
}

const TTTFCodeEntry* TTTFData::Find(char32_t code) const {
  auto it = std::lower_bound(map_.begin(), map_.end(), code,
                             [](const TTTFCodeEntry& e, char32_t c) { return e.code < c; });
  return it != map_.end() && it->code == code ? &*it : nullptr;
}

uint16_t TTTFData::MarkCodeUsed(char32_t code) {
  const TTTFCodeEntry* e = Find(code);
  if (!e) {
    // A missing code marks .notdef so the subset still holds the glyph drawn in its place.
    usedGlyphs_[0] = true;
    return 0;
  }
  // Find points into this object's own map_, so dropping const here writes the real entry.
  const_cast<TTTFCodeEntry*>(e)->used = true;
  usedGlyphs_[e->glyph] = true;
  return e->glyph;
}

uint16_t TTTFData::MarkGlyphUsed(uint16_t glyph) {
  // Ids past the face fall back to .notdef rather than indexing past usedGlyphs_.
  if (glyph >= usedGlyphs_.size()) glyph = 0;
  usedGlyphs_[glyph] = true;
  // The first code that shows the glyph goes into ToUnicode, so text given as glyph ids can
  // still be read back. A glyph no code shows stays without one rather than borrowing another
  // glyph's character.
  if (firstEntryOfGlyph_.empty()) {
    // Built once; -1 marks a glyph no entry maps, and scanning in code order makes each glyph's
    // entry its lowest code.
    firstEntryOfGlyph_.assign(usedGlyphs_.size(), -1);
    for (size_t i = 0; i < map_.size(); ++i) {
      uint16_t g = map_[i].glyph;
      if (g < firstEntryOfGlyph_.size() && firstEntryOfGlyph_[g] < 0)
        firstEntryOfGlyph_[g] = int32_t(i);
    }
  }
  if (int32_t entry = firstEntryOfGlyph_[glyph]; entry >= 0) map_[size_t(entry)].used = true;
  return glyph;
}

uint16_t TTTFData::MarkGlyphUsed(uint16_t glyph, std::u16string_view text) {
  glyph = MarkGlyphUsed(glyph);
  // try_emplace keeps the first text given for a glyph; glyph 0 never takes text.
  if (glyph != 0 && !text.empty()) glyphText_.try_emplace(glyph, text);
  return glyph;
}

int TTTFData::GetCharWidth(char32_t code) const {
  const TTTFCodeEntry* e = Find(code);
  return e ? e->width : face_->Width1000(0);
}

std::vector<uint16_t> TTTFData::UsedGlyphs() const {
  std::vector<uint16_t> out;
  for (size_t g = 0; g < usedGlyphs_.size(); ++g)
    if (usedGlyphs_[g]) out.push_back(uint16_t(g));
  return out;
}

std::string TTTFData::BuildFontFile() const {
  std::vector<std::pair<char32_t, uint16_t>> cmap;
  for (const auto& e : map_)
    if (e.used) cmap.emplace_back(e.code, e.glyph);
  // Only used entries go into the subset's cmap, so it maps just the codes the document showed.
  return BuildGlyphSubset(*face_, usedGlyphs_, cmap);
}

std::string TTTFData::WidthArray() const {
  std::string out = "[";
  std::vector<uint16_t> used = UsedGlyphs();
  for (size_t i = 0; i < used.size();) {
    size_t j = i;
    out += IStr(used[i]) + "[";
    // Used glyphs {3, 4, 5, 9} give "[3[w3 w4 w5]9[w9]]": a run ends at the first gap and the next
    // run starts there.
    for (; j < used.size() && used[j] == used[i] + (j - i); ++j)
      out += (j > i ? " " : "") + IStr(GlyphWidth(used[j]));
    out += "]";
    i = j;
  }
  return out + "]";
}

std::string TTTFData::ToUnicodeCMap() const {
  // emplace keeps the first used entry per glyph, which is its lowest used code.
  std::map<uint16_t, char32_t> toCode;  // first used code of each glyph, by glyph
  for (const auto& e : map_)
    if (e.used) toCode.emplace(e.glyph, e.code);
  auto utf16Hex = [](char32_t c) {
    if (c < 0x10000) return WordToHex(uint16_t(c));
    c -= 0x10000;
    // U+1F600 minus 0x10000 is 0xF600, giving D83D (0xD800 + 0x3D) then DE00 (0xDC00 + 0x200).
    return WordToHex(uint16_t(0xD800 + (c >> 10))) + WordToHex(uint16_t(0xDC00 + (c & 0x3FF)));
  };
  std::string out =
      "/CIDInit /ProcSet findresource begin\r\n12 dict begin\r\nbegincmap\r\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\r\n"
      "/CMapName /Adobe-Identity-UCS def\r\n/CMapType 2 def\r\n"
      "1 begincodespacerange\r\n<0000> <FFFF>\r\nendcodespacerange\r\n";
  std::map<uint16_t, std::string> targets;  // by glyph, the UTF-16 hex it reads as
  for (const auto& [glyph, code] : toCode) targets[glyph] = utf16Hex(code);
  // Shaped text replaces a code's mapping for the same glyph, so a ligature reads back as its
  // letters.
  for (const auto& [glyph, text] : glyphText_) {
    std::string hex;
    for (char16_t u : text) hex += WordToHex(u);
    targets[glyph] = hex;
  }
  auto it = targets.begin();
  while (it != targets.end()) {
    // Entries go out in blocks of at most 100 per beginbfchar; for example 250 targets give 100,
    // 100 and 50.
    size_t n = std::min<size_t>(100, size_t(std::distance(it, targets.end())));
    out += IStr(int64_t(n)) + " beginbfchar\r\n";
    for (size_t i = 0; i < n; ++i, ++it)
      out += "<" + WordToHex(it->first) + "> <" + it->second + ">\r\n";
    out += "endbfchar\r\n";
  }
  out += "endcmap\r\nCMapName currentdict /CMap defineresource pop\r\nend\r\nend\r\n";
  return out;
}
