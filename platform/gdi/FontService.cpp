#include "FontService.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>

#include "Encoding.h"
#include "Streams.h"

namespace {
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

int ToOpenTypeWeight(int fcWeight) {
  int w = int(FcWeightToOpenType(fcWeight));
  return w > 0 ? w : 400;
}
}  // namespace

TFontService& TFontService::Instance() {
  static TFontService service;
  return service;
}

TFontService::TFontService() {
  FcInit();
}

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
    info.bold = info.weight >= 600;
    info.italic = slant != FC_SLANT_ROMAN;
    info.width = width;
    out.push_back(info);
  }
  // Stable order whatever fontconfig's cache order: regular width first, then by file.
  std::sort(out.begin(), out.end(), [](const TFaceInfo& a, const TFaceInfo& b) {
    if ((a.width == 100) != (b.width == 100)) return a.width == 100;
    if (a.path != b.path) return a.path < b.path;
    return a.index < b.index;
  });
  return out;
}

std::vector<TFaceInfo> TFontService::EnumFaces(std::string_view name) {
  std::lock_guard lock(mutex_);
  std::string family(name);
  const std::string upper = AsciiUpperCase(family);
  if (auto it = families_.find(upper); it != families_.end()) return it->second;
  std::vector<TFaceInfo> faces = ListFamily(family);
  if (faces.empty()) {
    for (const auto& s : kSubstitutes)
      if (upper == s.name) faces = ListFamily(s.family);
  }
  families_[upper] = faces;  // layout asks for the same few faces again and again
  return faces;
}

std::optional<TFaceInfo> TFontService::Resolve(std::string_view name, uint8_t style) {
  std::vector<TFaceInfo> faces = EnumFaces(name);
  if (faces.empty()) return std::nullopt;
  auto find = [&](uint8_t want) -> std::optional<TFaceInfo> {
    const bool bold = want & fsBold, italic = want & fsItalic;
    const TFaceInfo* best = nullptr;
    int bestScore = 0;
    for (const auto& f : faces) {
      if (f.bold != bold || f.italic != italic) continue;
      // Nearest to the plain weight of the style, normal width before condensed.
      int score = std::abs(f.weight - (bold ? 700 : 400)) + (f.width == 100 ? 0 : 1000);
      if (!best || score < bestScore) best = &f, bestScore = score;
    }
    if (!best) return std::nullopt;
    return *best;
  };
  style &= fsBold | fsItalic;
  std::vector<uint8_t> order = {style};
  uint8_t s = style;
  if (s & fsItalic) order.push_back(s &= ~fsItalic);
  if (s & fsBold) order.push_back(s &= ~fsBold);
  order.push_back(0);
  order.push_back(uint8_t((faces[0].bold ? fsBold : 0) | (faces[0].italic ? fsItalic : 0)));
  for (uint8_t want : order)
    if (auto f = find(want)) return f;
  return faces[0];
}

std::shared_ptr<const TFontFace> TFontService::Load(const TFaceInfo& info) {
  std::string key = info.path + "#" + std::to_string(info.index);
  {
    std::lock_guard lock(mutex_);
    auto it = faces_.find(key);
    if (it != faces_.end()) return it->second;
  }
  auto face = std::make_shared<const TFontFace>(ReadFileBytes(info.path), info.index);
  std::lock_guard lock(mutex_);
  return faces_.emplace(key, std::move(face)).first->second;
}

std::shared_ptr<const TFontFace> TFontService::OpenFace(std::string_view name, uint8_t style) {
  std::optional<TFaceInfo> info = Resolve(name, style);
  if (info) {
    try {
      return Load(*info);
    } catch (const Exception&) {
      // An unreadable or broken file: use the fallback as for an unknown face.
    }
  }
  info = Resolve(kFallbackFamily, style);
  if (!info)
    throw EFontError("font: neither \"" + std::string(name) + "\" nor the fallback \"" +
                     kFallbackFamily + "\" is installed");
  return Load(*info);
}
