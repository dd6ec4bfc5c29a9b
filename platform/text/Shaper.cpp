/*
 * Shapes a line of UTF-16 text with FriBidi and HarfBuzz. ShapeLine decodes the text into code
 * points that remember their first UTF-16 unit and takes their bidi levels from Levels. It
 * resolves a script for each code point and cuts runs wherever level, script or face changes.
 * VisualOrder then puts the runs in visual order, and each run is shaped on its own with one
 * reused HarfBuzz buffer. Cluster positions stay in UTF-16 units, the same indexing that
 * BidiLevels, faceOf and LogicalAdvances use. TShapeFace keeps a face's HarfBuzz objects alive for
 * the object's lifetime.
 */
#include "Shaper.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>

// The objects are released font first, then face, then blob: the reverse of the order they are
// created, since each depends on the one before.
struct TShapeFace::TImpl {
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  ~TImpl() {
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
};

TShapeFace::TShapeFace(std::string_view fileBytes, uint32_t faceIndex)
    : impl_(std::make_unique<TImpl>()) {
  // Read-only mode with no release callback makes HarfBuzz read the caller's bytes in place.
  impl_->blob = hb_blob_create(fileBytes.data(), unsigned(fileBytes.size()),
                               HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  impl_->face = hb_face_create(impl_->blob, faceIndex);
  impl_->font = hb_font_create(impl_->face);
  // Positions in font units, unhinted: the advances the font service measures with.
  const int upem = int(hb_face_get_upem(impl_->face));
  // A scale equal to units per em makes positions come out in font units: with 2048 units per em,
  // an advance of 1229 is 0.6 em.
  hb_font_set_scale(impl_->font, upem, upem);
  // Made immutable once here, the font is only read by later hb_shape calls.
  hb_font_make_immutable(impl_->font);
}

TShapeFace::~TShapeFace() = default;

bool NeedsShaping(std::u16string_view text) {
  for (char16_t c : text) {
    // Units below U+0300 never need shaping. Supplementary characters are tested through their
    // high surrogates further down.
    if (c < 0x0300) continue;
    if (c < 0x0370) return true;  // combining diacritics
    if (c >= 0x0483 && c <= 0x0489) return true;
    if (c >= 0x0590 && c < 0x1100) return true;   // Hebrew, Arabic ... Indic, Thai ... Myanmar
    if (c >= 0x1700 && c < 0x1C80) return true;   // Philippine, Khmer, Mongolian ... Ol Chiki
    if (c >= 0x1CD0 && c < 0x1E00) return true;   // Vedic extensions, combining supplement
    if (c >= 0x200C && c <= 0x200F) return true;  // joiners, direction marks
    if (c >= 0x202A && c <= 0x202E) return true;
    if (c >= 0x2066 && c <= 0x2069) return true;
    if (c >= 0x20D0 && c < 0x2100) return true;  // combining marks for symbols
    if (c >= 0xA800 && c < 0xAB00) return true;  // Indic and Southeast Asian extensions
    if (c >= 0xFB1D && c < 0xFE00) return true;  // Hebrew and Arabic presentation forms
    if (c >= 0xFE00 && c < 0xFE10) return true;  // variation selectors
    if (c >= 0xFE20 && c < 0xFE30) return true;
    if (c >= 0xFE70 && c < 0xFF00) return true;
    // D802..D807 lead U+10800..U+11FFF, D83A and D83B lead U+1E800..U+1EFFF, and DB40 leads
    // U+E0000..U+E03FF.
    if (c >= 0xD800 && c < 0xDC00) {
      // Right-to-left and Brahmic scripts beyond the basic plane, and variation selectors.
      if ((c >= 0xD802 && c <= 0xD807) || c == 0xD83A || c == 0xD83B || c == 0xDB40) return true;
    }
  }
  return false;
}

namespace {

struct TCodePoint {
  char32_t c;
  uint32_t unit;  // first UTF-16 unit
};

std::vector<TCodePoint> CodePoints(std::u16string_view text) {
  std::vector<TCodePoint> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    const uint32_t at = uint32_t(i);
    // A valid pair becomes one code point whose unit is the high surrogate's index, and i skips
    // the low one. A lone surrogate stays a code point of its own value.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    out.push_back({c, at});
  }
  return out;
}

// Scripts whose text the plain per-character path draws: shaped, they keep the font's nominal
// glyphs and advances (no kerning, no optional ligatures), so a line measures the same whether
// or not it holds a right-to-left word.
bool PlainScript(hb_script_t s) {
  switch (s) {
    case HB_SCRIPT_LATIN:
    case HB_SCRIPT_GREEK:
    case HB_SCRIPT_CYRILLIC:
    case HB_SCRIPT_ARMENIAN:
    case HB_SCRIPT_GEORGIAN:
    case HB_SCRIPT_HAN:
    case HB_SCRIPT_HIRAGANA:
    case HB_SCRIPT_KATAKANA:
    case HB_SCRIPT_COMMON:
    case HB_SCRIPT_INHERITED:
    case HB_SCRIPT_UNKNOWN:
      return true;
    default:
      return false;
  }
}

// Embedding levels of the code points as a paragraph of their own.
std::vector<FriBidiLevel> Levels(const std::vector<TCodePoint>& cps, bool rtl) {
  const size_t n = cps.size();
  std::vector<FriBidiChar> chars(n);
  for (size_t i = 0; i < n; ++i) chars[i] = cps[i].c;
  std::vector<FriBidiCharType> types(n);
  std::vector<FriBidiBracketType> brackets(n);
  // Filling with the base level covers both empty input and a failed FriBidi call.
  std::vector<FriBidiLevel> levels(n, rtl ? 1 : 0);
  if (n == 0) return levels;
  fribidi_get_bidi_types(chars.data(), FriBidiStrIndex(n), types.data());
  // Bracket types let FriBidi resolve paired brackets to the same level.
  fribidi_get_bracket_types(chars.data(), FriBidiStrIndex(n), types.data(), brackets.data());
  FriBidiParType base = rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  // On failure every code point falls back to the base level: 0 for left to right, 1 for right to
  // left.
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), FriBidiStrIndex(n), &base,
                                          levels.data()) == 0)
    std::fill(levels.begin(), levels.end(), FriBidiLevel(rtl ? 1 : 0));
  return levels;
}

