#include "ZLib.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Level 6 packs as tightly as zlib's default and best levels do on our data at a fraction of the
// time (libdeflate's levels are not zlib's); 12 is its slowest, near-optimal parse.
constexpr int kLibDeflateDefault = 6;
constexpr int kLibDeflateMax = 12;

struct TCompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct TDecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Making a compressor allocates its hash tables, which costs more than packing a small record,
// so each thread keeps one per level.
libdeflate_compressor* Compressor(int level) {
  level = level < 0 ? kLibDeflateDefault : std::min(level, kLibDeflateMax);
  thread_local std::unique_ptr<libdeflate_compressor, TCompressorFree> made[kLibDeflateMax + 1];
  auto& c = made[level];
  if (!c) c.reset(libdeflate_alloc_compressor(level));
  if (!c) throw EZLibError("deflate: cannot allocate a compressor");
  return c.get();
}

libdeflate_decompressor* Decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, TDecompressorFree> d;
  if (!d) d.reset(libdeflate_alloc_decompressor());
  if (!d) throw EZLibError("inflate: cannot allocate a decompressor");
  return d.get();
}

std::string ZMessage(const char* where, int code, const z_stream& z) {
  std::string text = z.msg ? z.msg : zError(code);
  return std::string(where) + ": " + text;
}

std::string OverCap(int64_t cap) {
  return "inflate: data: output larger than " + std::to_string(cap) + " bytes";
}

// Inflates one whole zlib stream at the start of data, at most maxOutput bytes, into a scratch
// buffer of the calling thread and returns the bytes there (valid until the thread's next
// inflate); consumed is how many input bytes the stream took. nullopt when the output would
// not fit under the cap.
std::optional<std::string_view> InflateWhole(std::string_view data, int64_t maxOutput,
                                             size_t& consumed) {
  const size_t cap = size_t(std::max<int64_t>(maxOutput, 0));
  // The size is known only at the end of the stream, so each thread inflates into one roomy
  // buffer kept between calls; a stream larger than the room doubles it and starts again. A
  // buffer grown past 64 MiB by one large stream is not kept for the next.
  thread_local std::string scratch;
  if (scratch.size() > (size_t(64) << 20)) std::string().swap(scratch);
  size_t room = std::min(cap, std::max({scratch.size(), data.size() * 16, size_t(256) << 10}));
  for (;;) {
    if (scratch.size() < room) scratch.resize(room);
    size_t produced = 0;
    libdeflate_result rc = libdeflate_zlib_decompress_ex(
        Decompressor(), data.data(), data.size(), scratch.data(), room, &consumed, &produced);
    if (rc == LIBDEFLATE_SUCCESS) return std::string_view(scratch.data(), produced);
    if (rc != LIBDEFLATE_INSUFFICIENT_SPACE) {
      // libdeflate does not tell a cut stream from a damaged one; zlib's own reading does, and
      // the message is what a caller shows.
      z_stream z{};
      if (inflateInit(&z) != Z_OK) throw EZLibError("inflate: cannot initialise");
      std::string sink(65536, '\0');
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
      z.avail_in = uInt(std::min<size_t>(data.size(), 1u << 30));
      int zrc;
      do {
        z.next_out = reinterpret_cast<Bytef*>(sink.data());
        z.avail_out = uInt(sink.size());
        zrc = inflate(&z, Z_NO_FLUSH);
      } while (zrc == Z_OK);
      std::string message = zrc == Z_BUF_ERROR || zrc == Z_STREAM_END
                                ? std::string("inflate: data: unexpected end of compressed data")
                            : zrc == Z_NEED_DICT
                                ? std::string("inflate: data: a preset dictionary is needed")
                                : ZMessage("inflate: data", zrc, z);
      inflateEnd(&z);
      throw EZLibError(message);
    }
    if (room >= cap) return std::nullopt;
    room = room > cap / 2 ? cap : room * 2;
  }
}

