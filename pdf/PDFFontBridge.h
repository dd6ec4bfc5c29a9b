#pragma once
// Joins the document's font manager to the page canvas: the canvas asks for fonts through
// TPDFCanvasFonts; the manager, owned here, makes them and writes them.
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "PDFCanvasFonts.h"
#include "ViewKeyLess.h"

class TPDFEngine;
class TPDFFonts;
class TPDFFont;
class TPDFManager;

class TPDFFontBridge : public TPDFCanvasFonts {
 public:
  explicit TPDFFontBridge(TPDFEngine* engine);
  ~TPDFFontBridge() override;

  TPDFCanvasFont* GetFont(const std::string& face, int style, bool unicode) override;
  TPDFCanvasFont* GetStandardFont(int index) override;
  TPDFCanvasFont* GetFallbackFont(const std::string& face, int style, char32_t c) override;
  TPDFCanvasFont* GetFaceFont(const std::shared_ptr<const TFontFace>& face) override;
  bool ItalicEmulation() const override;

  TPDFFonts& Fonts() { return *fonts_; }
  TPDFManager& Manager();
  void SetEmulateStandardFont(bool value);
  // Drops the manager's fonts and their wrappers (a new document starts).
  void Clear();

 private:
  TPDFCanvasFont* Wrap(TPDFFont* font);

  std::unique_ptr<TPDFFonts> fonts_;
  std::map<TPDFFont*, std::unique_ptr<TPDFCanvasFont>> wrappers_;
  // The canvas asks again for every run of text; answers are kept by the request.
  struct TAnswer {
    TPDFCanvasFont* Font;
    bool ItalicEmulation;
  };
  // Found without making a key string: the face name is compared as a view.
  std::map<std::tuple<std::string, int, bool>, TAnswer, TViewKeyLess> answers_;
  std::map<std::tuple<std::string, int, char32_t>, TPDFCanvasFont*> fallbacks_;
  bool italicEmulation_ = false;
};
