/*
 * Buffers a PDF file's bytes and writes them to a stream, numbering objects and recording where
 * each one starts so that the cross-reference table can be written at the end. Object numbers come
 * from GetNextID, StartObj stores the current Position for its number, and SaveXRefAndTrailer
 * turns those offsets into table entries. Position counts bytes still in the buffer, so offsets
 * are right whether or not a flush has happened. Strings and streams pass through the security
 * block set by InitSecurity, keyed by the owning object's number, and TPDFObject and TPDFManager
 * take their numbers from the engine on first use.
 */
#include "PDFEngine.h"

#include <algorithm>

#include "Exception.h"
#include "PDFMisc.h"
#include "ZLib.h"

namespace {
// Put hands the buffer to the stream once it holds 64 KiB or more; smaller writes wait for that or
// for an explicit Flush.
constexpr size_t kFlushAt = 1 << 16;
}

TPDFEngine::TPDFEngine() = default;
TPDFEngine::~TPDFEngine() = default;

std::string TPDFEngine::Deflate(std::string_view data) {
  return ZCompress(data);
}

void TPDFEngine::Reset() {
  count_ = 0;
  capacity_ = 0;
  offsets_.clear();
  offsets_.shrink_to_fit();
}

int TPDFEngine::GetNextID() {
  // Capacity grows by 4 while under 9, by 16 up to 64, then by a quarter: from 0 it runs 4, 8, 12,
  // 28, 44, 60, 76, 95. Each new number starts at -1, meaning not yet written.
  if (capacity_ <= size_t(count_)) {
    capacity_ += capacity_ >= 65 ? capacity_ / 4 : capacity_ >= 9 ? 16 : 4;
    offsets_.reserve(capacity_);
  }
  offsets_.push_back(-1);
  return ++count_;
}

void TPDFEngine::Put(std::string_view bytes) {
  if (!stream_) throw Exception("Generation PDF file not activated");
  buffer_.append(bytes);
  if (buffer_.size() >= kFlushAt) Flush();
}

void TPDFEngine::Flush() {
  if (!stream_ || buffer_.empty()) return;
  stream_->WriteBuffer(buffer_.data(), int64_t(buffer_.size()));
  flushed_ += int64_t(buffer_.size());
  buffer_.clear();
}

// The old stream gets its buffered bytes before the switch, and base_ takes the new stream's
// current position so that offsets count from wherever it already stands.
void TPDFEngine::SetStream(TStream* stream) {
  Flush();
  buffer_.clear();
  stream_ = stream;
  flushed_ = 0;
  base_ = stream ? stream->Position() : 0;
}

// Unlike SetStream, nothing still buffered is written.
void TPDFEngine::DropStream() {
  buffer_.clear();
  stream_ = nullptr;
  flushed_ = 0;
  base_ = 0;
}

void TPDFEngine::StartObj(int id, bool dictionary) {
  if (id < 1 || id > count_) throw Exception("Out of range");
  // The offset is taken before the header goes out, so it points at the object number itself.
  offsets_[size_t(id - 1)] = Position();
  SaveToStream(IStr(id) + (dictionary ? " 0 obj<<" : " 0 obj"));
}

void TPDFEngine::CloseObj(bool dictionary) {
  SaveToStream(dictionary ? ">>\nendobj" : "\nendobj");
}

void TPDFEngine::StartStream() {
  SaveToStream(">>\nstream");
}

void TPDFEngine::CloseStream() {
  SaveToStream("endstream\nendobj");
}

void TPDFEngine::SaveToStream(std::string_view text, bool newLine) {
  Put(text);
  if (newLine) Put("\r\n");
}

void TPDFEngine::WriteBytes(std::string_view bytes) {
  Put(bytes);
}

void TPDFEngine::SaveHeader(int version) {
  static const char* const kVersions[] = {"%PDF-1.4", "%PDF-1.5", "%PDF-1.7"};
  // An index outside 0..2 writes the 1.4 header.
  SaveToStream(kVersions[version < 0 || version > 2 ? 0 : version]);
  SaveToStream("%\xD2\xE5\xD1\xF2");
}

