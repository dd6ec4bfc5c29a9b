/*
 * Turns picture bytes into pixel bitmaps and reads picture headers: bitmap storage with padded
 * rows and palettes, JPEG through libjpeg into BGR or gray rows, placeable or enhanced metafile
 * headers into a frame and a 96-dpi size, and device-independent bitmaps (plain, run-length or
 * channel-masked) into a TBitmap. Each loader checks the picture's size against kMaxPictureBytes
 * before it keeps bytes or allocates rows. A JPEG load reads only the header and keeps the bytes;
 * Decode runs the full decode later. ReadDib and ReadPackedDib share one reader and differ only in
 * where the rows are read from.
 */
#include "Graphics.h"

#include <jpeglib.h>

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "ByteReader.h"

// Bits one stored pixel takes; a format value outside the listed cases gives 24.
int BitsPerPixel(TPixelFormat f) {
  switch (f) {
    case TPixelFormat::pf1bit:
      return 1;
    case TPixelFormat::pf4bit:
      return 4;
    case TPixelFormat::pf8bit:
      return 8;
    case TPixelFormat::pf16bit:
      return 16;
    case TPixelFormat::pf24bit:
      return 24;
    case TPixelFormat::pf32bit:
      return 32;
  }
  return 24;
}

// Scales the masked bits to 0..255: mask 0x03E0 shifts by 5 and has max 31, so field 31 gives 255
// and field 16 gives 16*255/31 = 131. A zero mask gives 0.
uint8_t DibMaskChannel(uint32_t value, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const uint64_t max = mask >> shift;
  return uint8_t(uint64_t((value & mask) >> shift) * 255 / max);
}

// a*b/c rounded half away from zero, with the product in 64 bits so it cannot overflow;
// MulDiv(7,1,2) is (7+1)/2 = 4 and MulDiv(-7,1,2) is -4. A zero divisor gives -1.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  int64_t p = int64_t(a) * b;
  bool negative = (p < 0) != (c < 0);
  uint64_t ap = uint64_t(p < 0 ? -p : p), ac = uint64_t(c < 0 ? -int64_t(c) : int64_t(c));
  int64_t q = int64_t((ap + ac / 2) / ac);
  return int32_t(negative ? -q : q);
}

// --- bitmap ---