// The packed bytes from a source's position: in place when the source holds them, else read
// to its end.
struct TPacked {
  explicit TPacked(TStream& s) : source(s) {
    if (std::optional<std::string_view> held = s.HeldBytes()) {
      bytes = *held;
      inPlace = true;
    } else {
      copy = s.ReadAll();
      bytes = copy;
    }
  }
  // Leaves the source right after the first used bytes.
  void StandAfter(size_t used) {
    if (inPlace)
      source.Seek(int64_t(used), TSeekOrigin::soCurrent);
    else if (used < bytes.size())
      source.Seek(-int64_t(bytes.size() - used), TSeekOrigin::soCurrent);
  }
  TStream& source;
  std::string copy;
  std::string_view bytes;
  bool inPlace = false;
};

}  // namespace

// --- compression ---

// zlib's own deflate, streamed: media packages are written byte for byte as the bank's other
// writers write them. One-shot packing (ZCompress) goes through libdeflate.

struct TZCompressionStream::State {
  TStream* dest;
  z_stream z{};
  bool finished = false;
  int64_t written = 0;
  unsigned char out[65536];
};

TZCompressionStream::TZCompressionStream(TStream& dest, int level) : s_(new State) {
  s_->dest = &dest;
  int rc = deflateInit(&s_->z, level);
  if (rc != Z_OK) throw EZLibError(ZMessage("deflate", rc, s_->z));
}

TZCompressionStream::~TZCompressionStream() {
  try {
    Finish();
  } catch (...) {
  }
  deflateEnd(&s_->z);
}

int64_t TZCompressionStream::Read(void*, int64_t) {
  throw EStreamError("deflate: a compression stream cannot be read");
}

int64_t TZCompressionStream::Write(const void* buffer, int64_t count) {
  if (s_->finished) throw EWriteError("deflate: write after finish");
  auto& z = s_->z;
  const auto* p = static_cast<const unsigned char*>(buffer);
  int64_t left = count;
  while (left > 0) {
    uInt chunk = left > (1 << 30) ? (1u << 30) : uInt(left);
    z.next_in = const_cast<unsigned char*>(p);
    z.avail_in = chunk;
    while (z.avail_in > 0) {
      z.next_out = s_->out;
      z.avail_out = sizeof s_->out;
      int rc = deflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw EZLibError(ZMessage("deflate", rc, z));
      s_->dest->WriteBuffer(s_->out, int64_t(sizeof s_->out - z.avail_out));
    }
    p += chunk;
    left -= chunk;
  }
  s_->written += count;
  return count;
}

int64_t TZCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin != TSeekOrigin::soBeginning) return s_->written;
  throw EStreamError("deflate: a compression stream cannot seek");
}

void TZCompressionStream::Finish() {
  if (s_->finished) return;
  s_->finished = true;
  auto& z = s_->z;
  z.next_in = nullptr;
  z.avail_in = 0;
  int rc;
  do {
    z.next_out = s_->out;
    z.avail_out = sizeof s_->out;
    rc = deflate(&z, Z_FINISH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      throw EZLibError(ZMessage("deflate", rc, z));
    s_->dest->WriteBuffer(s_->out, int64_t(sizeof s_->out - z.avail_out));
  } while (rc != Z_STREAM_END);
}

// --- decompression ---

// The whole stream is inflated at the first read with libdeflate; only a reader that stops
// short of a stream larger than its cap (a palette at the head of a picture) is served by
// zlib's incremental inflate.
struct TZDecompressionStream::State {
  TStream* source;
  int64_t maxOutput;
  bool begun = false;
  std::string whole;  // the inflated stream, when read whole
  size_t served = 0;
  bool incremental = false;
  z_stream z{};
  bool zReady = false;
  int64_t produced = 0;
  bool ended = false;
  unsigned char in[65536];
  ~State() {
    if (zReady) inflateEnd(&z);
  }
};

TZDecompressionStream::TZDecompressionStream(TStream& source, int64_t maxOutput) : s_(new State) {
  s_->source = &source;
  s_->maxOutput = maxOutput;
}

TZDecompressionStream::~TZDecompressionStream() = default;

namespace {

int64_t IncrementalRead(TStream& source, z_stream& z, unsigned char* in, size_t inSize, bool& ended,
                        void* buffer, int64_t count) {
  z.next_out = static_cast<unsigned char*>(buffer);
  uInt want = count > (1 << 30) ? (1u << 30) : uInt(count);
  z.avail_out = want;
  while (z.avail_out > 0) {
    if (z.avail_in == 0) {
      int64_t n = source.Read(in, int64_t(inSize));
      if (n <= 0) throw EZLibError("inflate: data: unexpected end of compressed data");
      z.next_in = in;
      z.avail_in = uInt(n);
    }
    int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      ended = true;
      // Give back what zlib did not consume, so the source stands right after the stream.
      if (z.avail_in > 0) source.Seek(-int64_t(z.avail_in), TSeekOrigin::soCurrent);
      z.avail_in = 0;
      break;
    }
    if (rc == Z_NEED_DICT) throw EZLibError("inflate: data: a preset dictionary is needed");
    if (rc != Z_OK && rc != Z_BUF_ERROR) throw EZLibError(ZMessage("inflate: data", rc, z));
  }
  return int64_t(want - z.avail_out);
}

}  // namespace

