/*
 * Parses one TrueType face from a font file's sfnt tables into metrics, names, a code-to-glyph map
 * and glyph offsets, and measures and shapes text with it. The constructor runs ReadMetrics,
 * ReadNames, ReadCmap and ReadLoca in that order: the cmap and loca readers both depend on
 * numGlyphs_ from the metrics pass, and the cap-height and average-width fallbacks need the map
 * and loca. After construction a face changes only when its shaper face is built, once, on first
 * use. TFont adds a size and fallback faces: Shape gives each UTF-16 unit a face index before
 * ShapeLine runs, while TextWidth and UnitAdvances either shape or add up per-character widths.
 */
#include "FontFace.h"

#include <algorithm>
#include <cmath>

#include "ByteReader.h"
#include "Encoding.h"

namespace {
// Tags looked up in the sfnt directory; most tables are read once at construction, but Advance and
// GlyphData look up hmtx and glyf on every call.
constexpr uint32_t kHead = SfntTag("head"), kHhea = SfntTag("hhea"), kMaxp = SfntTag("maxp"),
                   kHmtx = SfntTag("hmtx"), kCmap = SfntTag("cmap"), kOs2 = SfntTag("OS/2"),
                   kPost = SfntTag("post"), kName = SfntTag("name"), kLoca = SfntTag("loca"),
                   kGlyf = SfntTag("glyf");
// A hostile format-12 table could claim every code point; nothing real maps more than this.
constexpr size_t kMaxMappedCodes = 0x30000;

// Every parse failure becomes an EFontError with a "font: " prefix; ReadMetrics also routes reader
// errors here.
[[noreturn]] void Bad(const std::string& what) {
  throw EFontError("font: " + what);
}

// Reader over a required table; a missing or short table is an EFontError.
TByteReader Required(const TSfntFile& sfnt, uint32_t tag, size_t minSize) {
  // An absent table comes back empty, so this one size check covers both the missing and the
  // truncated case.
  std::string_view t = sfnt.Table(tag);
  if (t.size() < minSize)
    Bad("table '" + SfntTagText(tag) + "' " + (t.empty() ? "missing" : "too short"));
  return TByteReader(t, "font table '" + SfntTagText(tag) + "'");
}

// Field at offset of a table, or fallback when the table is shorter.
int16_t I16At(std::string_view t, size_t offset, int16_t fallback = 0) {
  // Checks bounds before reading two big-endian bytes; e.g. offset 88 in an 88-byte OS/2 gives the
  // fallback instead of reading past the end.
  if (offset + 2 > t.size()) return fallback;
  return int16_t((uint8_t(t[offset]) << 8) | uint8_t(t[offset + 1]));
}
uint16_t U16At(std::string_view t, size_t offset, uint16_t fallback = 0) {
  // Reuses the signed reader and reinterprets the bits, so 0xFFFF reads as 65535, not -1.
  return uint16_t(I16At(t, offset, int16_t(fallback)));
}
uint32_t U32At(std::string_view t, size_t offset) {
  // Each half is bounds-checked on its own: a table that ends mid-field gives the high half with a
  // zero low half.
  return (uint32_t(U16At(t, offset)) << 16) | U16At(t, offset + 2);
}

// Pairs bytes big-endian into UTF-16 units; an odd trailing byte is dropped.
std::string Utf16BeToUtf8(std::string_view s) {
  std::u16string w;
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    w.push_back(char16_t((uint8_t(s[i]) << 8) | uint8_t(s[i + 1])));
  return Utf16ToUtf8(w);
}
}  // namespace

