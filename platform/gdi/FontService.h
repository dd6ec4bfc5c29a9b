#pragma once
// The font service: face names resolved to installed TrueType files through fontconfig, with the
// metric-compatible substitutes of the common Windows faces (Arial -> Liberation Sans, Times New
// Roman -> Liberation Serif, Courier New -> Liberation Mono) and DejaVu Sans as the last resort.
// The same files serve layout, screen, printer and PDF embedding.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FontFace.h"

// One installed TrueType face of a family (what a font enumeration reports).
struct TFaceInfo {
  std::string family;  // the family name as installed
  std::string path;
  uint32_t index = 0;  // face in a collection
  bool bold = false;
  bool italic = false;
  int weight = 400;  // 100..900
  int width = 100;   // percent of normal
};

class TFontService {
 public:
  static TFontService& Instance();

  // The TrueType faces whose family is name, compared without case; a common Windows face not
  // installed is looked up under its metric-compatible substitute. Empty when none.
  std::vector<TFaceInfo> EnumFaces(std::string_view name);
  // The face of the family that best fits the style (bit 0 bold, bit 1 italic): the style
  // asked, then without italic, then without bold, then regular, then any. None when the
  // family has no TrueType face.
  std::optional<TFaceInfo> Resolve(std::string_view name, uint8_t style);
  // The parsed face of an installed file, loaded once and shared.
  std::shared_ptr<const TFontFace> Load(const TFaceInfo& info);
  // A face for layout: the family asked, else DejaVu Sans in that style. Throws EFontError only
  // when not even the fallback is installed.
  std::shared_ptr<const TFontFace> OpenFace(std::string_view name, uint8_t style);
  TFont CreateFont(std::string_view name, uint8_t style, double size) {
    return TFont(OpenFace(name, style), size, style);
  }

  static constexpr const char* kFallbackFamily = "DejaVu Sans";

 private:
  TFontService();
  std::vector<TFaceInfo> ListFamily(const std::string& family);

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const TFontFace>> faces_;  // by path and index
  std::map<std::string, std::vector<TFaceInfo>> families_;         // by upper-cased name
};
