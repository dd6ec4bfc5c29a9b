#pragma once
// zlib streams: compression into another stream, and decompression out of one with a cap on
// the output, so that corrupt or hostile data cannot inflate without bound.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Streams.h"

enum class TCompressionLevel { clNone = 0, clFastest = 1, clDefault = -1, clMax = 9 };

// Writes deflated (zlib-framed) bytes into dest, through zlib itself, so the bytes are the ones
// every zlib writer of the same level makes (media packages compare so). Finish() ends the zlib
// stream; the destructor finishes too, but cannot report a failure, so callers that care call
// Finish().
class TZCompressionStream : public TStream {
 public:
  TZCompressionStream(TStream& dest, int level = -1);
  ~TZCompressionStream() override;
  int64_t Read(void*, int64_t) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void Finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Reads inflated bytes from a zlib stream in source (inflated whole at the first read). A stream
// that ends before zlib's end marker, corrupt data, or more than maxOutput bytes of output raise
// EZLibError.
class TZDecompressionStream : public TStream {
 public:
  static constexpr int64_t kDefaultMaxOutput = int64_t(256) << 20;
  TZDecompressionStream(TStream& source, int64_t maxOutput = kDefaultMaxOutput);
  ~TZDecompressionStream() override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override;
  // Only forward seeks from the current position (read and discard) and Seek(0, soCurrent).
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// One-shot helpers through libdeflate, several times zlib's speed: level -1 is 6, as tight as
// zlib's best on our data; 1-12 are libdeflate's levels. ZDecompress throws EZLibError on
// truncation, corruption or output past maxOutput.
std::string ZCompress(std::string_view data, int level = -1);
std::string ZDecompress(std::string_view data,
                        int64_t maxOutput = TZDecompressionStream::kDefaultMaxOutput);
// Inflates the zlib stream at source's position whole and leaves source right after it; a
// source that holds its bytes (HeldBytes) is inflated in place. The result lies in a buffer of
// the calling thread, valid until the thread inflates again. Throws as ZDecompress does.
std::string_view ZDecompressFrom(TStream& source,
                                 int64_t maxOutput = TZDecompressionStream::kDefaultMaxOutput);