// The face counts as a collection when the file holds more than one face or starts with the
// collection tag, so FontFile extracts even face 0 of a one-face collection.
TFontFace::TFontFace(std::string fileBytes, uint32_t faceIndex)
    : bytes_(std::move(fileBytes)),
      faceIndex_(faceIndex),
      collection_(TSfntFile::FaceCount(bytes_) > 1 || bytes_.compare(0, 4, "ttcf") == 0),
      sfnt_(bytes_, faceIndex) {
  // A throw from ReadMetrics aborts construction; the other readers degrade to empty results
  // instead.
  ReadMetrics();
  ReadNames();
  ReadCmap();
  ReadLoca();
  if (metrics_.capHeight <= 0) {
    // No cap height in OS/2 (before version 2): the top of the capital H is what the field
    // means, and any face with Latin capitals has one; else the typographic ascender, never
    // above the ascent as hhea's ascender can be.
    std::string_view h = GlyphData(GlyphOf(U'H'));
    // Bytes 8-9 of a glyf entry hold its yMax; a glyph shorter than the 10-byte header, or a yMax
    // of zero or less, gives the typographic ascender instead.
    metrics_.capHeight = h.size() >= 10 && I16At(h, 8) > 0 ? I16At(h, 8) : metrics_.typoAscender;
  }
  // When OS/2 is absent or its average width is not positive, the advance of x stands in (glyph
  // 0's advance when x is unmapped).
  if (metrics_.averageWidth <= 0) metrics_.averageWidth = Advance(GlyphOf(U'x'));
}

bool TFontFace::Drawable() const {
  // Colour-bitmap tables disqualify a face even when it also has outlines.
  return hasOutlines_ && !sfnt_.Has(SfntTag("CBDT")) && !sfnt_.Has(SfntTag("sbix"));
}

void TFontFace::ReadMetrics() {
  try {
    // 54 bytes covers unitsPerEm at 18, the box at 36-43, macStyle at 44 and the loca format at 50
    // that ReadLoca reads.
    TByteReader head = Required(sfnt_, kHead, 54);
    head.Seek(18);
    metrics_.unitsPerEm = head.U16BE();
    // The range also keeps every later division by unitsPerEm away from zero.
    if (metrics_.unitsPerEm < 16 || metrics_.unitsPerEm > 16384)
      Bad("unitsPerEm " + std::to_string(metrics_.unitsPerEm) + " out of range");
    head.Seek(36);
    metrics_.xMin = head.I16BE();
    metrics_.yMin = head.I16BE();
    metrics_.xMax = head.I16BE();
    metrics_.yMax = head.I16BE();
    uint16_t macStyle = head.U16BE();

    // hhea holds ascender, descender and lineGap at 4-9, and numberOfHMetrics at 34.
    TByteReader hhea = Required(sfnt_, kHhea, 36);
    hhea.Seek(4);
    int ascender = hhea.I16BE(), descender = hhea.I16BE(), lineGap = hhea.I16BE();
    hhea.Seek(34);
    numHMetrics_ = hhea.U16BE();

    TByteReader maxp = Required(sfnt_, kMaxp, 6);
    maxp.Seek(4);
    numGlyphs_ = maxp.U16BE();
    if (numGlyphs_ == 0) Bad("no glyphs");
    // Long metrics beyond the glyphs or beyond the table are not there.
    size_t haveMetrics = sfnt_.Table(kHmtx).size() / 4;
    // Clamped so Advance never reads a long metric past the glyph count or past hmtx; e.g. 300
    // declared metrics, 250 glyphs and an 800-byte hmtx (200 entries) give 200.
    numHMetrics_ = uint16_t(std::min<size_t>({numHMetrics_, numGlyphs_, haveMetrics}));

    // Defaults from hhea and head, each overwritten below when OS/2 or post has the field; with
    // unitsPerEm 2048 the underline sits at -204 and is 102 thick, and strike-out sits at 512.
    metrics_.typoAscender = ascender;
    metrics_.typoDescender = descender;
    metrics_.typoLineGap = lineGap;
    metrics_.ascent = ascender;
    metrics_.descent = -descender;
    metrics_.italic = (macStyle & 2) != 0;
    metrics_.weight = (macStyle & 1) ? 700 : 400;
    metrics_.underlinePosition = -metrics_.unitsPerEm / 10;
    metrics_.underlineThickness = metrics_.unitsPerEm / 20;
    metrics_.strikeoutSize = metrics_.underlineThickness;
    metrics_.strikeoutPosition = metrics_.unitsPerEm / 4;
    metrics_.capHeight = 0;  // unknown until OS/2 says, else measured once the glyphs are read
    // Half the ascender stands in as x-height unless OS/2 version 2 supplies it.
    metrics_.xHeight = ascender / 2;

    std::string_view os2 = sfnt_.Table(kOs2);
    // Read even from a short or absent OS/2, where it is 0 and the constructor replaces it.
    metrics_.averageWidth = I16At(os2, 2);
    // 78 bytes reach usWinDescent at 76; the x-height and cap-height fields also need version 2
    // and 90 bytes.
    if (os2.size() >= 78) {
      uint16_t version = U16At(os2, 0);
      uint16_t weight = U16At(os2, 4);
      // Weights 1-9 are taken as hundreds, e.g. 7 becomes 700; 0 or above 1000 keeps the macStyle
      // guess.
      if (weight >= 1 && weight <= 1000) metrics_.weight = weight < 10 ? weight * 100 : weight;
      metrics_.strikeoutSize = I16At(os2, 26);
      metrics_.strikeoutPosition = I16At(os2, 28);
      uint16_t fsSelection = U16At(os2, 62);
      metrics_.italic = (fsSelection & 0x201) != 0;  // ITALIC or OBLIQUE
      metrics_.typoAscender = I16At(os2, 68);
      metrics_.typoDescender = I16At(os2, 70);
      metrics_.typoLineGap = I16At(os2, 72);
      metrics_.ascent = U16At(os2, 74);
      metrics_.descent = U16At(os2, 76);
      if (version >= 2 && os2.size() >= 90) {
        metrics_.xHeight = I16At(os2, 86);
        metrics_.capHeight = I16At(os2, 88);
      }
      if (uint8_t(os2[32 + 3]) == 9) metrics_.fixedPitch = true;  // panose: monospaced
    }
    std::string_view post = sfnt_.Table(kPost);
    if (post.size() >= 16) {
      // Fixed 16.16: e.g. 0xFFF48000 is -11.5 degrees.
      metrics_.italicAngle = int32_t(U32At(post, 4)) / 65536.0;
      metrics_.underlinePosition = I16At(post, 8);
      metrics_.underlineThickness = I16At(post, 10);
      // post's flag replaces the panose guess either way, so post wins when both tables are
      // present.
      metrics_.fixedPitch = U32At(post, 12) != 0;
    }
  } catch (const EReadError& e) {
    // A read past a required table's end becomes an EFontError, so construction fails on it.
    Bad(e.what());
  }
}

