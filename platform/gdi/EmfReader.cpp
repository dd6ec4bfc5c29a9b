/*
 * Parses an enhanced metafile's bytes by checking the header record, filling the header fields,
 * then splitting the records up to EMR_EOF. Each stored record is a view into the owned bytes, so
 * records stay valid only while this object lives. Any reader failure is rethrown as
 * EInvalidGraphic prefixed "metafile: ".
 */
#include "EmfReader.h"

#include <algorithm>

#include "ByteReader.h"
#include "EmfFormat.h"

namespace {

// Fields are read as little-endian signed 32-bit values in left, top, right, bottom order.
TRect ReadRect(TByteReader& r) {
  TRect rect;
  rect.Left = r.I32LE();
  rect.Top = r.I32LE();
  rect.Right = r.I32LE();
  rect.Bottom = r.I32LE();
  return rect;
}

}  // namespace

TEmfFile::TEmfFile(std::string bytes) : bytes_(std::move(bytes)) {
  try {
    TByteReader r(bytes_, "EMF");
    if (r.U32LE() != EMR_HEADER) r.Fail("first record is not EMR_HEADER");
    uint32_t headerSize = r.U32LE();
    // 88 bytes holds every field read up to the millimetre size.
    if (headerSize < 88 || headerSize % 4 || headerSize > r.Size())
      r.Fail("header size " + std::to_string(headerSize) + " out of range");
    header_.bounds = ReadRect(r);
    header_.frame = ReadRect(r);
    if (r.U32LE() != kEmfSignature) r.Fail("no EMF signature");
    header_.version = r.U32LE();
    header_.bytes = r.U32LE();
    header_.records = r.U32LE();
    header_.handles = r.U16LE();
    r.Skip(2 + 4 + 4 + 4);  // reserved, description, palette entries
    header_.device.cx = r.I32LE();
    header_.device.cy = r.I32LE();
    header_.millimeters.cx = r.I32LE();
    header_.millimeters.cy = r.I32LE();
    auto micro = [](int32_t mm) {
      // Widening before multiplying avoids overflow: 3,000,000 mm gives 3,000,000,000, clamped to
      // INT32_MAX.
      return int32_t(std::clamp<int64_t>(int64_t(mm) * 1000, INT32_MIN, INT32_MAX));
    };
    header_.micrometers = {micro(header_.millimeters.cx), micro(header_.millimeters.cy)};
    // A 108-byte header is 88 plus 12 skipped bytes plus the two micrometre fields.
    if (headerSize >= 108) {
      r.Skip(12);  // pixel format, OpenGL
      header_.micrometers.cx = r.I32LE();
      header_.micrometers.cy = r.I32LE();
    }
    if (header_.bytes > bytes_.size())
      r.Fail("header gives " + std::to_string(header_.bytes) + " bytes, file has " +
             std::to_string(bytes_.size()));
    // Bytes after the metafile's stated size are not part of it.
    std::string_view data(bytes_.data(),
                          header_.bytes < headerSize ? bytes_.size() : size_t(header_.bytes));
    TByteReader records(data, "EMF");
    bool eof = false;
    while (!records.AtEnd()) {
      size_t offset = records.Offset();
      if (records.Remaining() < 8)
        records.Fail("record " + std::to_string(records_.size()) + " truncated");
      uint32_t type = records.U32LE();
      uint32_t size = records.U32LE();
      // Checking size < 8 first keeps size - 8 from wrapping around.
      if (size < 8 || size % 4 || size - 8 > records.Remaining())
        records.Fail("record " + std::to_string(records_.size()) + " (type " +
                     std::to_string(type) + ") has size " + std::to_string(size));
      // Rewinding makes the stored view start at the type field.
      records.Seek(offset);
      records_.push_back({type, offset, records.Bytes(size)});
      if (type == EMR_EOF) {
        eof = true;
        break;
      }
    }
    if (!eof) records.Fail("no EMR_EOF record");
  } catch (const EReadError& e) {
    throw EInvalidGraphic(std::string("metafile: ") + e.what());
  }
}
