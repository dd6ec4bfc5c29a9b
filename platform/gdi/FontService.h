#pragma once
// The font service: the one place where a requested face name, style and character set become
// an installed TrueType file. fontconfig ranks the installed faces for the request (its aliases
// give the metric-compatible substitutes of the common Windows faces: Arial -> Liberation Sans,
// Calibri -> Carlito, ...; a face not installed gets the family fontconfig offers for it), and
// the first TrueType face of that order is the face. The same order gives, per character, the
// face that draws what the chosen face lacks. Layout, screen, printer and PDF all measure and
// draw with these answers, so a name is one face everywhere.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "FontFace.h"
#include "ViewKeyLess.h"

// One installed TrueType face of a family (what a font enumeration reports).
struct TFaceInfo {
  std::string family;  // the family name as installed
  std::string path;
  uint32_t index = 0;  // face in a collection
  bool bold = false;
  bool italic = false;
  int weight = 400;  // 100..900
  int width = 100;   // percent of normal
  int version = 0;   // the font's revision (head.fontRevision, 16.16) as fontconfig reads it
};

class TFontService {
 public:
  static TFontService& Instance();

  // The TrueType faces whose family is name, compared without case; a common Windows face not
  // installed is looked up under its metric-compatible substitute. Empty when none.
  std::vector<TFaceInfo> EnumFaces(std::string_view name);
  // The face Match gives when the family (or its substitute) is installed; none otherwise.
  std::optional<TFaceInfo> Resolve(std::string_view name, uint8_t style);
  // The face for a request (style bit 0 bold, bit 1 italic; charset a LOGFONT character set):
  // the first TrueType face in fontconfig's order for the name and style that carries the
  // charset's sample character (the first of the order when none does), the highest version
  // first among copies of one face. Throws EFontError when no TrueType face is installed.
  TFaceInfo Match(std::string_view name, uint8_t style, uint8_t charset = kDefaultCharset);
  // The parsed face of an installed file, loaded once and shared.
  std::shared_ptr<const TFontFace> Load(const TFaceInfo& info);
  // The parsed face of Match; a broken file gives the next face of the order.
  std::shared_ptr<const TFontFace> OpenFace(std::string_view name, uint8_t style,
                                            uint8_t charset = kDefaultCharset);
  // A font of the face of Match that draws what its face lacks from the fallback faces.
  TFont CreateFont(std::string_view name, uint8_t style, double size,
                   uint8_t charset = kDefaultCharset);
  // The face that draws c for a font of this name and style whose own face lacks it: the first
  // face in fontconfig's order for the request whose character set has c. Null when none.
  std::shared_ptr<const TFontFace> Fallback(std::string_view name, uint8_t style, char32_t c);

  static constexpr uint8_t kDefaultCharset = 1;
  // The charset a face is matched for: text of a known symbol face (Symbol, Wingdings) is
  // Unicode by the time it is measured or drawn, so no face need serve the symbol set.
  static uint8_t MatchCharset(std::string_view name, uint8_t charset);

 private:
  struct TCandidate {
    TFaceInfo info;
    std::vector<std::string> families;  // every family name of the face, upper-cased
    std::shared_ptr<const void> chars;  // the face's FcCharSet
  };
  struct TOrder {
    std::vector<TCandidate> faces;     // fontconfig's order for the request
    std::map<char32_t, int> fallback;  // character -> index in faces, -1 none
    std::map<uint8_t, int> byCharset;  // charset -> index of the match
  };

  TFontService();
  std::vector<TFaceInfo> ListFamily(const std::string& family);
  TOrder& Order(std::string_view name, uint8_t style);  // under mutex_
  std::shared_ptr<const TFontFace> LoadLocked(const TFaceInfo& info);

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const TFontFace>> faces_;  // by path and index
  std::map<std::string, std::vector<TFaceInfo>> families_;         // by upper-cased name
  std::map<std::string, TOrder, std::less<>> orders_;              // by upper-cased name, style
  // OpenFace's answers by the name as asked, style and charset: layout and drawing ask for the
  // same few fonts for every run of text.
  std::map<std::tuple<std::string, uint8_t, uint8_t>, std::shared_ptr<const TFontFace>,
           TViewKeyLess>
      opened_;
};