// Keeps, per name ID slot, the best-ranked non-empty string over all records; slots 1, 2 and 6
// become family, subfamily and PostScript name.
void TFontFace::ReadNames() {
  std::string_view t = sfnt_.Table(kName);
  std::string best[7];
  int bestRank[7] = {};
  try {
    TByteReader r(t, "font table 'name'");
    if (t.size() >= 6) {
      r.Skip(2);
      uint16_t count = r.U16BE(), storage = r.U16BE();
      for (uint16_t i = 0; i < count; ++i) {
        uint16_t platform = r.U16BE(), encoding = r.U16BE(), language = r.U16BE();
        uint16_t id = r.U16BE(), length = r.U16BE(), offset = r.U16BE();
        // Only IDs 0-6, 16 and 17 are kept; 16 and 17 share slots 1 and 2 with the legacy names.
        if (id > 6 && id != 16 && id != 17) continue;
        int slot = id == 16 ? 1 : id == 17 ? 2 : id;
        int rank = id >= 16 ? 4 : 0;  // typographic names beat the legacy four-style names
        std::string value;
        // A record whose string runs past the table is skipped, not cut short.
        if (size_t(storage) + offset + length > t.size()) continue;
        std::string_view raw = t.substr(size_t(storage) + offset, length);
        if (platform == 3 && (encoding == 1 || encoding == 0 || encoding == 10)) {
          value = Utf16BeToUtf8(raw);
          // e.g. a Windows US-English typographic family (ID 16, language 0x409) ranks 7 and beats
          // any legacy family, whose best is 3.
          rank += language == 0x409 ? 3 : 2;
        } else if (platform == 0) {
          value = Utf16BeToUtf8(raw);
          rank += 2;
        } else if (platform == 1 && encoding == 0) {
          value = Win1252ToUtf8(raw);  // Mac Roman agrees with it in ASCII, all names need
          rank += 1;
        } else {
          continue;
        }
        // Strict greater-than: among equal ranks the first record read wins.
        if (!value.empty() && rank > bestRank[slot]) {
          best[slot] = value;
          bestRank[slot] = rank;
        }
      }
    }
  } catch (const EReadError&) {
    // A broken name table leaves the names found so far.
  }
  // Names never found stay empty; that is not an error.
  family_ = best[1];
  subfamily_ = best[2];
  postscript_ = best[6];
}

