#include "PDFImages.h"

#include "CCITTCompression.h"
#include "Exception.h"
#include "JPEGCodec.h"
#include "PDFMisc.h"
#include "ZLib.h"

namespace {

int Luminance(TColor c) {
  return ColorRed(c) * 299 + ColorGreen(c) * 587 + ColorBlue(c) * 114;
}

// A palette entry as the bitmap draws it: missing entries are black.
TColor Entry(const TBitmap& b, size_t i) {
  return i < b.Palette().size() ? b.Palette()[i] : 0;
}

}  // namespace

TPDFImage::TPDFImage(TPDFEngine* engine, TPDFImages* images)
    : TPDFObject(engine), images_(images) {}

void TPDFImage::LoadImage(const TGraphic& graphic, TPDFImageKind kind) {
  const auto* bitmap = dynamic_cast<const TBitmap*>(&graphic);
  const auto* jpeg = dynamic_cast<const TJPEGImage*>(&graphic);
  if (!bitmap && !jpeg) throw Exception("Not valid image.");
  if (kind > ikCCITT4) throw Exception("Not valid image kind.");

  // The coder writes the bitmap's 0 bits as black. Whether the decoder must then read black
  // as 1 depends on which palette entry is the darker one; deciding it from the palette rather
  // than from the first pixel keeps pictures with non-black dark entries right.
  blackIs1_ = false;
  palette_.clear();
  if (bitmap && bitmap->PixelFormat() == TPixelFormat::pf1bit && kind != ikJPEG) {
    const TColor e0 = Entry(*bitmap, 0) & 0xFFFFFF, e1 = Entry(*bitmap, 1) & 0xFFFFFF;
    if ((e0 == 0 && e1 == 0xFFFFFF) || (e0 == 0xFFFFFF && e1 == 0)) {
      blackIs1_ = Luminance(e0) > Luminance(e1);
    } else {
      // Any other two colours: the decoded bit is the palette index (black as 0), looked up
      // in the image's own two-entry palette.
      for (TColor c : {e0, e1})
        for (int channel : {ColorRed(c), ColorGreen(c), ColorBlue(c)}) palette_ += char(channel);
    }
  }

  width_ = graphic.Width();
  height_ = graphic.Height();
  kind_ = kind;
  data_.clear();
  gray_ = cmyk_ = adobeInverted_ = false;
  switch (kind) {
    case ikFlate: {
      if (jpeg) {
        // No conversion to RGB exists for CMYK data: its samples go in as they are, in their
        // own colour space, as the DCT form would show them.
        const TJPEGInfo info = ReadJPEGInfo(jpeg->Bytes());
        if (info.Components == 4) {
          data_ = ZCompress(DecodeJPEGCMYK(jpeg->Bytes()));
          cmyk_ = true;
          adobeInverted_ = info.AdobeInverted;
          bitsPerComponent_ = 8;
          break;
        }
      }
      TBitmap decoded = jpeg ? jpeg->Decode() : TBitmap();
      const TBitmap& source = jpeg ? decoded : *bitmap;
      std::string samples(size_t(width_) * size_t(height_) * 3, '\0');
      char* at = samples.data();
      for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
          const TColor c = source.Pixel(x, y);
          *at++ = char(ColorRed(c));
          *at++ = char(ColorGreen(c));
          *at++ = char(ColorBlue(c));
        }
      }
      data_ = ZCompress(samples);
      bitsPerComponent_ = 8;
      break;
    }
    case ikJPEG: {
      // A JPEG picture goes in as it is; a bitmap is encoded at the document's quality.
      data_ = jpeg ? jpeg->Bytes() : EncodeJPEG(*bitmap, images_ ? images_->JPEGQuality : 80);
      const TJPEGInfo info = ReadJPEGInfo(data_);
      gray_ = info.Components == 1;
      cmyk_ = info.Components == 4;
      adobeInverted_ = info.AdobeInverted;
      bitsPerComponent_ = 8;
      break;
    }
    default: {
      if (!bitmap) throw Exception("CCITT compression work only for bitmap");
      TMemoryStream out;
      TCCITTCompression coder;
      coder.SetOutput(&out);
      coder.SetMode(TCCITTCompression::TMode(kind - ikCCITT31D));
      coder.Compress(*bitmap);
      data_ = std::move(out.Data());
      bitsPerComponent_ = 1;
      break;
    }
  }
  loaded_ = true;
}

