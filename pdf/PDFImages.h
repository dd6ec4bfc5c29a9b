#pragma once
// Image XObjects and the document's image collection. An image is written as soon as it is
// added; pages and the canvas refer to it afterwards by its index.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Graphics.h"
#include "PDFEngine.h"

// How an added picture is compressed.
enum TPDFImageKind : uint8_t {
  ikFlate = 0,     // 24-bit RGB, deflated
  ikJPEG = 1,      // DCT at the collection's JPEG quality
  ikCCITT31D = 2,  // fax Group 3, one-dimensional
  ikCCITT32D = 3,  // fax Group 3, two-dimensional
  ikCCITT4 = 4,    // fax Group 4
};

class TPDFImages;

class TPDFImage : public TPDFObject {
 public:
  TPDFImage(TPDFEngine* engine, TPDFImages* images);

  // "Not valid image." for anything but a bitmap or a JPEG picture.
  void LoadImage(const TGraphic& graphic, TPDFImageKind kind);
  void Save() override;

  int BitsPerComponent() const { return bitsPerComponent_; }
  bool BlackIs1() const { return blackIs1_; }
  TPDFImageKind Kind() const { return kind_; }
  bool Gray() const { return gray_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Gray and 1-bit images go under /ImageB of a page's /ProcSet, others under /ImageC.
  bool GrayOrMonochrome() const { return gray_ || (bitsPerComponent_ == 1 && !Indexed()); }
  // A 1-bit picture in two colours other than black and white, kept with its palette.
  bool Indexed() const { return bitsPerComponent_ == 1 && !palette_.empty() && !ImageMask; }
  bool ImageMask = false;
  int MaskIndex = -1;
  // The image's soft mask: another image of the collection, 8-bit gray, 255 opaque.
  int SMaskIndex = -1;
  // Loads an 8-bit gray picture of width x height from one byte per pixel, rows top first.
  void LoadGray(int width, int height, const std::vector<uint8_t>& levels);

 private:
  int bitsPerComponent_ = 8;
  bool blackIs1_ = false;
  std::string palette_;  // RGB bytes of palette entries 0 and 1 for an indexed 1-bit picture
  TPDFImageKind kind_ = ikFlate;
  std::string data_;
  bool gray_ = false;
  bool cmyk_ = false;
  bool adobeInverted_ = false;
  int height_ = 0;
  int width_ = 0;
  bool loaded_ = false;
  TPDFImages* images_;
};

class TPDFImages : public TPDFManager {
 public:
  explicit TPDFImages(TPDFEngine* engine) : TPDFManager(engine) {}

  // Adds, writes and keeps a picture; returns its index. Kinds 2-4 need a 1-bit bitmap
  // ("CCITT compression work only for bitmap", "Cannot compress not monochrome image via CCITT").
  int AddImage(const TGraphic& graphic, TPDFImageKind kind);
  // The same with a soft mask: one alpha byte per pixel, rows top first, 0 transparent.
  int AddImage(const TGraphic& graphic, TPDFImageKind kind, const std::vector<uint8_t>& alpha);
  TPDFImage& Image(int index);

  void Clear() override { images_.clear(); }
  int GetCount() override { return int(images_.size()); }
  // Images are written when added.
  void Save() override {}

  int JPEGQuality = 80;

 private:
  int AddImage(const TGraphic& graphic, TPDFImageKind kind, int sMask);
  std::vector<std::unique_ptr<TPDFImage>> images_;
};