// Chooses the best Unicode or symbol subtable, expands it into sorted (code, glyph) pairs with the
// first mapping of each code kept, then fills the direct table for the basic plane.
void TFontFace::ReadCmap() {
  std::string_view t = sfnt_.Table(kCmap);
  if (t.size() < 4) return;  // no map: every code gives glyph 0
  try {
    TByteReader r(t, "font table 'cmap'");
    r.Skip(2);
    uint16_t count = r.U16BE();
    // Best subtable by kind: full Unicode (format 12), BMP Unicode (format 4), symbol.
    int bestRank = 0;
    size_t bestOffset = 0;
    bool bestSymbol = false;
    for (uint16_t i = 0; i < count; ++i) {
      uint16_t platform = r.U16BE(), encoding = r.U16BE();
      uint32_t offset = r.U32BE();
      // t.size() is at least 4 here, so the subtraction cannot wrap; offsets that leave no room
      // for a format field are skipped.
      if (offset > t.size() - 2) continue;
      uint16_t format = U16At(t, offset);
      int rank = 0;
      bool symbol = false;
      // e.g. a font with both a (3,1) format-4 and a (3,10) format-12 subtable uses the format-12
      // one.
      if (format == 12 && ((platform == 3 && encoding == 10) || platform == 0))
        rank = 5;
      else if (format == 4 && platform == 3 && encoding == 1)
        rank = 4;
      else if (format == 4 && platform == 0)
        rank = 3;
      else if (format == 4 && platform == 3 && encoding == 0)
        rank = 2, symbol = true;
      // Ties keep the first subtable listed.
      if (rank > bestRank) bestRank = rank, bestOffset = offset, bestSymbol = symbol;
    }
    // No usable subtable: symbolic_ stays false and codeMap_ and bmp_ stay empty.
    if (!bestRank) return;
    symbolic_ = bestSymbol;
    TByteReader s(t, "font table 'cmap'");
    s.Seek(bestOffset);
    uint16_t format = s.U16BE();
    if (format == 4) {
      uint16_t length = s.U16BE();
      // The subtable ends at its length or at the table's end, whichever comes first.
      size_t end = std::min(t.size(), bestOffset + std::max<size_t>(length, 14));
      TByteReader sub = TByteReader(t, "font table 'cmap'").At(bestOffset, end - bestOffset);
      sub.Seek(6);
      // segCountX2 is halved; the four parallel arrays follow, with a 2-byte pad between the end
      // and start codes.
      uint16_t segCount = sub.U16BE() / 2;
      size_t endCodes = 14, startCodes = endCodes + 2 * size_t(segCount) + 2;
      size_t deltas = startCodes + 2 * size_t(segCount),
             rangeOffsets = deltas + 2 * size_t(segCount);
      std::string_view d = sub.Data();
      if (rangeOffsets + 2 * size_t(segCount) > d.size()) return;  // truncated: no map
      for (uint16_t i = 0; i < segCount; ++i) {
        uint16_t endCode = U16At(d, endCodes + 2 * i), startCode = U16At(d, startCodes + 2 * i);
        uint16_t delta = U16At(d, deltas + 2 * i), rangeOffset = U16At(d, rangeOffsets + 2 * i);
        if (startCode > endCode) continue;
        // c is 32-bit so an endCode of 0xFFFF cannot wrap the loop; code 0xFFFF itself is never
        // mapped.
        for (uint32_t c = startCode; c <= endCode && c < 0xFFFF; ++c) {
          uint16_t glyph;
          if (rangeOffset == 0) {
            // Addition wraps modulo 65536: e.g. code 0x41 with delta 0xFFE3 gives glyph 0x24.
            glyph = uint16_t(c + delta);
          } else {
            // idRangeOffset counts bytes from its own slot, so the glyph entry sits at that slot
            // plus the offset plus two bytes per code past startCode; an entry past the subtable
            // reads as 0.
            size_t at = rangeOffsets + 2 * size_t(i) + rangeOffset + 2 * size_t(c - startCode);
            uint16_t v = at + 2 <= d.size() ? U16At(d, at) : 0;
            glyph = v ? uint16_t(v + delta) : 0;
          }
          // Glyphs at or above numGlyphs_ are dropped, so lookups need no bound check later.
          if (glyph != 0 && glyph < numGlyphs_) codeMap_.emplace_back(c, glyph);
        }
      }
    } else {       // format 12
      s.Skip(10);  // reserved, length, language
      uint32_t groups = s.U32BE();
      if (groups > s.Remaining() / 12) return;  // claims more groups than it holds: no map
      for (uint32_t i = 0; i < groups && codeMap_.size() < kMaxMappedCodes; ++i) {
        // end is clamped to the last Unicode code, and both loops stop at kMaxMappedCodes entries.
        uint32_t start = s.U32BE(), end = std::min<uint32_t>(s.U32BE(), 0x10FFFF);
        uint32_t glyph = s.U32BE();
        for (uint32_t c = start; c <= end && codeMap_.size() < kMaxMappedCodes; ++c, ++glyph) {
          // Glyph ids rise with the codes, so once one passes the glyph count the rest of the
          // group do too.
          if (glyph >= numGlyphs_) break;
          if (glyph) codeMap_.emplace_back(c, uint16_t(glyph));
        }
      }
    }
  } catch (const EReadError&) {
    codeMap_.clear();  // a broken map maps nothing; the face still measures and embeds
    return;
  }
  // Overlapping segments: the first mapping of a code wins, as a lookup in table order gives.
  auto byCode = [](const auto& a, const auto& b) { return a.first < b.first; };
  // The sort runs only when needed; being stable keeps equal codes in emitted order, so unique
  // below keeps each code's first mapping.
  if (!std::is_sorted(codeMap_.begin(), codeMap_.end(), byCode))
    std::stable_sort(codeMap_.begin(), codeMap_.end(), byCode);
  codeMap_.erase(std::unique(codeMap_.begin(), codeMap_.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 codeMap_.end());
  // Text is nearly all in the basic plane: one direct table there, no search per character.
  if (codeMap_.empty()) return;
  // 65536 entries so GlyphOf below U+10000 is one index; built only when something is mapped.
  bmp_.assign(0x10000, 0);
  for (const auto& [code, glyph] : codeMap_)
    if (code < 0x10000) bmp_[code] = glyph;
}

// Clamps every offset to the glyf size and carries the last value forward over a short loca, so
// GlyphData never slices past glyf.
void TFontFace::ReadLoca() {
  std::string_view loca = sfnt_.Table(kLoca), glyf = sfnt_.Table(kGlyf);
  if (loca.empty() || glyf.empty()) return;
  // Format 1 means 32-bit offsets, otherwise 16-bit offsets stored halved, e.g. 0x0120 means byte
  // 0x240.
  bool longForm = I16At(sfnt_.Table(kHead), 50) == 1;
  size_t entry = longForm ? 4 : 2;
  loca_.assign(size_t(numGlyphs_) + 1, 0);
  for (size_t g = 0; g <= numGlyphs_; ++g) {
    size_t at = g * entry;
    uint32_t v = 0;
    if (at + entry <= loca.size())
      v = longForm ? U32At(loca, at) : uint32_t(U16At(loca, at)) * 2;
    else if (g)
      v = loca_[g - 1];  // a short loca: the rest are empty
    loca_[g] = uint32_t(std::min<size_t>(v, glyf.size()));
  }
  // Set only when both glyf and loca exist; Drawable requires it.
  hasOutlines_ = true;
}

namespace {

// Converts font units to em; e.g. unitsPerEm 2048, position -217 and thickness 150 give a centre
// near -0.106 em and a thickness near 0.073 em.
TTextBand Band(const TFontMetrics& m, int position, int thickness) {
  const double em = m.unitsPerEm;
  return {position / em, (thickness > 0 ? thickness : m.unitsPerEm / 20) / em};
}

}  // namespace

TTextBand UnderlineBand(const TFontMetrics& m) {
  return Band(m, m.underlinePosition, m.underlineThickness);
}

TTextBand StrikeOutBand(const TFontMetrics& m) {
  return Band(m, m.strikeoutPosition, m.strikeoutSize);
}

// Codes below U+10000 index bmp_ directly, others binary-search the sorted codeMap_; a symbolic
// face retries 0x20-0xFF at 0xF000 plus the code, e.g. 0x41 tries U+F041.
uint16_t TFontFace::GlyphOf(char32_t code) const {
  auto find = [this](char32_t c) -> uint16_t {
    if (c < 0x10000) return bmp_.empty() ? 0 : bmp_[c];
    auto it = std::lower_bound(codeMap_.begin(), codeMap_.end(), c,
                               [](const auto& e, char32_t v) { return e.first < v; });
    return it != codeMap_.end() && it->first == c ? it->second : 0;
  };
  uint16_t g = find(code);
  if (!g && symbolic_ && code >= 0x20 && code <= 0xFF) g = find(0xF000 + code);
  return g;
}

uint16_t TFontFace::Advance(uint16_t glyph) const {
  // A face with no usable hmtx measures every glyph as 0.
  if (numHMetrics_ == 0) return 0;
  // e.g. with 10 long metrics, glyph 50 reads entry 9 at byte 36.
  size_t i = std::min<size_t>(glyph, numHMetrics_ - 1);
  return U16At(sfnt_.Table(kHmtx), 4 * i);
}

int TFontFace::Width1000(uint16_t glyph) const {
  // e.g. advance 1229 at 2048 units per em: 1229000 / 2048 = 600.09, rounded to 600.
  return int(std::lround(Advance(glyph) * 1000.0 / metrics_.unitsPerEm));
}

std::string_view TFontFace::GlyphData(uint16_t glyph) const {
  // Needs entries glyph and glyph + 1; an empty loca_ makes every glyph empty.
  if (size_t(glyph) + 1 >= loca_.size()) return {};
  uint32_t start = loca_[glyph], end = loca_[glyph + 1];
  // Equal offsets mean an empty glyph such as a space; a decreasing pair is treated the same.
  if (end <= start) return {};
  return sfnt_.Table(kGlyf).substr(start, end - start);
}

// A negative contour count marks a composite; each record after the 10-byte header holds flags, a
// glyph id, two arguments (words if bit 0, else bytes) and an optional 2-, 4- or 8-byte scale per
// bits 3, 6 and 7.
std::vector<uint16_t> TFontFace::Components(uint16_t glyph) const {
  std::vector<uint16_t> out;
  std::string_view d = GlyphData(glyph);
  if (d.size() < 10 || I16At(d, 0) >= 0) return out;
  size_t at = 10;
  for (;;) {
    if (at + 4 > d.size()) break;
    uint16_t flags = U16At(d, at), component = U16At(d, at + 2);
    // Out-of-range ids are skipped so Closure can index by every result.
    if (component < numGlyphs_) out.push_back(component);
    at += 4 + ((flags & 0x0001) ? 4 : 2);
    if (flags & 0x0008)
      at += 2;
    else if (flags & 0x0040)
      at += 4;
    else if (flags & 0x0080)
      at += 8;
    // Bit 5 says another component follows; the bound check above also ends the walk.
    if (!(flags & 0x0020)) break;
  }
  return out;
}

// Depth-first over composite references with an explicit stack; entries of used beyond numGlyphs_
// are ignored.
std::vector<bool> TFontFace::Closure(const std::vector<bool>& used) const {
  std::vector<bool> out(numGlyphs_, false);
  std::vector<uint16_t> work;
  for (size_t g = 0; g < used.size() && g < numGlyphs_; ++g)
    if (used[g]) out[g] = true, work.push_back(uint16_t(g));
  while (!work.empty()) {  // each glyph enters once, so a cycle of composites ends
    uint16_t g = work.back();
    work.pop_back();
    for (uint16_t c : Components(g))
      if (!out[c]) out[c] = true, work.push_back(c);
  }
  return out;
}

// call_once lets the first caller build the shaper face while concurrent callers wait, so every
// caller sees the same instance.
const TShapeFace& TFontFace::Shaping() const {
  std::call_once(shapingOnce_,
                 [&] { shaping_ = std::make_unique<TShapeFace>(bytes_, faceIndex_); });
  return *shaping_;
}

namespace {
// Characters that steer shaping or direction rather than show: they stay with the face of the
// character before them, so they never split a run.
bool Steering(char32_t c) {
  // Joiners and direction marks, bidi embeddings and isolates, variation selectors, combining
  // diacritics, and Hebrew and Arabic marks.
  return (c >= 0x200C && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0x0300 && c < 0x0370) || (c >= 0x0591 && c <= 0x05C7) ||
         (c >= 0x064B && c <= 0x065F) || c == 0x0670;
}
}  // namespace

// Gives each UTF-16 unit a face index into out.faces (0 is the font's own face, fallbacks appended
// on first use), then passes the units, shaper faces, scales and indices to ShapeLine.
TShapedText TFont::Shape(std::u16string_view text, bool rtl) const {
  TShapedText out;
  out.faces.push_back(face_);
  std::vector<uint8_t> faceOf(text.size(), 0);
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t first = i;
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    uint8_t f = 0;
    if (face_->GlyphOf(c) == 0) {
      // A mark the face lacks follows the face of the character before it, so a base and its mark
      // shape together.
      if (Steering(c) && first > 0) {
        f = faceOf[first - 1];
      } else if (auto other = FallbackFace(c)) {
        auto at = std::find(out.faces.begin(), out.faces.end(), other);
        // Indices are uint8_t, so at most 255 faces; past that a new fallback face is not added
        // and the character stays on face 0.
        if (at != out.faces.end() || out.faces.size() < 255) {
          if (at == out.faces.end()) at = out.faces.insert(at, other);
          f = uint8_t(at - out.faces.begin());
        }
      }
    } else if (Steering(c) && first > 0 && faceOf[first - 1] != 0 &&
               out.faces[faceOf[first - 1]]->GlyphOf(c) != 0) {
      f = faceOf[first - 1];  // a mark on a letter of a fallback face that has it
    }
    // Covers both units of a surrogate pair.
    for (size_t u = first; u <= i; ++u) faceOf[u] = f;
  }
  std::vector<const TShapeFace*> shaping;
  for (const auto& f : out.faces) {
    shaping.push_back(&f->Shaping());
    // e.g. size 12 with a 2048-unit face gives 12 / 2048 per font unit.
    out.scale.push_back(size_ / f->Metrics().unitsPerEm);
  }
  out.glyphs = ShapeLine(text, rtl, shaping, faceOf);
  return out;
}

std::vector<double> TFont::UnitAdvances(std::u16string_view text, bool rtl) const {
  // Shaped text puts each cluster's advance on its first unit; otherwise each character's width
  // goes on its first unit and a pair's second unit stays 0.
  if (NeedsShaping(text)) {
    const TShapedText shaped = Shape(text, rtl);
    return LogicalAdvances(shaped.glyphs, text.size(), shaped.scale);
  }
  std::vector<double> out(text.size(), 0);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    const size_t first = i;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    out[first] = CharWidth(c);
  }
  return out;
}

double TFont::TextWidth(std::u16string_view text) const {
  // Both paths go through CharWidth or shaping, so fallback faces count toward the width.
  if (NeedsShaping(text)) {
    double width = 0;
    for (double a : UnitAdvances(text)) width += a;
    return width;
  }
  double width = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    width += CharWidth(c);
  }
  return width;
}
