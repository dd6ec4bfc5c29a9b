#include "RichPicture.h"

#include <png.h>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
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

namespace {

// A bitmap made smaller to width x height pixels, each the average of the pixels it covers.
TBitmap Shrunk(const TBitmap& source, int width, int height) {
  TBitmap in = source;
  in.SetPixelFormat(TPixelFormat::pf24bit);
  TBitmap out(width, height, TPixelFormat::pf24bit);
  const int sw = in.Width(), sh = in.Height();
  std::vector<uint32_t> sums(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    const int y0 = int(int64_t(y) * sh / height),
              y1 = std::max(y0 + 1, int(int64_t(y + 1) * sh / height));
    std::fill(sums.begin(), sums.end(), 0);
    for (int sy = y0; sy < y1; ++sy) {
      const uint8_t* row = in.ScanLine(sy);
      for (int x = 0; x < width; ++x) {
        const int x0 = int(int64_t(x) * sw / width),
                  x1 = std::max(x0 + 1, int(int64_t(x + 1) * sw / width));
        for (int sx = x0; sx < x1; ++sx)
          for (int c = 0; c < 3; ++c) sums[size_t(x) * 3 + size_t(c)] += row[sx * 3 + c];
      }
    }
    uint8_t* row = out.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const int x0 = int(int64_t(x) * sw / width),
                x1 = std::max(x0 + 1, int(int64_t(x + 1) * sw / width));
      const uint32_t n = uint32_t(x1 - x0) * uint32_t(y1 - y0);
      for (int c = 0; c < 3; ++c)
        row[x * 3 + c] = uint8_t((sums[size_t(x) * 3 + size_t(c)] + n / 2) / n);
    }
  }
  return out;
}

// Pictures decoded (and, for a screen, made as small as the pixels they cover) kept for the
// next drawing: a window repaints a large picture without decoding and scaling it again. Found
// by the picture's bytes and the size wanted, so a changed picture or size is made afresh.
class TPictureCache {
 public:
  struct TKey {
    size_t hash = 0, bytes = 0;
    TPictureFormat format = TPictureFormat::None;
    int width = 0, height = 0;  // 0: as decoded
    bool operator==(const TKey&) const = default;
  };
  using TEntry = std::shared_ptr<const std::optional<TBitmap>>;

  TEntry Get(const TRichObject& object, int width, int height) {
    const TKey key{std::hash<std::string_view>{}(object.picture), object.picture.size(),
                   object.format, width, height};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->first == key) {
          entries_.splice(entries_.begin(), entries_, it);  // the most recent first
          return it->second;
        }
    }
    std::optional<TBitmap> made;
    if (width > 0) {
      const TEntry whole = Get(object, 0, 0);
      if (*whole) made = Shrunk(**whole, width, height);
    } else {
      made = DecodeObjectPicture(object);
    }
    TEntry entry = std::make_shared<const std::optional<TBitmap>>(std::move(made));
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.emplace_front(key, entry);
    // The most recent few, and not more than so many pixels' bytes (the newest always kept).
    size_t bytes = 0, kept = 0;
    for (auto it = entries_.begin(); it != entries_.end(); ++it, ++kept) {
      const std::optional<TBitmap>& b = *it->second;
      bytes += b ? size_t(b->Stride()) * size_t(b->Height()) : 0;
      if (kept > 0 && (kept >= kEntries || bytes > kBytes)) {
        entries_.erase(it, entries_.end());
        break;
      }
    }
    return entry;
  }

 private:
  static constexpr size_t kEntries = 16;
  static constexpr size_t kBytes = size_t(192) << 20;
  std::mutex mutex_;
  std::list<std::pair<TKey, TEntry>> entries_;
};

TPictureCache& Pictures() {
  static TPictureCache cache;
  return cache;
}

// Devices up to this resolution are screens: a picture is drawn there at the pixels it covers.
constexpr int32_t kScreenDpi = 200;

}  // namespace

void DrawObject(TCanvas& canvas, const TRichObject& object, const TRect& rect) {
  if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
  TPictureCache::TEntry picture = Pictures().Get(object, 0, 0);
  if (const std::optional<TBitmap>& whole = *picture) {
    const TRect device = canvas.LPtoDP(rect);
    const int w = device.Right - device.Left, h = device.Bottom - device.Top;
    if (canvas.Device().dpiX <= kScreenDpi && w > 0 && h > 0 &&
        (w < whole->Width() || h < whole->Height()) && w <= whole->Width() && h <= whole->Height())
      picture = Pictures().Get(object, w, h);
    const TBitmap& bitmap = **picture;
    canvas.StretchDIBits(rect, TRect{0, 0, bitmap.Width(), bitmap.Height()}, bitmap);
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
