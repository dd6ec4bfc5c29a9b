#include "RichPicture.h"

#include <png.h>

#include <memory>
#include <string_view>

#include "ByteReader.h"

namespace {

constexpr uint32_t kBiRgb = 0;

// A packed DIB (\dibitmap): BITMAPINFOHEADER, colour table, rows bottom-up unless the height is
// negative. Uncompressed 1, 4, 8, 24 and 32-bit pictures only.
std::optional<TBitmap> ReadPackedDib(std::string_view bytes) {
  TByteReader r(bytes, "picture");
  const uint32_t headerSize = r.U32LE();
  if (headerSize < 40 || headerSize > bytes.size()) return std::nullopt;
  const int32_t width = r.I32LE();
  const int32_t rawHeight = r.I32LE();
  r.U16LE();  // planes
  const uint16_t bits = r.U16LE();
  const uint32_t compression = r.U32LE();
  r.Skip(12);  // image size, resolution
  uint32_t colorsUsed = r.U32LE();
  if (compression != kBiRgb || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN)
    return std::nullopt;
  TPixelFormat format;
  switch (bits) {
    case 1:
      format = TPixelFormat::pf1bit;
      break;
    case 4:
      format = TPixelFormat::pf4bit;
      break;
    case 8:
      format = TPixelFormat::pf8bit;
      break;
    case 24:
      format = TPixelFormat::pf24bit;
      break;
    case 32:
      format = TPixelFormat::pf32bit;
      break;
    default:
      return std::nullopt;
  }
  const bool bottomUp = rawHeight > 0;
  const int32_t height = bottomUp ? rawHeight : -rawHeight;
  const uint32_t maxColors = bits <= 8 ? 1u << bits : 0;
  if (colorsUsed == 0 || colorsUsed > maxColors) colorsUsed = maxColors;
  TBitmap bitmap;
  bitmap.SetSize(width, height, format);  // throws past the cap
  r.Seek(headerSize);
  for (uint32_t i = 0; i < colorsUsed; ++i) {
    const uint8_t b = r.U8(), g = r.U8(), red = r.U8();
    r.U8();
    bitmap.Palette().push_back(RGBColor(red, g, b));
  }
  const size_t stride = bitmap.Stride();
  if (r.Remaining() / stride < size_t(height)) return std::nullopt;  // rows cut off
  for (int32_t row = 0; row < height; ++row) {
    const std::string_view line = r.Bytes(stride);
    uint8_t* out = bitmap.ScanLine(bottomUp ? height - 1 - row : row);
    std::copy(line.begin(), line.end(), out);
  }
  return bitmap;
}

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