struct TRun {
  size_t first, last;  // code points [first, last)
  FriBidiLevel level;
  hb_script_t script;
  uint8_t face;
};

}  // namespace

std::vector<TShapedGlyph> ShapeLine(std::u16string_view text, bool rtl,
                                    std::span<const TShapeFace* const> faces,
                                    std::span<const uint8_t> faceOf) {
  std::vector<TShapedGlyph> out;
  const std::vector<TCodePoint> cps = CodePoints(text);
  const size_t n = cps.size();
  if (n == 0 || faces.empty()) return out;

  const std::vector<FriBidiLevel> levels = Levels(cps, rtl);

  // Scripts, a common or inherited character taking its neighbour's.
  hb_unicode_funcs_t* ucd = hb_unicode_funcs_get_default();
  std::vector<hb_script_t> scripts(n);
  hb_script_t last = HB_SCRIPT_INVALID;
  for (size_t i = 0; i < n; ++i) {
    hb_script_t s = hb_unicode_script(ucd, cps[i].c);
    // Neutral characters take the script of the last real one before them. Neutrals at the start
    // stay INVALID until the backward pass.
    if (s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN) s = last;
    scripts[i] = s;
    if (s != HB_SCRIPT_INVALID) last = s;
  }
  hb_script_t next = HB_SCRIPT_COMMON;
  // The backward pass gives leading neutrals the script that follows them: in "(abc", '(' becomes
  // Latin. A line with no real script at all becomes COMMON.
  for (size_t i = n; i-- > 0;) {
    if (scripts[i] == HB_SCRIPT_INVALID)
      scripts[i] = next;
    else
      next = scripts[i];
  }

  // The face is read at the code point's first unit. A missing entry or an index beyond faces
  // falls back to face 0, so faces[r.face] below is always in range.
  auto faceAt = [&](size_t i) {
    const uint32_t unit = cps[i].unit;
    const uint8_t f = unit < faceOf.size() ? faceOf[unit] : 0;
    return f < faces.size() ? f : uint8_t(0);
  };
  std::vector<TRun> runs;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t f = faceAt(i);
    // A run grows only while the next code point matches it in level, script and face.
    if (!runs.empty() && runs.back().level == levels[i] && runs.back().script == scripts[i] &&
        runs.back().face == f) {
      runs.back().last = i + 1;
      continue;
    }
    runs.push_back({i, i + 1, levels[i], scripts[i], f});
  }

  std::vector<uint8_t> runLevels;
  runLevels.reserve(runs.size());
  for (const TRun& r : runs) runLevels.push_back(r.level);
  std::vector<TRun> visual;
  visual.reserve(runs.size());
  // Runs are ordered by their levels, so glyphs come out left to right with right-to-left runs
  // reversed as whole runs. HarfBuzz reverses glyphs within a run.
  for (size_t k : VisualOrder(runLevels)) visual.push_back(runs[k]);
  runs.swap(visual);

  static const hb_feature_t kPlainFeatures[] = {
      {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
  };
  // The buffer is created once and cleared per run. The unique_ptr destroys it on every exit.
  std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer(hb_buffer_create(),
                                                                    hb_buffer_destroy);
  out.reserve(text.size());
  for (const TRun& r : runs) {
    hb_buffer_t* b = buffer.get();
    hb_buffer_clear_contents(b);
    const uint32_t from = cps[r.first].unit;
    // The run ends at the next code point's first unit, or at the text's end, so both halves of a
    // surrogate pair stay in one run.
    const uint32_t to = r.last < n ? cps[r.last].unit : uint32_t(text.size());
    // The whole line as context, so letters join across a change of face.
    hb_buffer_add_utf16(b, reinterpret_cast<const uint16_t*>(text.data()), int(text.size()), from,
                        int(to - from));
    const bool runRtl = r.level & 1;
    hb_buffer_set_direction(b, runRtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(b, r.script);
    const bool plain = PlainScript(r.script);
    hb_shape(faces[r.face]->Impl().font, b, plain ? kPlainFeatures : nullptr,
             plain ? unsigned(std::size(kPlainFeatures)) : 0u);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(b, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(b, &count);
    // A cluster ends where the next larger cluster of the run starts.
    std::vector<uint32_t> starts;
    starts.reserve(count);
    // The cluster values are UTF-16 unit indices into the whole text, since the whole line was
    // added with the run as an offset.
    for (unsigned g = 0; g < count; ++g) starts.push_back(info[g].cluster);
    std::sort(starts.begin(), starts.end());
    for (unsigned g = 0; g < count; ++g) {
      TShapedGlyph s;
      // Glyph ids above 0xFFFF are clamped to fit the 16-bit field.
      s.glyph = uint16_t(std::min<uint32_t>(info[g].codepoint, 0xFFFF));
      s.face = r.face;
      s.rtl = runRtl;
      s.cluster = info[g].cluster;
      // Example: clusters 3, 3 and 5 in a run ending at unit 7. The glyphs of cluster 3 end at 5,
      // and the glyph of cluster 5 ends at 7. upper_bound skips duplicates, so repeated starts do
      // not end a cluster early.
      auto after = std::upper_bound(starts.begin(), starts.end(), s.cluster);
      s.clusterEnd = after == starts.end() ? to : *after;
      s.advance = pos[g].x_advance;
      s.xOffset = pos[g].x_offset;
      s.yOffset = pos[g].y_offset;
      out.push_back(s);
    }
  }
  return out;
}

bool HasRightToLeft(std::u16string_view text) {
  for (char16_t c : text) {
    if (c < 0x0590) continue;
    if (c < 0x0900) return true;  // Hebrew, Arabic, Syriac, Thaana, NKo ...
    if (c == 0x200F || c == 0x202B || c == 0x202E || c == 0x2067) return true;
    if (c >= 0xFB1D && c < 0xFE00) return true;  // Hebrew and Arabic presentation forms
    if (c >= 0xFE70 && c < 0xFF00) return true;
    // D802 and D803 lead U+10800..U+10FFF; D83A and D83B lead U+1E800..U+1EFFF.
    if (c == 0xD802 || c == 0xD803 || c == 0xD83A || c == 0xD83B) return true;
  }
  return false;
}

std::vector<uint8_t> BidiLevels(std::u16string_view text, bool rtl) {
  const std::vector<TCodePoint> cps = CodePoints(text);
  const std::vector<FriBidiLevel> levels = Levels(cps, rtl);
  // Each code point's level is copied to all its units, so a low surrogate takes the level of its
  // pair.
  std::vector<uint8_t> out(text.size(), rtl ? 1 : 0);
  for (size_t i = 0; i < cps.size(); ++i) {
    const size_t end = i + 1 < cps.size() ? cps[i + 1].unit : text.size();
    for (size_t u = cps[i].unit; u < end; ++u) out[u] = uint8_t(levels[i]);
  }
  return out;
}

// Example: levels 0,1,1,2,0. At level 2 only index 3 forms a stretch, so nothing moves. At level
// 1, indices 1..3 reverse, giving 0,3,2,1,4.
std::vector<size_t> VisualOrder(std::span<const uint8_t> levels) {
  std::vector<size_t> order(levels.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  // From the highest level down to the lowest odd one, every stretch at that level or higher
  // reversed.
  uint8_t maxLevel = 0, minOdd = 255;
  for (uint8_t l : levels) {
    maxLevel = std::max(maxLevel, l);
    if (l & 1) minOdd = std::min(minOdd, l);
  }
  // With no odd level, minOdd stays 255 and nothing is reversed; the level > 0 test keeps level 0
  // from ever reversing.
  for (int level = maxLevel; level >= int(minOdd) && level > 0; --level) {
    for (size_t k = 0; k < order.size();) {
      // Levels are read through order, because earlier passes have already moved the entries.
      if (levels[order[k]] < level) {
        ++k;
        continue;
      }
      size_t j = k;
      while (j < order.size() && levels[order[j]] >= level) ++j;
      std::reverse(order.begin() + std::ptrdiff_t(k), order.begin() + std::ptrdiff_t(j));
      k = j;
    }
  }
  return order;
}

std::vector<double> LogicalAdvances(std::span<const TShapedGlyph> glyphs, size_t units,
                                    std::span<const double> scale) {
  std::vector<double> out(units, 0);
  for (const TShapedGlyph& g : glyphs) {
    // A glyph whose cluster lies outside the units is dropped. A face without a scale entry uses
    // 1.
    if (g.cluster >= units) continue;
    const double k = g.face < scale.size() ? scale[g.face] : 1;
    // All glyphs of a cluster add onto its first unit, so a base letter and its mark give one
    // summed advance.
    out[g.cluster] += g.advance * k;
  }
  return out;
}
