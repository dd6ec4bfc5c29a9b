#pragma once
// A small document around the page canvas for its tests: engine, images, actions, pages and a
// Courier-only font source (every code 600/1000 em wide, so expected widths are easy to work
// out by hand), written into a file that real tools then check.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Graphics.h"
#include "PDFAnnotations.h"
#include "PDFCanvas.h"
#include "PDFEngine.h"
#include "PDFImages.h"
#include "PDFPages.h"
#include "PdfTools.h"
#include "Streams.h"

namespace canvastest {

// The standard Courier font as a canvas font.
class TCourier : public TPDFObject, public TPDFCanvasFont {
 public:
  TCourier(TPDFEngine* e, std::string alias, std::string base)
      : TPDFObject(e), alias_(std::move(alias)), base_(std::move(base)) {}
  const std::string& Alias() const override { return alias_; }
  int ObjectID() override { return GetID(); }
  void SetUsedOnPage() override { used = true; }
  bool IsStandard() const override { return true; }
  int Ascent() override { return 693; }
  int CharWidth(int) override { return 600; }
  void MarkTextUsed(std::string_view text) override { marked += text; }
  int UseChar(char32_t) override { return 0; }
  int UnicodeCharWidth(char32_t) override { return 600; }
  int GlyphWidth(int) override { return 600; }
  void UseGlyph(int) override {}
  void Save() override {
    engine_->StartObj(GetID());
    engine_->SaveToStream("/Type /Font");
    engine_->SaveToStream("/Subtype /Type1");
    engine_->SaveToStream("/BaseFont /" + base_);
    engine_->SaveToStream("/Encoding /WinAnsiEncoding");
    engine_->CloseObj();
  }
  bool used = false;
  std::string marked;

 private:
  std::string alias_, base_;
};

// Every face is Courier; bold and italic pick the matching standard Courier.
class TCourierFonts : public TPDFCanvasFonts {
 public:
  explicit TCourierFonts(TPDFEngine* e) {
    const char* names[][2] = {{"Cour", "Courier"},
                              {"CoBo", "Courier-Bold"},
                              {"CoOb", "Courier-Oblique"},
                              {"CoBO", "Courier-BoldOblique"}};
    for (auto& n : names) fonts.push_back(std::make_unique<TCourier>(e, n[0], n[1]));
  }
  TPDFCanvasFont* GetFont(const std::string&, int style, bool) override {
    lastStyle = style;
    return fonts[size_t(style & 3)].get();
  }
  TPDFCanvasFont* GetStandardFont(int) override { return fonts[0].get(); }
  bool ItalicEmulation() const override { return false; }
  void Save() {
    for (auto& f : fonts)
      if (f->used) f->Save();
  }
  std::vector<std::unique_ptr<TCourier>> fonts;
  int lastStyle = -1;
};

class TTestDoc {
 public:
  explicit TTestDoc(int resolution = 72) {
    engine.Resolution = resolution;
    engine.SetStream(&out);
    engine.SaveHeader(0);
  }

  TPDFPage& AddPage() { return pages.AddPage(); }

  // Ends the document into a file and returns its path.
  std::string Finish(const std::string& path) {
    pages.Save();
    fonts.Save();
    actions.Save();
    const int info = engine.GetNextID();
    engine.StartObj(info);
    engine.SaveToStream("/Producer (canvas test)");
    engine.CloseObj();
    const int root = engine.GetNextID();
    engine.StartObj(root);
    engine.SaveToStream("/Type /Catalog");
    engine.SaveToStream("/Pages " + RefStr(pages.GetID()));
    engine.CloseObj();
    engine.SaveXRefAndTrailer(root, info, std::string(32, '0'), 0);
    engine.Flush();
    out.SaveToFile(path);
    return path;
  }

  TMemoryStream out;
  TPDFEngine engine;
  TCourierFonts fonts{&engine};
  TPDFImages images{&engine};
  TPDFActions actions{&engine};
  TPDFPages pages{&engine, &fonts, &images, &actions};
};

// The lines of a canvas's content, joined with "|" so a test can look for a sequence.
inline std::string Joined(const TPDFCanvas& c) {
  std::string s;
  for (auto& line : c.ContentLines()) s += line + "|";
  return s;
}

// Reads a binary PBM (1 = black), PGM or PPM into a bitmap, header comments allowed. PBM
// becomes 1 bit with the usual palette (index 0 black), PGM an 8-bit gray ramp, PPM 24 bits.
inline TBitmap ReadPNM(const std::string& path) {
  std::string data = ReadFileBytes(path);
  std::istringstream in(data);
  // Header fields, skipping the comment lines some writers (Ghostscript) put between them.
  auto field = [&in](auto& value) {
    while ((in >> std::ws).peek() == '#') in.ignore(1 << 20, '\n');
    in >> value;
  };
  std::string magic;
  int w = 0, h = 0, max = 1;
  field(magic);
  field(w);
  field(h);
  if (magic != "P4") field(max);
  in.get();
  const size_t start = size_t(in.tellg());
  const auto* p = reinterpret_cast<const uint8_t*>(data.data() + start);
  if (magic == "P4") {
    TBitmap b(w, h, TPixelFormat::pf1bit);
    b.Palette() = {RGBColor(0, 0, 0), RGBColor(255, 255, 255)};
    const size_t row = size_t(w + 7) / 8;
    for (int y = 0; y < h; ++y)
      for (size_t i = 0; i < row; ++i) b.ScanLine(y)[i] = uint8_t(~p[size_t(y) * row + i]);
    return b;
  }
  if (magic == "P5") {
    TBitmap b(w, h, TPixelFormat::pf8bit);
    for (int i = 0; i < 256; ++i)
      b.Palette().push_back(RGBColor(uint8_t(i), uint8_t(i), uint8_t(i)));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.ScanLine(y)[x] = p[size_t(y) * size_t(w) + size_t(x)];
    return b;
  }
  TBitmap b(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* q = p + (size_t(y) * size_t(w) + size_t(x)) * 3;
      uint8_t* d = b.ScanLine(y) + size_t(x) * 3;
      d[0] = q[2];
      d[1] = q[1];
      d[2] = q[0];
    }
  return b;
}

// Page n of a file rendered at 72 dpi by one reader (poppler, mupdf or Ghostscript).
inline TBitmap Render(const std::string& reader, const std::string& file, int n,
                      const TTempDir& dir) {
  const std::string out = dir.File(reader + "-" + std::to_string(n) + ".ppm");
  const std::string page = std::to_string(n);
  std::string command;
  if (reader == "pdftoppm")
    command = "pdftoppm -r 72 -f " + page + " -l " + page + " -singlefile " + Quote(file) + " " +
              Quote(out.substr(0, out.size() - 4));
  else if (reader == "mutool")
    command =
        "mutool draw -q -r 72 -c rgb -F pnm -o " + Quote(out) + " " + Quote(file) + " " + page;
  else
    command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -dFirstPage=" + page +
              " -dLastPage=" + page + " -o " + Quote(out) + " " + Quote(file);
  TToolResult r = RunTool(command);
  EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
  return ReadPNM(out);
}

inline std::string Python() {
  return "/usr/bin/python3";
}
inline std::string Pictures() {
  return std::string(ZP_TEST_DIR) + "/pictures.py";
}

}  // namespace canvastest
