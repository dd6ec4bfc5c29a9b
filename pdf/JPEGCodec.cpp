/*
 * Wraps libjpeg for three jobs on in-memory data: reading a picture's size and component count,
 * decoding four-component pictures to CMYK samples, and encoding a bitmap as an RGB JPEG. Both
 * decoding jobs share Decompress, which sets up the decompressor and passes it to a plain function
 * with a void context. A libjpeg error longjmps back to a setjmp there or in Encode and returns as
 * false plus a message; the public functions then throw EInvalidGraphic.
 */
#include "JPEGCodec.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Exception.h"

namespace {

// libjpeg reports fatal errors through error_exit, which must not return: jump back to the
// caller's setjmp with the message kept, and throw from plain C++ code there.
struct TErrorManager {
  // pub must stay the first member, because ErrorExit casts the library's error manager pointer
  // back to the whole struct.
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void ErrorExit(j_common_ptr info) {
  auto* err = reinterpret_cast<TErrorManager*>(info->err);
  (*info->err->format_message)(info, err->message);
  longjmp(err->jump, 1);
}

// Replaces libjpeg's default message output, which prints warnings to stderr.
void SilentOutput(j_common_ptr) {}

struct THeader {
  int width = 0;
  int height = 0;
  int components = 0;
  bool adobeInverted = false;
};

// Runs body over a decompressor that has read the header of data. Returns false with the
// message filled when libjpeg fails, in the header or in body: a failure jumps back here, so
// neither this frame nor body may hold an object with a destructor.
using TDecodeBody = bool (*)(jpeg_decompress_struct& info, void* context, char* message);
bool Decompress(std::string_view data, TDecodeBody body, void* context, char* message) {
  jpeg_decompress_struct info;
  TErrorManager err;
  info.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = SilentOutput;
  // setjmp returns nonzero only when ErrorExit jumps back; the message is copied out before the
  // struct is destroyed.
  if (setjmp(err.jump)) {
    snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  // The decompressor reads data in place, so data must stay alive until Decompress returns.
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  jpeg_read_header(&info, TRUE);
  const bool ok = body(info, context, message);
  jpeg_destroy_decompress(&info);
  return ok;
}

bool ReadHeader(jpeg_decompress_struct& info, void* context, char*) {
  auto& header = *static_cast<THeader*>(context);
  header.width = int(info.image_width);
  header.height = int(info.image_height);
  header.components = info.num_components;
  // Set only for four-component pictures that carry an Adobe marker.
  header.adobeInverted = info.saw_Adobe_marker && info.num_components == 4;
  return true;
}

// Four-component data as CMYK samples, into a buffer of width x height x 4 bytes.
struct TFourTarget {
  uint8_t* out;
  int width, height;
};
bool DecodeFour(jpeg_decompress_struct& info, void* context, char* message) {
  const auto& target = *static_cast<TFourTarget*>(context);
  // The output colour space must be chosen before jpeg_start_decompress.
  info.out_color_space = JCS_CMYK;
  jpeg_start_decompress(&info);
  // The buffer was sized from a header read in an earlier pass, so any other output size would
  // write past it or leave it partly filled.
  if (int(info.output_width) != target.width || int(info.output_height) != target.height ||
      info.output_components != 4) {
    snprintf(message, JMSG_LENGTH_MAX, "decoded size differs from the header");
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = target.out + size_t(info.output_scanline) * size_t(target.width) * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  return true;
}

bool Encode(const std::vector<uint8_t>& rgb, int width, int height, int quality,
            unsigned char** out, unsigned long* outSize, char* message) {
  jpeg_compress_struct info;
  TErrorManager err;
  info.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = SilentOutput;
  if (setjmp(err.jump)) {
    snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  // jpeg_mem_dest allocates *out with malloc and grows it as needed; the caller frees it, even
  // after a failure.
  jpeg_mem_dest(&info, out, outSize);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so it must come after the colour space is set; quality
  // then replaces the default tables, forcing baseline values.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row =
        const_cast<JSAMPROW>(rgb.data() + size_t(info.next_scanline) * size_t(width) * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

std::string DecodeJPEGCMYK(std::string_view bytes) {
  const TJPEGInfo header = ReadJPEGInfo(bytes);
  if (header.Components != 4) throw EInvalidGraphic("JPEG: not a four-component picture");
  // The product is formed in 64 bits before anything is allocated, so 40000 x 40000 x 4 =
  // 6,400,000,000 is compared as it is, not as a wrapped int.
  if (int64_t(header.Width) * header.Height * 4 > kMaxPictureBytes)
    throw EInvalidGraphic("JPEG: " + std::to_string(header.Width) + " x " +
                          std::to_string(header.Height) + " pixels is too large");
  std::string samples(size_t(header.Width) * size_t(header.Height) * 4, '\0');
  char message[JMSG_LENGTH_MAX] = {};
  TFourTarget target{reinterpret_cast<uint8_t*>(samples.data()), header.Width, header.Height};
  // Decompress reads the header again itself; ReadJPEGInfo served only to size the buffer and
  // check the component count.
  if (!Decompress(bytes, DecodeFour, &target, message))
    throw EInvalidGraphic(std::string("JPEG: ") + message);
  return samples;
}

TJPEGInfo ReadJPEGInfo(std::string_view bytes) {
  THeader header;
  char message[JMSG_LENGTH_MAX] = {};
  if (!Decompress(bytes, ReadHeader, &header, message))
    throw EInvalidGraphic(std::string("JPEG: ") + message);
  if (header.width <= 0 || header.height <= 0) throw EInvalidGraphic("JPEG: empty picture");
  return {header.width, header.height, header.components, header.adobeInverted};
}

std::string EncodeJPEG(const TBitmap& bitmap, int quality) {
  if (bitmap.Empty()) throw EInvalidGraphic("JPEG: empty bitmap");
  const int w = bitmap.Width(), h = bitmap.Height();
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  uint8_t* p = rgb.data();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Every pixel is read through Pixel(), whatever the bitmap's format, and stored as an RGB
      // triple.
      const TColor c = bitmap.Pixel(x, y);
      *p++ = ColorRed(c);
      *p++ = ColorGreen(c);
      *p++ = ColorBlue(c);
    }
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  char message[JMSG_LENGTH_MAX] = {};
  // Quality is clamped to libjpeg's range, so 0 gives 1 and 150 gives 100.
  const bool ok = Encode(rgb, w, h, std::clamp(quality, 1, 100), &out, &outSize, message);
  std::string bytes;
  // The output buffer is freed before any throw, whether encoding finished or not.
  if (out) {
    bytes.assign(reinterpret_cast<const char*>(out), outSize);
    free(out);
  }
  if (!ok) throw EInvalidGraphic(std::string("JPEG: ") + message);
  return bytes;
}
