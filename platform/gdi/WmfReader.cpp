/*
 * Checks for and splits a Windows metafile: an optional 22-byte placeable header with a bounding
 * box and units per inch, then the 18-byte metafile header, then records up to the end-of-file
 * record. The constructor keeps the header's object count and each record's function, offset and
 * data, and turns any read error into EInvalidGraphic. Window then gives the picture's logical
 * rectangle.
 */
#include "WmfReader.h"

#include "ByteReader.h"

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22;

// A metafile header: type 1 (memory) or 2 (disk), 9 words long, version 1 or 3.
bool MetafileHeader(std::string_view bytes) {
  if (bytes.size() < 18) return false;
  TByteReader r(bytes);
  const uint16_t type = r.U16LE(), words = r.U16LE(), version = r.U16LE();
  return (type == 1 || type == 2) && words == 9 && (version == 0x0100 || version == 0x0300);
}

bool Placeable(std::string_view bytes) {
  return bytes.size() >= 4 && TByteReader(bytes).U32LE() == kPlaceableKey;
}

}  // namespace

bool IsWmf(std::string_view bytes) {
  if (Placeable(bytes)) return bytes.size() > kPlaceableSize && MetafileHeader(bytes.substr(22));
  return MetafileHeader(bytes);
}

TWmfFile::TWmfFile(std::string bytes) : bytes_(std::move(bytes)) {
  try {
    TByteReader r(bytes_, "WMF");
    if (Placeable(bytes_)) {
      r.Skip(6);  // key, handle
      TRect box;
      box.Left = r.I16LE();
      box.Top = r.I16LE();
      box.Right = r.I16LE();
      box.Bottom = r.I16LE();
      unitsPerInch_ = r.U16LE();
      r.Skip(6);  // reserved, checksum
      box_ = box;
    }
    const size_t start = r.Offset();
    if (!MetafileHeader(std::string_view(bytes_).substr(start))) r.Fail("no metafile header");
    // Skips type, header size and version, which MetafileHeader has already checked.
    r.Skip(6);
    r.U32LE();  // size in words: many writers leave it wrong, the records tell
    objects_ = r.U16LE();
    r.Skip(6);  // largest record, unused
    while (r.Remaining() >= 6) {
      const size_t offset = r.Offset();
      const uint32_t words = r.U32LE();
      const uint16_t function = r.U16LE();
      // The word count covers the 6-byte size and function fields too: 5 words leave 4 bytes of
      // data. A count below 3 cannot hold those fields, and the 64-bit product keeps a huge count
      // from wrapping.
      if (words < 3 || uint64_t(words) * 2 - 6 > r.Remaining())
        r.Fail("record " + std::to_string(records_.size()) + " (function " +
               std::to_string(function) + ") at " + std::to_string(offset) + " has " +
               std::to_string(words) + " words");
      if (function == META_EOF) break;
      records_.push_back({function, offset, r.Bytes(size_t(words) * 2 - 6)});
    }
  } catch (const EReadError& e) {
    throw EInvalidGraphic(std::string("Windows metafile: ") + e.what());
  }
}

std::optional<TRect> TWmfFile::Window() const {
  // A box with no width or height is passed over in favour of the window records.
  if (box_ && box_->Right != box_->Left && box_->Bottom != box_->Top) return box_;
  std::optional<TPoint> org;
  std::optional<TSize> ext;
  for (const TWmfRecord& record : records_) {
    if (record.data.size() < 4) continue;
    TByteReader r(record.data);
    // Both records store y before x.
    const int16_t y = r.I16LE(), x = r.I16LE();
    if (record.function == META_SETWINDOWORG && !org) org = TPoint{x, y};
    if (record.function == META_SETWINDOWEXT && !ext && x != 0 && y != 0) ext = TSize{x, y};
    if (ext && org) break;
  }
  if (!ext) return std::nullopt;
  const TPoint o = org.value_or(TPoint{});
  // For example, origin (10,20) and extent (100,50) give {10,20,110,70}.
  return TRect{o.x, o.y, o.x + ext->cx, o.y + ext->cy};
}