void TBitmap::SetSize(int width, int height, TPixelFormat format) {
  if (width < 0 || height < 0) throw EInvalidGraphic("Bitmap: negative size");
  // Rows are padded to whole 32-bit words: 10 pixels at 4 bits is 40 bits, rounded up to 64 bits,
  // so 8 bytes.
  size_t stride = ((size_t(width) * size_t(BitsPerPixel(format)) + 31) / 32) * 4;
  // Comparing against the cap divided by height avoids overflowing stride*height; a height of 0
  // skips the check.
  if (height > 0 && stride > size_t(kMaxPictureBytes) / size_t(height))
    throw EInvalidGraphic("Bitmap: " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels is too large");
  width_ = width;
  height_ = height;
  format_ = format;
  stride_ = stride;
  // Every pixel is reset to zero; earlier contents are dropped.
  pixels_.assign(stride * size_t(height), 0);
  // Indexed formats keep the palette, trimmed to 2^bits entries; true-colour formats drop it.
  int bits = BitsPerPixel(format);
  if (bits > 8)
    palette_.clear();
  else if (palette_.size() > (size_t(1) << bits))
    palette_.resize(size_t(1) << bits);
}

TColor TBitmap::Pixel(int x, int y) const {
  const uint8_t* row = ScanLine(y);
  // An index past the palette reads as colour 0.
  auto pal = [&](unsigned i) { return i < palette_.size() ? palette_[i] : TColor(0); };
  switch (format_) {
    case TPixelFormat::pf1bit:
      // Bit 7 of each byte is the leftmost pixel.
      return pal((row[x / 8] >> (7 - x % 8)) & 1);
    case TPixelFormat::pf4bit:
      // The high nibble holds the even-numbered pixel.
      return pal((row[x / 2] >> (x % 2 ? 0 : 4)) & 15);
    case TPixelFormat::pf8bit:
      return pal(row[x]);
    case TPixelFormat::pf16bit: {
      unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      // Little-endian 5-6-5; each channel widens by repeating its top bits, so red 31 gives 248|7
      // = 255 and red 16 gives 128|4 = 132.
      unsigned r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
      return RGBColor(uint8_t((r << 3) | (r >> 2)), uint8_t((g << 2) | (g >> 4)),
                      uint8_t((b << 3) | (b >> 2)));
    }
    case TPixelFormat::pf24bit:
      // Stored order is blue, green, red; the 32-bit format ignores the fourth byte.
      return RGBColor(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    case TPixelFormat::pf32bit:
      return RGBColor(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
  }
  return 0;
}

// Converts only 1 or 4 bits to 8 (indices copied, palette kept) or any format to 24 (through
// Pixel); anything else throws. The result is built aside and moved in, so a throw leaves this
// bitmap unchanged.
void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == format_) return;
  TBitmap out;
  // The palette is copied before SetSize so that SetSize trims it for the target, or clears it for
  // 24 bits.
  out.palette_ = palette_;
  out.SetSize(width_, height_, format);
  out.Transparent = Transparent;
  out.TransparentColor = TransparentColor;
  bool fromIndexed = BitsPerPixel(format_) < 8;
  if (format == TPixelFormat::pf8bit && fromIndexed) {
    for (int y = 0; y < height_; ++y) {
      const uint8_t* src = ScanLine(y);
      uint8_t* dst = out.ScanLine(y);
      for (int x = 0; x < width_; ++x)
        dst[x] = format_ == TPixelFormat::pf1bit ? (src[x / 8] >> (7 - x % 8)) & 1
                                                 : (src[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    }
  } else if (format == TPixelFormat::pf24bit) {
    for (int y = 0; y < height_; ++y) {
      uint8_t* dst = out.ScanLine(y);
      for (int x = 0; x < width_; ++x) {
        TColor c = Pixel(x, y);
        dst[3 * x] = ColorBlue(c);
        dst[3 * x + 1] = ColorGreen(c);
        dst[3 * x + 2] = ColorRed(c);
      }
    }
  } else {
    throw EInvalidGraphic("Bitmap: cannot convert " + std::to_string(BitsPerPixel(format_)) +
                          " to " + std::to_string(BitsPerPixel(format)) + " bits per pixel");
  }
  *this = std::move(out);
}

// --- JPEG ---
// libjpeg reports errors through error_exit, which must not return: it longjmps back to the
// call below. The functions holding a setjmp keep no object with a destructor in their frame.

namespace {

// mgr comes first so the error pointer libjpeg holds can be cast back to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  // The message is formatted before the jump so the caller can report it.
  cinfo->err->format_message(cinfo, err->message);
  longjmp(err->jump, 1);
}

// libjpeg warnings are dropped.
void JpegNoOutput(j_common_ptr) {}

struct JpegInfo {
  int width = 0, height = 0, components = 0;
};

// Reads the header only. Returns false with the message filled on failure.
bool ReadJpegHeader(const std::string* bytes, JpegInfo* info, JpegError* err) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&err->mgr);
  err->mgr.error_exit = JpegErrorExit;
  err->mgr.output_message = JpegNoOutput;
  // setjmp returns nonzero when JpegErrorExit jumps back; destroying cinfo there releases
  // libjpeg's memory.
  if (setjmp(err->jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes->data()),
               static_cast<unsigned long>(bytes->size()));
  // TRUE makes a stream holding only tables an error.
  jpeg_read_header(&cinfo, TRUE);
  info->width = int(cinfo.image_width);
  info->height = int(cinfo.image_height);
  info->components = cinfo.num_components;
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// Decodes into rows that the caller allocated: stride bytes each, height rows, in BGR or gray.
bool DecodeJpeg(const std::string* bytes, bool gray, uint8_t* pixels, size_t stride, int width,
                int height, JpegError* err) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&err->mgr);
  err->mgr.error_exit = JpegErrorExit;
  err->mgr.output_message = JpegNoOutput;
  if (setjmp(err->jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes->data()),
               static_cast<unsigned long>(bytes->size()));
  jpeg_read_header(&cinfo, TRUE);
  // Extended BGR output matches the blue, green, red byte order that the 24-bit format stores.
  cinfo.out_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  // The caller's rows were sized from the header, so any other output size would write outside
  // them.
  if (int(cinfo.output_width) != width || int(cinfo.output_height) != height ||
      cinfo.output_components != (gray ? 1 : 3)) {
    std::snprintf(err->message, sizeof err->message, "decoded size differs from the header");
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    // Rows go top row first at scanline*stride from the first row's address.
    JSAMPROW row = pixels + size_t(cinfo.output_scanline) * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

void TJPEGImage::LoadFromBytes(std::string bytes) {
  JpegInfo info;
  JpegError err{};
  if (!ReadJpegHeader(&bytes, &info, &err))
    throw EInvalidGraphic(std::string("JPEG: ") + err.message);
  // The 64-bit product avoids overflow; 3 bytes a pixel is the 24-bit decode's size.
  if (info.width <= 0 || info.height <= 0 ||
      int64_t(info.width) * info.height * 3 > kMaxPictureBytes)
    throw EInvalidGraphic("JPEG: " + std::to_string(info.width) + " x " +
                          std::to_string(info.height) + " pixels is too large");
  // Only after every check passes do the bytes and sizes replace the old image.
  bytes_ = std::move(bytes);
  width_ = info.width;
  height_ = info.height;
  components_ = info.components;
}

TBitmap TJPEGImage::Decode() const {
  if (bytes_.empty()) throw EInvalidGraphic("JPEG: empty image");
  // Grayscale is read at decode time: it gives 8-bit rows with a 256-step gray palette, else
  // 24-bit BGR.
  TBitmap bmp(width_, height_, Grayscale ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
  if (Grayscale) {
    bmp.Palette().resize(256);
    for (unsigned i = 0; i < 256; ++i)
      bmp.Palette()[i] = RGBColor(uint8_t(i), uint8_t(i), uint8_t(i));
  }
  JpegError err{};
  // The decoder writes every row from ScanLine(0) in Stride steps, so this relies on the rows
  // lying in one buffer, top row first.
  if (!DecodeJpeg(&bytes_, Grayscale, bmp.ScanLine(0), bmp.Stride(), width_, height_, &err))
    throw EInvalidGraphic(std::string("JPEG: ") + err.message);
  return bmp;
}

// --- metafiles ---

namespace {
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
}  // namespace

void TMetafile::LoadFromBytes(std::string bytes) {
  TByteReader r(bytes, "metafile");
  TRect frame;
  bool enhanced;
  try {
    // A separate reader peeks at the first word without moving r.
    if (bytes.size() >= 4 && TByteReader(bytes).U32LE() == kPlaceableKey) {
      // Placeable header: key, handle, box (4 x 16-bit), units per inch, reserved, checksum;
      // then the metafile header, whose type must be 1 or 2 and whose size is 9 words.
      r.Skip(6);
      int16_t left = r.I16LE(), top = r.I16LE(), right = r.I16LE(), bottom = r.I16LE();
      uint16_t inch = r.U16LE();
      // Skips the reserved word (4 bytes) and the checksum (2).
      r.Skip(6);
      uint16_t type = r.U16LE(), headerWords = r.U16LE();
      if ((type != 1 && type != 2) || headerWords != 9)
        throw EInvalidGraphic("metafile: not a Windows metafile after the placeable header");
      if (inch == 0) throw EInvalidGraphic("metafile: placeable header gives 0 units per inch");
      // Box units become hundredths of a millimetre: a box 1440 units wide at 1440 units per inch
      // gives 2540.
      int32_t w = MulDiv(int32_t(right) - left, 2540, inch);
      int32_t h = MulDiv(int32_t(bottom) - top, 2540, inch);
      if (w <= 0 || h <= 0) throw EInvalidGraphic("metafile: empty placeable box");
      // The frame is inclusive, so it ends at w - 1.
      frame = {0, 0, w - 1, h - 1};
      enhanced = false;
    } else {
      // EMR_HEADER: type 1, size, bounds, frame, signature " EMF", version, total bytes.
      uint32_t type = r.U32LE(), size = r.U32LE();
      // Skips the 16-byte bounds rectangle.
      r.Skip(16);
      frame.Left = r.I32LE();
      frame.Top = r.I32LE();
      frame.Right = r.I32LE();
      frame.Bottom = r.I32LE();
      uint32_t signature = r.U32LE();
      if (type != 1 || signature != kEmfSignature || size < 88 || size > bytes.size())
        throw EInvalidGraphic("metafile: neither an enhanced metafile nor a placeable one");
      enhanced = true;
    }
  } catch (const EReadError& e) {
    throw EInvalidGraphic(std::string("metafile: header is cut short: ") + e.what());
  }
  // Inclusive bounds, hence the +1; 64 bits keep an extreme frame from overflowing.
  int64_t w = int64_t(frame.Right) - frame.Left + 1, h = int64_t(frame.Bottom) - frame.Top + 1;
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX)
    throw EInvalidGraphic("metafile: empty or inverted frame");
  bytes_ = std::move(bytes);
  enhanced_ = enhanced;
  frame_ = frame;
  // Hundredths of a millimetre to 96-dpi pixels: 2540 gives 96.
  width_ = MulDiv(int32_t(w), 96, 2540);
  height_ = MulDiv(int32_t(h), 96, 2540);
}

namespace {

// Decodes run-length encoded rows (8 or 4 bits a pixel) into an 8-bit bitmap, top row first.
// Pixels that the runs skip (end of line, deltas, an early end) keep index 0. A run past the
// bitmap's edge is cut off there; a stream cut short ends the picture where it is.
void DecodeRle(TByteReader& bits, TBitmap& bitmap, int bitsPerPixel, bool bottomUp) {
  const int width = bitmap.Width(), rows = bitmap.Height();
  int x = 0, y = 0;  // y counts rows in stored order
  // x advances even past the edge, so a clipped run still leaves the column count right.
  auto put = [&](uint8_t index) {
    if (x < width && y < rows) bitmap.ScanLine(bottomUp ? rows - 1 - y : y)[x] = index;
    ++x;
  };
  auto nibble = [&](uint8_t byte, int i) {
    // In four bits, even i takes the high nibble.
    return bitsPerPixel == 8 ? byte : uint8_t(i % 2 ? byte & 0x0F : byte >> 4);
  };
  while (bits.Remaining() >= 2 && y < rows) {
    const uint8_t count = bits.U8(), value = bits.U8();
    if (count > 0) {  // a run of one value (two alternating nibbles in four bits)
      // The run stops at the right edge.
      for (int i = 0; i < count && x < width; ++i) put(nibble(value, i));
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta
      if (bits.Remaining() < 2) break;
      x += bits.U8();
      y += bits.U8();
    } else {  // literal pixels, padded to a 16-bit boundary
      // Literal pixels: in four bits 5 pixels take 3 bytes, padded to 4.
      const size_t bytes = bitsPerPixel == 8 ? value : (size_t(value) + 1) / 2;
      const size_t padded = (bytes + 1) & ~size_t(1);
      if (bits.Remaining() < padded) break;
      const std::string_view literal = bits.Bytes(padded);
      for (int i = 0; i < value; ++i)
        put(nibble(uint8_t(literal[bitsPerPixel == 8 ? size_t(i) : size_t(i) / 2]), i));
    }
  }
}

// Reads the rows from bits, or from info right after the colour table when bits is null.
std::optional<TBitmap> ReadDibFrom(std::string_view infoBytes, const std::string_view* bitsBytes,
                                   bool* bottomUpOut) {
  TByteReader info(infoBytes, "bitmap");
  const uint32_t headerSize = info.U32LE();
  // The header must be at least the 40-byte BITMAPINFOHEADER and fit in the given bytes.
  if (headerSize < 40 || headerSize > infoBytes.size())
    info.Fail("BITMAPINFOHEADER size out of range");
  const int32_t width = info.I32LE();
  const int32_t height = info.I32LE();
  const uint16_t planes = info.U16LE();
  const uint16_t bpp = info.U16LE();
  const uint32_t compression = info.U32LE();
  info.Skip(12);  // image size, resolution
  const uint32_t used = info.U32LE();
  // A negative height means top-down rows; INT32_MIN is refused because negating it overflows.
  if (width <= 0 || height == 0 || height == INT32_MIN || planes != 1)
    info.Fail("bitmap size " + std::to_string(width) + "x" + std::to_string(height));
  constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3;
  const bool rle = (compression == kBiRle8 && bpp == 8) || (compression == kBiRle4 && bpp == 4);
  const bool masked = compression == kBiBitfields && (bpp == 16 || bpp == 32);
  // Other compressions give no bitmap rather than an error.
  if (compression != kBiRgb && !rle && !masked) return std::nullopt;
  if (rle && height < 0) info.Fail("run-length encoded bitmap stored top-down");
  TPixelFormat format;
  switch (bpp) {
    case 1:
      format = TPixelFormat::pf1bit;
      break;
    case 4:
      format = TPixelFormat::pf4bit;
      break;
    case 8:
      format = TPixelFormat::pf8bit;
      break;
    case 16:  // 5-5-5 or channel masks: read into 24 bits
      format = TPixelFormat::pf24bit;
      break;
    case 24:
      format = TPixelFormat::pf24bit;
      break;
    case 32:
      format = masked ? TPixelFormat::pf24bit : TPixelFormat::pf32bit;
      break;
    default:
      return std::nullopt;
  }
  const bool bottomUp = height > 0;
  if (bottomUpOut) *bottomUpOut = bottomUp;
  const int32_t rows = bottomUp ? height : -height;
  // Run-length data always decodes to 8 bits, since 4-bit indices fit too.
  TBitmap bitmap(width, rows, rle ? TPixelFormat::pf8bit : format);  // throws past the cap
  // Channel masks: inside a larger header, else the three words after it. 16 bits without
  // them are 5-5-5.
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (masked) {
    // The masks sit at offset 40 whether inside a larger header or right after a 40-byte one.
    TByteReader m = info.At(40, 12);
    for (uint32_t& mask : masks) mask = m.U32LE();
  }
  // The colour table follows the header, or the masks after a 40-byte header.
  info.Seek(headerSize == 40 && masked ? 52 : headerSize);
  if (bpp <= 8) {
    // A count of 0 means the full table of 2^bpp entries; larger counts are clamped to it.
    uint32_t colours = used ? used : (1u << bpp);
    if (colours > (1u << bpp)) colours = 1u << bpp;
    if (uint64_t(colours) * 4 > info.Remaining()) info.Fail("colour table past the header");
    for (uint32_t i = 0; i < colours; ++i) {
      const uint8_t b = info.U8(), g = info.U8(), r = info.U8();
      info.Skip(1);
      bitmap.Palette().push_back(RGBColor(r, g, b));
    }
  } else if (!bitsBytes && used > 0) {
    // A true-colour packed DIB may still carry a colour table before its rows.
    if (uint64_t(used) * 4 > info.Remaining()) info.Fail("colour table past the header");
    info.Skip(size_t(used) * 4);
  }
  // For a packed DIB the rows continue from where the header reader stopped.
  TByteReader bits = bitsBytes ? TByteReader(*bitsBytes, "bitmap bits") : info;
  if (rle) {
    DecodeRle(bits, bitmap, bpp, bottomUp);
    return bitmap;
  }
  // Three 24-bit pixels are 72 bits, rounded up to 96, so 12 bytes.
  const size_t stride = (size_t(width) * bpp + 31) / 32 * 4;  // of the stored rows
  // Dividing instead of multiplying keeps stride*rows from overflowing.
  if (bits.Remaining() / stride < size_t(rows)) bits.Fail("bitmap bits shorter than its rows");
  for (int32_t row = 0; row < rows; ++row) {
    const std::string_view line = bits.Bytes(stride);
    uint8_t* out = bitmap.ScanLine(bottomUp ? rows - 1 - row : row);
    // Formats other than 16 bits and masked 32 bits match TBitmap's row layout and are copied as
    // stored.
    if (bpp != 16 && !masked) {
      std::copy(line.begin(), line.end(), out);
      continue;
    }
    TByteReader pixels(line, "bitmap row");
    for (int32_t x = 0; x < width; ++x, out += 3) {
      // Unmasked 16-bit pixels use the default 5-5-5 masks, red being 0x7C00.
      const uint32_t v = bpp == 16 ? pixels.U16LE() : pixels.U32LE();
      // The output is blue, green, red, as the 24-bit format stores.
      out[0] = DibMaskChannel(v, masks[2]);
      out[1] = DibMaskChannel(v, masks[1]);
      out[2] = DibMaskChannel(v, masks[0]);
    }
  }
  return bitmap;
}

}  // namespace

// The header and colour table come from info and the rows from bits.
std::optional<TBitmap> ReadDib(std::string_view info, std::string_view bits, bool* bottomUp) {
  return ReadDibFrom(info, &bits, bottomUp);
}

// Header, colour table and rows are read from one block, in that order.
std::optional<TBitmap> ReadPackedDib(std::string_view dib, bool* bottomUp) {
  return ReadDibFrom(dib, nullptr, bottomUp);
}
