#include "RichPicture.h"

#include <png.h>

#include <memory>
#include <string_view>

#include "ByteReader.h"
#include "MetafileDraw.h"

namespace {

// A PNG through libpng's memory reader, as 24-bit colour on white where it is transparent.
std::optional<TBitmap> ReadPng(std::string_view bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  // Frees libpng's reader whatever happens below.
  std::unique_ptr<png_image, void (*)(png_image*)> guard(&image, png_image_free);
  image.format = PNG_FORMAT_BGR;
  if (image.width == 0 || image.height == 0 ||
      int64_t(image.width) * image.height * 3 > kMaxPictureBytes)
    return std::nullopt;
  TBitmap bitmap;
  bitmap.SetSize(int(image.width), int(image.height), TPixelFormat::pf24bit);
  const png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, bitmap.ScanLine(0), png_int_32(bitmap.Stride()),
                             nullptr))
    return std::nullopt;
  return bitmap;
}

}  // namespace

std::optional<TBitmap> DecodeObjectPicture(const TRichObject& object) {
  try {
    switch (object.format) {
      case TPictureFormat::Dib:
        return ReadPackedDib(object.picture);
      case TPictureFormat::Png:
        return ReadPng(object.picture);
      case TPictureFormat::Jpeg: {
        TJPEGImage jpeg;
        jpeg.LoadFromBytes(object.picture);
        return jpeg.Decode();
      }
      default:
        return std::nullopt;
    }
  } catch (const Exception&) {
    return std::nullopt;  // bad picture bytes: the frame stands in
  }
}

void DrawObject(TCanvas& canvas, const TRichObject& object, const TRect& rect) {
  if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
  if (const std::optional<TBitmap> bitmap = DecodeObjectPicture(object)) {
    canvas.StretchDIBits(rect, TRect{0, 0, bitmap->Width(), bitmap->Height()}, *bitmap);
    return;
  }
  if ((object.format == TPictureFormat::Wmf || object.format == TPictureFormat::Emf) &&
      DrawMetafileBytes(canvas, object.picture, canvas.LPtoDP(rect)))
    return;
  TLogPen pen;
  pen.color = RGBColor(128, 128, 128);
  TLogBrush brush;
  brush.style = BS_NULL;
  const TLogPen oldPen = canvas.State().pen;
  const TLogBrush oldBrush = canvas.State().brush;
  canvas.SetPen(pen);
  canvas.SetBrush(brush);
  canvas.Rectangle(rect);
  canvas.SetPen(oldPen);
  canvas.SetBrush(oldBrush);
}