void TPDFImage::Save() {
  if (!loaded_) throw Exception("Image not loaded");
  TPDFEngine& e = *engine_;
  e.StartObj(GetID());
  e.SaveToStream("/Type /XObject");
  e.SaveToStream("/Subtype /Image");
  if (Indexed())
    e.SaveToStream("/ColorSpace [/Indexed /DeviceRGB 1 " + CryptHexString(palette_) + "]");
  else if (bitsPerComponent_ == 1 || gray_)
    e.SaveToStream("/ColorSpace /DeviceGray");
  else if (cmyk_)
    e.SaveToStream("/ColorSpace /DeviceCMYK");
  else
    e.SaveToStream("/ColorSpace /DeviceRGB");
  if (adobeInverted_) e.SaveToStream("/Decode [1 0 1 0 1 0 1 0]");
  e.SaveToStream("/BitsPerComponent " + IStr(bitsPerComponent_));
  e.SaveToStream("/Width " + IStr(width_));
  e.SaveToStream("/Height " + IStr(height_));
  if (ImageMask) e.SaveToStream("/ImageMask true");
  if (MaskIndex >= 0 && images_ && MaskIndex < images_->GetCount())
    e.SaveToStream("/Mask " + RefStr(images_->Image(MaskIndex).GetID()));
  if (SMaskIndex >= 0 && images_ && SMaskIndex < images_->GetCount())
    e.SaveToStream("/SMask " + RefStr(images_->Image(SMaskIndex).GetID()));
  switch (kind_) {
    case ikFlate:
      e.SaveToStream("/Filter /FlateDecode");
      break;
    case ikJPEG:
      e.SaveToStream("/Filter /DCTDecode");
      break;
    default:
      e.SaveToStream("/Filter [/CCITTFaxDecode]");
      break;
  }
  if (kind_ >= ikCCITT31D) {
    static const char* const kK[] = {"0", "1", "-1"};
    e.SaveToStream(std::string("/DecodeParms [<</K ") + kK[kind_ - ikCCITT31D] + " /Columns " +
                   IStr(width_) + " /Rows " + IStr(height_) + (blackIs1_ ? " /BlackIs1 true" : "") +
                   ">>]");
  }
  e.SaveStreamData(GetID(), data_, false);
  data_.clear();
  data_.shrink_to_fit();
}

void TPDFImage::LoadGray(int width, int height, const std::vector<uint8_t>& levels) {
  if (width <= 0 || height <= 0 || levels.size() != size_t(width) * size_t(height))
    throw Exception("Not valid image.");
  width_ = width;
  height_ = height;
  kind_ = ikFlate;
  gray_ = true;
  cmyk_ = adobeInverted_ = blackIs1_ = false;
  palette_.clear();
  bitsPerComponent_ = 8;
  data_ = ZCompress(std::string_view(reinterpret_cast<const char*>(levels.data()), levels.size()));
  loaded_ = true;
}

int TPDFImages::AddImage(const TGraphic& graphic, TPDFImageKind kind,
                         const std::vector<uint8_t>& alpha) {
  auto mask = std::make_unique<TPDFImage>(engine_, this);
  mask->LoadGray(graphic.Width(), graphic.Height(), alpha);
  mask->Save();
  images_.push_back(std::move(mask));
  const int maskIndex = int(images_.size()) - 1;
  // A soft mask needs a colour image under it: CCITT pictures go in as Flate then.
  const int index = AddImage(graphic, kind >= ikCCITT31D ? ikFlate : kind, maskIndex);
  return index;
}

int TPDFImages::AddImage(const TGraphic& graphic, TPDFImageKind kind) {
  return AddImage(graphic, kind, -1);
}

int TPDFImages::AddImage(const TGraphic& graphic, TPDFImageKind kind, int sMask) {
  if (kind >= ikCCITT31D) {
    const auto* bitmap = dynamic_cast<const TBitmap*>(&graphic);
    if (!bitmap) throw Exception("CCITT compression work only for bitmap");
    if (bitmap->PixelFormat() != TPixelFormat::pf1bit)
      throw Exception("Cannot compress not monochrome image via CCITT");
  }
  // PDF has no image without pixels; a viewer would reject the whole page.
  if (graphic.Width() <= 0 || graphic.Height() <= 0) throw Exception("Not valid image.");
  auto image = std::make_unique<TPDFImage>(engine_, this);
  image->LoadImage(graphic, kind);
  image->ImageMask = false;
  image->SMaskIndex = sMask;
  image->Save();
  images_.push_back(std::move(image));
  return int(images_.size()) - 1;
}

TPDFImage& TPDFImages::Image(int index) {
  if (index < 0 || size_t(index) >= images_.size()) throw Exception("Out of range");
  return *images_[size_t(index)];
}
