/*
 * Finds installed TrueType faces through fontconfig, loads them as TFontFace objects and chooses
 * fallback faces for characters a face lacks. The singleton keeps several caches behind one mutex:
 * families_ by upper-cased name, orders_ holding fontconfig's sorted candidates per name and
 * bold/italic style with their per-charset picks and per-character fallbacks, faces_ by file path
 * and index, and opened_ by name, style and charset. CreateFont goes through OpenFace, which
 * matches a candidate, loads it and, when it cannot be read or drawn, walks the rest of the order;
 * TFont::FallbackFace calls back into Fallback. Order and LoadLocked expect the caller to hold the
 * mutex.
 */
#include "FontService.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>

#include "CodePages.h"
#include "Encoding.h"
#include "Streams.h"

namespace {
// Deleters hand fontconfig objects back to their destroy calls, so every early return releases
// them.
struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct ObjectSetFree {
  void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
struct FontSetFree {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternFree>;
using ObjectSetPtr = std::unique_ptr<FcObjectSet, ObjectSetFree>;
using FontSetPtr = std::unique_ptr<FcFontSet, FontSetFree>;

// Windows faces and the installed faces with the same advance widths.
struct Substitute {
  const char* name;
  const char* family;
};
// Consulted by exact upper-cased name only when the requested family lists no faces; each entry
// names an installed family with the same advance widths.
constexpr Substitute kSubstitutes[] = {
    {"ARIAL", "Liberation Sans"},
    {"HELVETICA", "Liberation Sans"},
    {"ARIAL NARROW", "Liberation Sans Narrow"},
    {"TIMES NEW ROMAN", "Liberation Serif"},
    {"TIMES", "Liberation Serif"},
    {"COURIER NEW", "Liberation Mono"},
    {"COURIER", "Liberation Mono"},
    {"CALIBRI", "Carlito"},
    {"CAMBRIA", "Caladea"},
};

// A converted weight of zero or less becomes the regular 400.
int ToOpenTypeWeight(int fcWeight) {
  int w = int(FcWeightToOpenType(fcWeight));
  return w > 0 ? w : 400;
}
}  // namespace

TFontService& TFontService::Instance() {
  // Built on the first call; its constructor runs FcInit once.
  static TFontService service;
  return service;
}

TFontService::TFontService() {
  FcInit();
}

// Lists TrueType faces whose family equals the name apart from ASCII case; EnumFaces calls it
// under the mutex.
std::vector<TFaceInfo> TFontService::ListFamily(const std::string& family) {
  std::vector<TFaceInfo> out;
  PatternPtr pattern(FcPatternCreate());
  if (!pattern) return out;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  ObjectSetPtr objects(FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH,
                                        FC_FONTFORMAT, nullptr));
  FontSetPtr set(FcFontList(nullptr, pattern.get(), objects.get()));
  if (!set) return out;
  const std::string wanted = AsciiUpperCase(family);
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    FcChar8* format = nullptr;
    if (FcPatternGetString(p, FC_FONTFORMAT, 0, &format) != FcResultMatch ||
        std::string_view(reinterpret_cast<char*>(format)) != "TrueType")
      continue;
    // fontconfig also lets blanks differ; a face name must match exactly but for case.
    std::string matched;
    FcChar8* name = nullptr;
    for (int n = 0; FcPatternGetString(p, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
      std::string s(reinterpret_cast<char*>(name));
      if (AsciiUpperCase(s) == wanted) {
        matched = s;
        break;
      }
    }
    FcChar8* file = nullptr;
    if (matched.empty() || FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
    TFaceInfo info;
    info.family = matched;
    info.path = reinterpret_cast<char*>(file);
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(p, FC_SLANT, 0, &slant);
    FcPatternGetInteger(p, FC_WIDTH, 0, &width);
    if (index < 0 || index > 0xFFFF) continue;  // a variable-font instance, not a face
    info.index = uint32_t(index);
    info.weight = ToOpenTypeWeight(weight);
    // Bold from 600 up, the same threshold as TFontFace::Bold.
    info.bold = info.weight >= 600;
    // Any slant but roman counts as italic, so oblique faces do too.
    info.italic = slant != FC_SLANT_ROMAN;
    info.width = width;
    out.push_back(info);
  }
  // Stable order whatever fontconfig's cache order: regular width first, then by file.
  std::sort(out.begin(), out.end(), [](const TFaceInfo& a, const TFaceInfo& b) {
    // 100 is fontconfig's normal width, so those faces come first.
    if ((a.width == 100) != (b.width == 100)) return a.width == 100;
    if (a.path != b.path) return a.path < b.path;
    return a.index < b.index;
  });
  return out;
}

// Results are cached by upper-cased name, empty ones included, so a missing family is asked of
// fontconfig once.
std::vector<TFaceInfo> TFontService::EnumFaces(std::string_view name) {
  std::lock_guard lock(mutex_);
  std::string family(name);
  const std::string upper = AsciiUpperCase(family);
  if (auto it = families_.find(upper); it != families_.end()) return it->second;
  std::vector<TFaceInfo> faces = ListFamily(family);
  if (faces.empty()) {
    // The names in the table differ, so at most one entry matches.
    for (const auto& s : kSubstitutes)
      if (upper == s.name) faces = ListFamily(s.family);
  }
  families_[upper] = faces;  // layout asks for the same few faces again and again
  return faces;
}

std::optional<TFaceInfo> TFontService::Resolve(std::string_view name, uint8_t style) {
  // The family list only gates the answer; the face returned comes from Match's sorted order,
  // which can hold other families.
  if (EnumFaces(name).empty()) return std::nullopt;
  return Match(name, style);
}

// Key is the upper-cased name, a NUL and a digit for the bold/italic bits, e.g. "serif" bold
// italic gives "SERIF", NUL, '3'; underline and strike-out share an order.
TFontService::TOrder& TFontService::Order(std::string_view name, uint8_t style) {
  std::string key = AsciiUpperCase(std::string(name));
  key += '\0';
  key += char('0' + (style & (fsBold | fsItalic)));
  if (auto it = orders_.find(key); it != orders_.end()) return it->second;
  // Inserted before fontconfig is asked, so a failure below leaves an empty order cached for later
  // calls.
  TOrder& order = orders_[key];

  PatternPtr pattern(FcPatternCreate());
  if (!pattern) return order;
  const std::string family(name);
  if (!family.empty())
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT,
                      (style & fsBold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT,
                      (style & fsItalic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Config then default substitution prepare the pattern; with trimming off the sort lists
  // installed faces in preference order.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  FontSetPtr set(FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
  if (!set) return order;
  const std::string upper = AsciiUpperCase(family);
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    FcChar8* format = nullptr;
    FcChar8* file = nullptr;
    if (FcPatternGetString(p, FC_FONTFORMAT, 0, &format) != FcResultMatch ||
        std::string_view(reinterpret_cast<char*>(format)) != "TrueType" ||
        FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch)
      continue;
    // A face of bitmaps only (colour emoji in CBDT or sbix tables) has no outlines to draw or
    // embed, and the painters fail on its glyphs: it is never chosen, nor fallen back on.
    FcBool outline = FcTrue;
    if (FcPatternGetBool(p, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline) continue;
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL,
        version = 0;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    if (index < 0 || index > 0xFFFF) continue;  // a variable-font instance, not a face
    FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(p, FC_SLANT, 0, &slant);
    FcPatternGetInteger(p, FC_WIDTH, 0, &width);
    FcPatternGetInteger(p, FC_FONTVERSION, 0, &version);
    TCandidate c;
    FcChar8* name8 = nullptr;
    for (int n = 0; FcPatternGetString(p, FC_FAMILY, n, &name8) == FcResultMatch; ++n) {
      std::string s(reinterpret_cast<char*>(name8));
      c.families.push_back(AsciiUpperCase(s));
      // The family name the request asked for when the face has it, else its first.
      if (n == 0 || c.families.back() == upper) c.info.family = s;
    }
    c.info.path = reinterpret_cast<char*>(file);
    c.info.index = uint32_t(index);
    c.info.weight = ToOpenTypeWeight(weight);
    c.info.bold = c.info.weight >= 600;
    c.info.italic = slant != FC_SLANT_ROMAN;
    c.info.width = width;
    c.info.version = version;
    FcCharSet* chars = nullptr;
    if (FcPatternGetCharSet(p, FC_CHARSET, 0, &chars) == FcResultMatch && chars)
      c.chars = std::shared_ptr<const void>(FcCharSetCopy(chars), [](const void* cs) {
        FcCharSetDestroy(static_cast<FcCharSet*>(const_cast<void*>(cs)));
      });
    order.faces.push_back(std::move(c));
  }
  // Copies of one face (two versions of a family installed side by side) that fontconfig left
  // tied: the highest version first, whatever the order of their files.
  auto same = [](const TCandidate& a, const TCandidate& b) {
    return a.families == b.families && a.info.weight == b.info.weight &&
           a.info.italic == b.info.italic && a.info.width == b.info.width;
  };
  // Sorts each run of adjacent matching candidates by version, highest first; stable, so equal
  // versions keep fontconfig's order.
  for (size_t i = 0; i < order.faces.size();) {
    size_t j = i + 1;
    while (j < order.faces.size() && same(order.faces[i], order.faces[j])) ++j;
    std::stable_sort(
        order.faces.begin() + std::ptrdiff_t(i), order.faces.begin() + std::ptrdiff_t(j),
        [](const TCandidate& a, const TCandidate& b) { return a.info.version > b.info.version; });
    i = j;
  }
  return order;
}

namespace {
// A candidate without a character set has none of the characters.
bool HasChar(const std::shared_ptr<const void>& chars, char32_t c) {
  return chars && FcCharSetHasChar(static_cast<const FcCharSet*>(chars.get()), FcChar32(c));
}
}  // namespace

// Charset 2 becomes the default charset for a name IsMappedSymbolFace accepts; others pass
// through.
uint8_t TFontService::MatchCharset(std::string_view name, uint8_t charset) {
  return charset == 2 && IsMappedSymbolFace(name) ? kDefaultCharset : charset;
}

// Picks the first candidate whose character set holds the charset's sample character, else the
// first candidate; charset 2 or a zero sample takes the first. Each pick is cached per charset in
// the order.
TFaceInfo TFontService::Match(std::string_view name, uint8_t style, uint8_t charset) {
  std::lock_guard lock(mutex_);
  TOrder& order = Order(name, style);
  if (order.faces.empty())
    throw EFontError("font: no TrueType face is installed for \"" + std::string(name) + "\"");
  if (auto it = order.byCharset.find(charset); it != order.byCharset.end())
    return order.faces[size_t(it->second)].info;
  int pick = 0;
  if (const char32_t sample = charset == 2 ? 0 : CharsetSampleChar(charset)) {
    for (size_t i = 0; i < order.faces.size(); ++i)
      if (HasChar(order.faces[i].chars, sample)) {
        pick = int(i);
        break;
      }
  }
  order.byCharset[charset] = pick;
  return order.faces[size_t(pick)].info;
}

std::shared_ptr<const TFontFace> TFontService::Load(const TFaceInfo& info) {
  std::lock_guard lock(mutex_);
  return LoadLocked(info);
}

std::shared_ptr<const TFontFace> TFontService::LoadLocked(const TFaceInfo& info) {
  std::string key = info.path + "#" + std::to_string(info.index);
  auto it = faces_.find(key);
  if (it != faces_.end()) return it->second;
  auto face = std::make_shared<const TFontFace>(ReadFileBytes(info.path), info.index);
  return faces_.emplace(key, std::move(face)).first->second;
}

// The cache check and the store are separate locked steps because Match and Load take the mutex
// themselves.
std::shared_ptr<const TFontFace> TFontService::OpenFace(std::string_view name, uint8_t style,
                                                        uint8_t charset) {
  {
    std::lock_guard lock(mutex_);
    auto known = opened_.find(std::make_tuple(name, style, charset));
    if (known != opened_.end()) return known->second;
  }
  auto remember = [&](std::shared_ptr<const TFontFace> face) {
    std::lock_guard lock(mutex_);
    opened_.emplace(std::make_tuple(std::string(name), style, charset), face);
    return face;
  };
  TFaceInfo info = Match(name, style, charset);
  try {
    // The matched face is kept only if it loads and is Drawable.
    if (auto face = Load(info); face->Drawable()) return remember(face);
  } catch (const Exception&) {
    // An unreadable or broken file: the next face of the order that loads.
  }
  std::shared_ptr<const TFontFace> next, loaded;
  {
    std::lock_guard lock(mutex_);
    // Walks the whole order, keeping the first face that loads at all as a last resort.
    for (const TCandidate& c : Order(name, style).faces) {
      try {
        auto face = LoadLocked(c.info);
        if (!loaded) loaded = face;
        if (face->Drawable()) {
          next = face;
          break;
        }
      } catch (const Exception&) {
      }
    }
  }
  // Only faces without outlines: the first that loads still measures.
  if (!next) next = loaded;
  if (next) return remember(next);
  throw EFontError("font: no face for \"" + std::string(name) + "\" can be read");
}

// The requested name becomes the font's fallback name, which lets FallbackFace search for
// characters its face lacks.
TFont TFontService::CreateFont(std::string_view name, uint8_t style, double size, uint8_t charset) {
  return TFont(OpenFace(name, style, charset), size, style, std::string(name));
}

// Finds the first candidate whose fontconfig set has the character and whose loaded face maps it
// and is Drawable; the index, or -1 for none, is cached per character so a miss is searched once.
std::shared_ptr<const TFontFace> TFontService::Fallback(std::string_view name, uint8_t style,
                                                        char32_t c) {
  std::lock_guard lock(mutex_);
  TOrder& order = Order(name, style);
  auto [it, fresh] = order.fallback.try_emplace(c, -1);
  if (fresh) {
    for (size_t i = 0; i < order.faces.size(); ++i) {
      if (!HasChar(order.faces[i].chars, c)) continue;
      try {
        // fontconfig's character set is the cmap as FreeType reads it; ours must agree. A face
        // with colour bitmaps beside its outlines would be painted from the bitmaps.
        const auto face = LoadLocked(order.faces[i].info);
        if (face->GlyphOf(c) == 0 || !face->Drawable()) continue;
      } catch (const Exception&) {
        continue;
      }
      it->second = int(i);
      break;
    }
  }
  if (it->second < 0) return nullptr;
  // Served from the faces_ cache filled by the search.
  return LoadLocked(order.faces[size_t(it->second)].info);
}

std::shared_ptr<const TFontFace> TFont::FallbackFace(char32_t code) const {
  // Only fonts created by name search; a character the font's own face maps never falls back.
  if (fallbackName_.empty() || face_->GlyphOf(code) != 0) return nullptr;
  // Controls and blanks never draw: no face is looked for them.
  if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return nullptr;
  return TFontService::Instance().Fallback(fallbackName_, style_, code);
}

// Scales the fallback face's own advance by its own units per em, e.g. advance 1000 at 2048 units
// and size 12 gives about 5.86.
double TFont::CharWidth(char32_t code) const {
  uint16_t glyph = face_->GlyphOf(code);
  if (glyph == 0)
    if (auto other = FallbackFace(code))
      return other->Advance(other->GlyphOf(code)) * size_ / other->Metrics().unitsPerEm;
  return GlyphWidth(glyph);
}
