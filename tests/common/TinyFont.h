/*
 * Builds a minimal TrueType font as a map from table tag to raw big-endian bytes, which a test can
 * change before Build packs the tables into a font file through TSfntWriter. The constructor fills
 * all seven tables so that they agree; the static helpers produce their bytes.
 */
#pragma once
// A tiny TrueType font made from tables, for tests of hostile font data.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ByteReader.h"
#include "Sfnt.h"

// A tiny TrueType font made from tables, for the hostile cases: 4 glyphs, 'A' -> 1, 'B' -> 2,
// glyph 2 a composite of glyphs 1 and 3.
struct TinyFont {
  std::map<std::string, std::string> tables;

  static std::string U16(uint16_t v) {
    std::string s;
    PutU16BE(s, v);
    return s;
  }
  static std::string U32(uint32_t v) {
    std::string s;
    PutU32BE(s, v);
    return s;
  }
  static std::string SimpleGlyph() {
    // one contour of one on-curve point, coordinates as words, padded to 20 bytes
    return U16(1) + U16(0) + U16(0) + U16(100) + U16(100) + U16(0) + U16(0) + "\x01" + U16(100) +
           U16(100) + std::string(1, '\0');
  }
  static std::string Composite(std::vector<uint16_t> components) {
    // A numberOfContours of 0xFFFF (-1) marks a composite, followed by a bounding box from 0,0 to
    // 100,100.
    std::string g = U16(0xFFFF) + U16(0) + U16(0) + U16(100) + U16(100);
    for (size_t i = 0; i < components.size(); ++i) {
      // Flag 0x0001 makes both offsets words; 0x0020 (more components) is set on every component
      // but the last, so {1, 3} gives 0x0021 and then 0x0001.
      uint16_t flags = 0x0001 | (i + 1 < components.size() ? 0x0020 : 0);
      g += U16(flags) + U16(components[i]) + U16(0) + U16(0);
    }
    return g;
  }
  static std::string Cmap4(uint16_t segStart, uint16_t segEnd, uint16_t delta,
                           uint16_t rangeOffset = 0, std::string glyphIds = "") {
    std::string sub = U16(4) + U16(0) + U16(0) + U16(4) + U16(4) + U16(1) + U16(0) + U16(segEnd) +
                      U16(0xFFFF) + U16(0) + U16(segStart) + U16(0xFFFF) + U16(delta) + U16(1) +
                      U16(rangeOffset) + U16(0) + glyphIds;
    // The length at offset 2 is patched in once the subtable is complete.
    sub.replace(2, 2, U16(uint16_t(sub.size())));
    // cmap header: version 0, one encoding record for platform 3, encoding 1, whose subtable
    // starts at offset 12.
    return U16(0) + U16(1) + U16(3) + U16(1) + U32(12) + sub;
  }

  TinyFont() {
    std::string head(54, '\0');
    head.replace(0, 4, U32(0x00010000));
    head.replace(12, 4, U32(0x5F0F3CF5));
    head.replace(18, 2, U16(1000));
    head.replace(50, 2, U16(0));  // short loca
    tables["head"] = head;
    std::string hhea(36, '\0');
    hhea.replace(0, 4, U32(0x00010000));
    hhea.replace(4, 2, U16(800));
    hhea.replace(6, 2, U16(uint16_t(-200)));
    hhea.replace(34, 2, U16(4));
    tables["hhea"] = hhea;
    tables["maxp"] = U32(0x00005000) + U16(4);
    tables["hmtx"] = U16(500) + U16(0) + U16(600) + U16(0) + U16(700) + U16(0) + U16(800) + U16(0);
    // The delta 1 - 'A' wraps to 65472, so 'A' (65) maps to glyph 1 and 'B' to glyph 2, modulo
    // 65536.
    tables["cmap"] = Cmap4('A', 'B', uint16_t(1 - 'A'));
    std::string g0 = SimpleGlyph(), g1 = SimpleGlyph(), g2 = Composite({1, 3}), g3 = SimpleGlyph();
    tables["glyf"] = g0 + g1 + g2 + g3;
    uint16_t o = 0;
    std::string loca = U16(o);
    // Short loca stores offsets halved: each 20-byte simple glyph adds 10, and the composite (10 +
    // 2 * 8 = 26 bytes) adds 13, giving 0, 10, 20, 33, 43.
    for (const auto& g : {g0, g1, g2, g3}) loca += U16(o += uint16_t(g.size() / 2));
    tables["loca"] = loca;
  }
  std::string Build() const {
    TSfntWriter w;
    for (const auto& [tag, data] : tables)
      w.Add(SfntTag({tag[0], tag[1], tag[2], tag[3], 0}), data);
    return w.Build();
  }
};