int64_t TZDecompressionStream::Read(void* buffer, int64_t count) {
  State& s = *s_;
  if (count <= 0) return 0;
  if (!s.begun) {
    s.begun = true;
    // A source holding its bytes is inflated in place; any other is read to its end first.
    TPacked packed(*s.source);
    size_t consumed = 0;
    std::optional<std::string_view> out = InflateWhole(packed.bytes, s.maxOutput, consumed);
    const bool whole = out.has_value();
    if (whole) s.whole.assign(*out);
    // The source is left right after the stream, or where it began for the incremental reader.
    packed.StandAfter(whole ? consumed : 0);
    if (!whole) {
      std::string().swap(s.whole);
      s.incremental = true;
      if (inflateInit(&s.z) != Z_OK) throw EZLibError("inflate: cannot initialise");
      s.zReady = true;
    }
  }
  if (!s.incremental) {
    size_t n = std::min(size_t(count), s.whole.size() - s.served);
    std::memcpy(buffer, s.whole.data() + s.served, n);
    s.served += n;
    return int64_t(n);
  }
  if (s.ended) return 0;
  int64_t got = IncrementalRead(*s.source, s.z, s.in, sizeof s.in, s.ended, buffer, count);
  s.produced += got;
  if (s.produced > s.maxOutput) throw EZLibError(OverCap(s.maxOutput));
  return got;
}

int64_t TZDecompressionStream::Write(const void*, int64_t) {
  throw EStreamError("inflate: a decompression stream cannot be written");
}

int64_t TZDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (origin == TSeekOrigin::soCurrent && offset >= 0) {
    char buf[4096];
    while (offset > 0) {
      int64_t n = Read(buf, std::min<int64_t>(offset, sizeof buf));
      if (n <= 0) throw EStreamError("inflate: seek past the end");
      offset -= n;
    }
    return s_->incremental ? s_->produced : int64_t(s_->served);
  }
  throw EStreamError("inflate: a decompression stream only seeks forwards");
}

std::string ZCompress(std::string_view data, int level) {
  libdeflate_compressor* c = Compressor(level);
  std::string out(libdeflate_zlib_compress_bound(c, data.size()), '\0');
  size_t n = libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size());
  if (n == 0) throw EZLibError("deflate: output larger than its bound");
  out.resize(n);
  return out;
}

std::string ZDecompress(std::string_view data, int64_t maxOutput) {
  size_t consumed = 0;
  std::optional<std::string_view> out = InflateWhole(data, maxOutput, consumed);
  if (!out) throw EZLibError(OverCap(maxOutput));
  return std::string(*out);
}

std::string_view ZDecompressFrom(TStream& source, int64_t maxOutput) {
  TPacked packed(source);
  size_t consumed = 0;
  std::optional<std::string_view> out = InflateWhole(packed.bytes, maxOutput, consumed);
  if (!out) throw EZLibError(OverCap(maxOutput));
  packed.StandAfter(consumed);
  return *out;
}
