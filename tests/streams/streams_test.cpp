#include <gtest/gtest.h>

#include <filesystem>

#include "ByteReader.h"
#include "Streams.h"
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
