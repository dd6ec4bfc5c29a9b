#include "ZLib.h"

#include <zlib.h>

#include <cstring>

static std::string ZMessage(const char* where, int code, const z_stream& z) {
  std::string text = z.msg ? z.msg : zError(code);
  return std::string(where) + ": " + text;
}

// --- compression ---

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

struct TZDecompressionStream::State {
  TStream* source;
  z_stream z{};
  int64_t maxOutput;
  int64_t produced = 0;
  bool ended = false;
  unsigned char in[65536];
};

TZDecompressionStream::TZDecompressionStream(TStream& source, int64_t maxOutput) : s_(new State) {
  s_->source = &source;
  s_->maxOutput = maxOutput;
  int rc = inflateInit(&s_->z);
  if (rc != Z_OK) throw EZLibError(ZMessage("inflate", rc, s_->z));
}

TZDecompressionStream::~TZDecompressionStream() { inflateEnd(&s_->z); }

int64_t TZDecompressionStream::Read(void* buffer, int64_t count) {
  auto& z = s_->z;
  if (s_->ended || count <= 0) return 0;
  z.next_out = static_cast<unsigned char*>(buffer);
  uInt want = count > (1 << 30) ? (1u << 30) : uInt(count);
  z.avail_out = want;
  while (z.avail_out > 0) {
    if (z.avail_in == 0) {
      int64_t n = s_->source->Read(s_->in, sizeof s_->in);
      if (n <= 0) throw EZLibError("inflate: data: unexpected end of compressed data");
      z.next_in = s_->in;
      z.avail_in = uInt(n);
    }
    int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      s_->ended = true;
      // Give back what zlib did not consume, so the source stands right after the stream.
      if (z.avail_in > 0) s_->source->Seek(-int64_t(z.avail_in), TSeekOrigin::soCurrent);
      z.avail_in = 0;
      break;
    }
    if (rc == Z_NEED_DICT) throw EZLibError("inflate: data: a preset dictionary is needed");
    if (rc != Z_OK && rc != Z_BUF_ERROR) throw EZLibError(ZMessage("inflate: data", rc, z));
  }
  int64_t got = int64_t(want - z.avail_out);
  s_->produced += got;
  if (s_->produced > s_->maxOutput)
    throw EZLibError("inflate: data: output larger than " + std::to_string(s_->maxOutput) +
                     " bytes");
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
    return s_->produced;
  }
  throw EStreamError("inflate: a decompression stream only seeks forwards");
}

std::string ZCompress(std::string_view data, int level) {
  TMemoryStream out;
  {
    TZCompressionStream z(out, level);
    z.WriteBytes(data);
    z.Finish();
  }
  return std::move(out.Data());
}

std::string ZDecompress(std::string_view data, int64_t maxOutput) {
  TReadOnlyMemoryStream in(data);
  TZDecompressionStream z(in, maxOutput);
  return z.ReadAll();
}
