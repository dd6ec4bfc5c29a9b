#include "Streams.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "ByteReader.h"
#include "ZLib.h"

TEST(MemoryStream, ReadWriteSeekAndSize) {
  TMemoryStream m;
  m.WriteBytes("hello");
  EXPECT_EQ(m.Size(), 5);
  m.SetPosition(1);
  char buf[3];
  m.ReadBuffer(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "ell");
  EXPECT_THROW(m.ReadBuffer(buf, 3), EReadError) << "only one byte was left";
  m.SetPosition(7);  // past the end: a write fills the gap with zeros
  m.WriteBytes("!");
  EXPECT_EQ(m.Data(), std::string("hello\0\0!", 8));
  EXPECT_THROW(m.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
}

TEST(FileStream, CreateReopenAndErrors) {
  auto dir = std::filesystem::temp_directory_path() / "zp_streams_test";
  std::filesystem::create_directories(dir);
  std::string path = (dir / "f.bin").string();
  {
    TFileStream f(path, fmCreate);
    f.WriteBytes("abcdef");
    f.SetSize(4);
  }
  EXPECT_EQ(ReadFileBytes(path), "abcd");
  TFileStream r(path, fmOpenRead);
  EXPECT_EQ(r.Size(), 4);
  EXPECT_THROW(r.WriteBytes("x"), EWriteError);
  try {
    TFileStream missing((dir / "none").string(), fmOpenRead);
    FAIL() << "opening a missing file succeeded";
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("none"), std::string::npos) << e.what();
  }
}

TEST(ZLib, RoundTripOverStreams) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += char('a' + i % 7);
  TMemoryStream packed;
  {
    TZCompressionStream z(packed, 9);
    z.WriteBytes(text.substr(0, 10));
    z.WriteBytes(text.substr(10));
    z.Finish();
  }
  EXPECT_LT(packed.Size(), 2000);
  packed.WriteBytes("TAIL");  // bytes after the zlib stream stay for the next reader
  packed.SetPosition(0);
  TZDecompressionStream u(packed);
  EXPECT_EQ(u.ReadAll(), text);
  char tail[4];
  packed.ReadBuffer(tail, 4);
  EXPECT_EQ(std::string(tail, 4), "TAIL");
}

// A stream between other bytes, inflated in place from memory or read from a file: the same
// text, and the source stands right after the stream, for each kind of source and reader.
TEST(ZLib, InflatesFromEveryKindOfSourceAndStandsAfterTheStream) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += char('a' + i * 7 % 23);
  const std::string bytes = "HEAD" + ZCompress(text) + "TAIL";
  const std::string path =
      ::testing::TempDir() + "zlib_sources-" + std::to_string(getpid()) + ".bin";
  WriteFileBytes(path, bytes);
  for (int kind = 0; kind < 3; ++kind) {
    for (bool whole : {true, false}) {
      SCOPED_TRACE("source " + std::to_string(kind) + (whole ? ", one call" : ", stream"));
      std::unique_ptr<TStream> source;
      if (kind == 0) source = std::make_unique<TMemoryStream>(bytes);
      if (kind == 1) source = std::make_unique<TReadOnlyMemoryStream>(bytes);
      if (kind == 2) source = std::make_unique<TFileStream>(path, fmOpenRead);
      EXPECT_EQ(source->HeldBytes().has_value(), kind != 2);
      source->SetPosition(4);
      if (whole) {
        EXPECT_TRUE(ZDecompressFrom(*source) == text);
      } else {
        TZDecompressionStream z(*source);
        EXPECT_TRUE(z.ReadAll() == text);
      }
      EXPECT_EQ(source->ReadAll(), "TAIL");
      source->SetPosition(4);
      EXPECT_THROW(ZDecompressFrom(*source, int64_t(text.size()) - 1), EZLibError);
    }
  }
  // Past its end a memory stream holds nothing, and nothing inflates from it.
  TMemoryStream past(bytes);
  past.SetPosition(int64_t(bytes.size()) + 10);
  EXPECT_EQ(past.HeldBytes(), std::string_view());
  EXPECT_THROW(ZDecompressFrom(past), EZLibError);
  std::remove(path.c_str());
}

TEST(ZLib, RefusesTruncatedCorruptAndOversizedData) {
  std::string packed = ZCompress(std::string(5000, 'x'));
  struct Case {
    const char* name;
    std::string data;
    int64_t cap;
  } cases[] = {
      {"truncated", packed.substr(0, packed.size() - 3), 1 << 20},
      {"empty", "", 1 << 20},
      {"not zlib", "plain text here", 1 << 20},
      {"over the cap", packed, 4999},
  };
  for (const auto& c : cases) EXPECT_THROW(ZDecompress(c.data, c.cap), EZLibError) << c.name;
  EXPECT_EQ(ZDecompress(packed, 5000).size(), 5000u);
}

// Packed by one library, read by the other: libdeflate's one-shot output is a zlib stream
// zlib reads, and zlib's stream is read whole, or bit by bit by a reader that stops short.
TEST(ZLib, OneShotAndStreamedFormsReadEachOther) {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
  for (int level : {-1, 1, 9, 12}) {
    std::string packed = ZCompress(text, level);
    std::string back(text.size(), '\0');
    uLongf n = uLongf(back.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &n,
                         reinterpret_cast<const Bytef*>(packed.data()), uLong(packed.size())),
              Z_OK)
        << "level " << level;
    EXPECT_EQ(back, text) << "level " << level;
  }

  // A file source: the stream is inflated whole and the file stands right after it.
  std::string path = ::testing::TempDir() + "zlib_tail-" + std::to_string(getpid()) + ".bin";
  {
    TFileStream f(path, fmCreate);
    TZCompressionStream z(f, 9);
    z.WriteBytes(text);
    z.Finish();
    f.WriteBytes("TAIL");
  }
  TFileStream f(path, fmOpenRead);
  TZDecompressionStream whole(f);
  EXPECT_EQ(whole.ReadAll(), text);
  char tail[4];
  f.ReadBuffer(tail, 4);
  EXPECT_EQ(std::string(tail, 4), "TAIL");

  // A reader that wants only the head of a stream larger than its cap gets it, and one more
  // byte past the cap is refused.
  TMemoryStream packed(ZCompress(text));
  TZDecompressionStream head(packed, 768);
  std::string first(768, '\0');
  head.ReadBuffer(first.data(), 768);
  EXPECT_EQ(first, text.substr(0, 768));
  char more;
  EXPECT_THROW(head.Read(&more, 1), EZLibError);

  try {
    ZDecompress(ZCompress(text).substr(0, 100));
    FAIL() << "a cut stream inflated";
  } catch (const EZLibError& e) {
    EXPECT_STREQ(e.what(), "inflate: data: unexpected end of compressed data");
  }
  std::remove(path.c_str());
}

TEST(ByteReader, BoundedReads) {
  std::string d("\x01\x02\x03\x04\x05", 5);
  TByteReader r(d, "record");
  EXPECT_EQ(r.U16LE(), 0x0201);
  EXPECT_EQ(r.U16BE(), 0x0304);
  try {
    r.U32LE();
    FAIL() << "read past the end";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "record: needs 4 bytes, 1 left at offset 4");
  }
  EXPECT_EQ(r.U8(), 5);
  EXPECT_THROW(r.At(3, 3), EReadError);
  EXPECT_EQ(r.At(1, 2).U16LE(), 0x0302);
}