void TPDFEngine::SaveXRefAndTrailer(int rootID, int infoID, const std::string& fileID,
                                    int encryptID) {
  // startxref must give where the "xref" keyword begins, so the position is taken before it is
  // written.
  const int64_t start = Position();
  // Ten digits is all an entry has room for.
  if (start > 9999999999) throw Exception("PDF file too large for its cross-reference table");
  SaveToStream("xref");
  SaveToStream("0 " + IStr(count_ + 1));
  // Numbers never written form the free list, linked in ascending order from entry 0.
  auto nextFree = [this](int from) {
    for (int n = from + 1; n <= count_; ++n)
      if (offsets_[size_t(n - 1)] < 0) return n;
    return 0;
  };
  // Each entry is 18 characters and SaveToStream's CR LF makes it 20 bytes. With three numbers and
  // number 2 never started, entry 0 reads "0000000002 65535 f" and entry 2 reads "0000000000 00000
  // f", which ends the list.
  SaveToStream(ZeroPadStr(nextFree(0), 10) + " 65535 f");
  for (int n = 1; n <= count_; ++n) {
    int64_t off = offsets_[size_t(n - 1)];
    if (off < 0)
      SaveToStream(ZeroPadStr(nextFree(n), 10) + " 00000 f");
    else
      SaveToStream(ZeroPadStr(off, 10) + " 00000 n");
  }
  SaveToStream("trailer");
  SaveToStream("<<");
  SaveToStream("/Size " + IStr(count_ + 1));
  SaveToStream("/Root " + RefStr(rootID));
  SaveToStream("/Info " + RefStr(infoID));
  if (encryptID > 0) SaveToStream("/Encrypt " + RefStr(encryptID));
  // fileID fills both halves of /ID.
  SaveToStream("/ID [<" + fileID + "><" + fileID + ">]");
  SaveToStream(">>");
  SaveToStream("startxref");
  SaveToStream(IStr(start));
  SaveToStream("%%EOF");
  // The final flush puts the whole file on the stream.
  Flush();
}

void TPDFEngine::InitSecurity(TPDFSecurityState state, TPDFSecurityPermissions permissions,
                              std::string_view fileName, std::string_view ownerPassword,
                              std::string_view userPassword) {
  CalcSecurityKeys(security_, state, permissions, fileName, ownerPassword, userPassword);
}

std::string TPDFEngine::CryptString(std::string_view text, int id) const {
  return EncryptString(security_, text, id, true);
}

std::string TPDFEngine::CryptHexString(std::string_view bytes, int id) const {
  return "<" + BytesToHex(EncryptBytes(security_, bytes, id)) + ">";
}

void TPDFEngine::CryptStream(std::string_view data, int id) {
  if (security_.State == ssNone)
    Put(data);
  else
    Put(EncryptBytes(security_, data, id));
}

// /Length counts the deflated bytes, through StreamLength for their size once encrypted, since
// those are what follow the stream keyword.
void TPDFEngine::SaveStreamData(int id, std::string_view data, bool compress) {
  std::string packed;
  if (compress) {
    packed = Deflate(data);
    data = packed;
  }
  SaveToStream("/Length " + IStr(StreamLength(int64_t(data.size()))));
  if (compress) SaveToStream("/Filter /FlateDecode");
  StartStream();
  CryptStream(data, id);
  CloseStream();
}

void TPDFEngine::SaveObject(TPDFObject& object) {
  object.Save();
}

void TPDFEngine::ClearManager(TPDFManager& manager) {
  manager.Clear();
  // Zeroing id_ makes the manager take a fresh number the next time one is asked for.
  manager.id_ = 0;
}

void TPDFEngine::SaveManager(TPDFManager& manager) {
  manager.Save();
}

int TPDFObject::GetID() {
  // Asking for an ID, or encrypting a string for the object, reserves a number; if the object is
  // never started, that number becomes a free entry in the table.
  if (id_ == 0) id_ = engine_->GetNextID();
  return id_;
}

std::string TPDFObject::CryptString(std::string_view text) {
  return engine_->CryptString(text, GetID());
}

std::string TPDFObject::CryptHexString(std::string_view bytes) {
  return engine_->CryptHexString(bytes, GetID());
}

void TPDFObject::CryptStream(TMemoryStream& data) {
  engine_->CryptStream(data.Data(), GetID());
}

void TPDFObject::CryptStream(std::string_view data) {
  engine_->CryptStream(data, GetID());
}

int TPDFManager::GetID() {
  if (id_ == 0) id_ = engine_->GetNextID();
  return id_;
}
