/*
 * Reads and writes question records and their feedback records. Every record starts with a marker
 * byte and a text format of 0 or 1; a question record then holds its type byte, the stem text and
 * a header value, followed by a body that each subclass reads in ReadBody and writes in WriteBody.
 * LoadFromBlob inflates the zlib-packed blob and passes the bytes to LoadFromStream, which resets
 * the object, parses the shared header through TQuestionRecordReader and then hands that reader to
 * the body. Saving builds the whole record in a string first, so nothing reaches the stream when a
 * check fails. Exceptions never leave load or save: they come back as qr codes.
 */
#include "QuestionUtils.h"

#include <limits>

#include "ByteReader.h"
#include "ZLib.h"

// Reads record fields from a stream. Lengths and counts come from outside, so a text is read in
// pieces: a false length costs no more memory than the bytes that are really there, and where
// the stream knows its size the length is refused before anything is read.
class TQuestionRecordReader {
 public:
  // remaining_ is the number of bytes from the current position to the end. A value of -1 means
  // the size is unknown, and Bytes then skips its up-front length check.
  explicit TQuestionRecordReader(TStream& stream) : s_(stream) {
    try {
      int64_t position = s_.Position();
      remaining_ = s_.Size() - position;
    } catch (...) {
      remaining_ = -1;  // a stream that cannot tell its size (inflating, for one)
    }
  }

  uint8_t U8() {
    uint8_t b;
    Read(&b, 1, "u8");
    return b;
  }
  uint32_t U32LE() {
    uint8_t b[4];
    Read(b, 4, "u32");
    return Decode32(b);
  }
  // False when the data ends exactly here; a partial value is a read error.
  bool TryU32LE(uint32_t& value) {
    uint8_t b[4];
    int64_t got = Fill(b, 4);
    if (got == 0) return false;
    // Fill has already counted the partial bytes, so the offset in the error message points just
    // after them.
    if (got < 4) Fail("u32", 4);
    value = Decode32(b);
    return true;
  }
  std::string Bytes(uint32_t count) {
    // When the size is known, a length such as 4000000000 on a 100-byte stream throws before
    // anything is allocated. Otherwise the data is read in 65536-byte pieces, so 200000 bytes take
    // 65536, 65536, 65536 and 3392, and the string only grows as bytes arrive.
    if (remaining_ >= 0 && int64_t(count) > remaining_) Fail("bytes", count);
    std::string out;
    constexpr uint32_t kPiece = 1 << 16;
    uint32_t left = count;
    while (left > 0) {
      uint32_t n = left < kPiece ? left : kPiece;
      size_t at = out.size();
      // Each piece is read into the newly added tail; a short read throws through Read and the
      // partial string is dropped.
      out.resize(at + n);
      Read(out.data() + at, n, "bytes");
      left -= n;
    }
    return out;
  }
  // A text: u32 length and that many bytes; a last byte 0 is not part of the text.
  void Text(TMemoryStream& dest) {
    uint32_t length = U32LE();
    std::string bytes = Bytes(length);
    if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    dest.Clear();
    dest.Data() = std::move(bytes);
  }

 private:
  // Little-endian: the bytes 01 02 00 00 decode to 0x0201 = 513.
  static uint32_t Decode32(const uint8_t* b) {
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  }
  // A stream may return fewer bytes than asked, so this loops until it has the count or a read
  // returns 0 or less. It returns the bytes actually read and keeps offset_ and remaining_ in step
  // for later length checks and error messages.
  int64_t Fill(void* buffer, int64_t count) {
    auto* p = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
      int64_t n = s_.Read(p + done, count - done);
      if (n <= 0) break;
      done += n;
    }
    offset_ += done;
    if (remaining_ >= 0) remaining_ -= done;
    return done;
  }
  void Read(void* buffer, int64_t count, const char* what) {
    // Any shortfall becomes an EReadError naming the field.
    if (Fill(buffer, count) != count) Fail(what, count);
  }
  [[noreturn]] void Fail(const char* what, int64_t count) {
    throw EReadError("question record: " + std::string(what) + " of " + std::to_string(count) +
                     " bytes past the end at offset " + std::to_string(offset_));
  }

  TStream& s_;
  // Counts the bytes this reader has consumed, starting at 0; it is not the stream's own position.
  int64_t offset_ = 0;
  int64_t remaining_ = -1;
};

namespace {

// A text is stored without trailing NUL bytes. Dropping only the last one, as the reader does,
// would shorten a text that ends in several NULs by one byte at every save.
void PutText(std::string& out, const TMemoryStream& text) {
  std::string_view bytes = text.Data();
  while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
  // The length prefix has 32 bits, so a longer text is refused rather than stored with a wrapped
  // length.
  if (bytes.size() > std::numeric_limits<uint32_t>::max())
    throw EDBQuestionError("Text too long to store");
  PutU32LE(out, uint32_t(bytes.size()));
  out.append(bytes);
}

// A count stored in one byte.
void PutCount(std::string& out, size_t count, size_t minimum) {
  // The minimum is 1 for option and blank lists and 0 for answer lists. A count of 256 throws
  // instead of being stored as 0.
  if (count < minimum || count > 255) throw EDBQuestionError("Invalid Option Count.");
  PutU8(out, uint8_t(count));
}

// Replaces dest's bytes with a copy of source's.
void CopyText(TMemoryStream& dest, const TMemoryStream& source) {
  dest.Clear();
  dest.Data() = source.Data();
}

std::vector<std::unique_ptr<TMemoryStream>> CopyStreams(
    const std::vector<std::unique_ptr<TMemoryStream>>& source) {
  std::vector<std::unique_ptr<TMemoryStream>> out;
  out.reserve(source.size());
  // Each option gets its own new stream, so the copy and the original never share option texts.
  for (const auto& s : source) out.push_back(std::make_unique<TMemoryStream>(s->Data()));
  return out;
}

// Inflates a whole zlib-packed record within the record size cap, in place when the blob holds
// its bytes; the result lasts until the thread inflates again, which the parse never does.
std::string_view InflateRecord(TStream& blob) {
  return ZDecompressFrom(blob, kMaxQuestionRecordSize);
}

}  // namespace

// Any code not listed gives "Unknown Error".
std::string QuestionErrorText(int code) {
  switch (code) {
    case qrNoError:
      return "No Error";
    case qrInvalidClass:
      return "Invalid class for the given question type";
    case qrReadError:
      return "Data Read Error";
    case qrCorrupt:
      return "Question is corrupt";
    case qrWriteError:
      return "Data Write Error";
    case qrUnknownTextFormat:
      return "Unknown Text Format";
    case qrUnsupportedVersion:
      return "Unsupported Question Format Version";
    default:
      return "Unknown Error";
  }
}

// Types 5 and 6 share one name; CreateForType builds TDBLongQuestionWithSubquestions for type 6.
std::string QuestionTypeName(int questionType) {
  switch (questionType) {
    case 1:
      return "True / False";
    case 2:
      return "Multiple Choice";
    case 3:
      return "Short Question";
    case 4:
      return "Drag / Drop";
    case 5:
    case 6:
      return "Long Question";
    default:
      return "Unknown Type";
  }
}

// --- base ---

TDBQuestionBase::TDBQuestionBase() = default;

// Any other number gives a plain TDBQuestionBase, never null.
std::unique_ptr<TDBQuestionBase> TDBQuestionBase::CreateForType(int questionType) {
  switch (questionType) {
    case 1:
      return std::make_unique<TDBTrueFalseQuestion>();
    case 2:
      return std::make_unique<TDBMultipleChoiceQuestion>();
    case 3:
      return std::make_unique<TDBSocratesQuestion>();
    case 4:
      return std::make_unique<TDBClozeQuestion>();
    case 5:
      return std::make_unique<TDBLongQuestion>();
    case 6:
      return std::make_unique<TDBLongQuestionWithSubquestions>();
    default:
      return std::make_unique<TDBQuestionBase>();
  }
}

// Copies only the shared header and stem; each subclass's CreateCopy adds its own fields after
// this.
void TDBQuestionBase::CopyBase(const TDBQuestionBase& source) {
  QuestionType = source.QuestionType;
  TextFormat = source.TextFormat;
  HeaderValue = source.HeaderValue;
  CopyText(Stem, source.Stem);
}

std::unique_ptr<TDBQuestionBase> TDBQuestionBase::CreateCopy() const {
  auto copy = std::make_unique<TDBQuestionBase>();
  copy->CopyBase(*this);
  return copy;
}

// When inflating fails (bad data or over kMaxQuestionRecordSize), qrReadError comes back and no
// member has been touched.
int TDBQuestionBase::LoadFromBlob(TStream& blob) {
  std::string_view record;
  try {
    record = InflateRecord(blob);
  } catch (...) {
    return qrReadError;
  }
  TReadOnlyMemoryStream in(record);
  return LoadFromStream(in);
}

int TDBQuestionBase::LoadFromStream(TStream& stream) {
  try {
    // The subclass fields and the stem are reset first, so a failed load does not leave values
    // from an earlier record.
    ResetMembers();
    Stem.Clear();
    TQuestionRecordReader r(stream);
    if (r.U8() != kQuestionRecordMarker) return qrUnsupportedVersion;
    uint8_t format = r.U8();
    if (format >= 2) return qrUnknownTextFormat;
    TextFormat = format;
    QuestionType = r.U8();
    r.Text(Stem);
    HeaderValue = r.U32LE();
    // A classType_ of 0 accepts any type. A subclass built with a type, as type 6 is, rejects any
    // other type with qrInvalidClass, but only after the header fields have already been stored.
    if (classType_ != 0 && QuestionType != classType_) return qrInvalidClass;
    ReadBody(r);
    return qrNoError;
  } catch (const EDBQuestionError&) {
    return qrCorrupt;
  } catch (...) {
    return qrReadError;
  }
}

int TDBQuestionBase::SaveToStream(TStream& stream) {
  try {
    // The writer refuses the same formats the reader refuses.
    if (TextFormat >= 2) throw EDBQuestionError("Unknown Text Format");
    std::string out;
    PutU8(out, kQuestionRecordMarker);
    PutU8(out, TextFormat);
    PutU8(out, QuestionType);
    PutText(out, Stem);
    PutU32LE(out, HeaderValue);
    WriteBody(out);
    stream.WriteBytes(out);
    return qrNoError;
  } catch (...) {
    return qrWriteError;
  }
}

// --- type 1 ---

std::unique_ptr<TDBQuestionBase> TDBTrueFalseQuestion::CreateCopy() const {
  auto copy = std::make_unique<TDBTrueFalseQuestion>();
  copy->CopyBase(*this);
  copy->CorrectAnswer = CorrectAnswer;
  return copy;
}

void TDBTrueFalseQuestion::ResetMembers() {
  CorrectAnswer = false;
}

// Any nonzero byte reads as true, and it is written back as 1.
void TDBTrueFalseQuestion::ReadBody(TQuestionRecordReader& r) {
  CorrectAnswer = r.U8() != 0;
}

void TDBTrueFalseQuestion::WriteBody(std::string& out) {
  PutU8(out, CorrectAnswer ? 1 : 0);
}

// --- type 2 ---

std::unique_ptr<TDBQuestionBase> TDBMultipleChoiceQuestion::CreateCopy() const {
  auto copy = std::make_unique<TDBMultipleChoiceQuestion>();
  copy->CopyBase(*this);
  copy->Options = CopyStreams(Options);
  copy->OptionValues = OptionValues;
  copy->CorrectOption = CorrectOption;
  copy->Flags = Flags;
  copy->Flag0 = Flag0;
  return copy;
}

TMemoryStream& TDBMultipleChoiceQuestion::GetOption(int index) {
  // Option indexes start at 1: index 1 is Options[0].
  if (index < 1 || index > GetOptionCount()) throw EDBQuestionError("Option Index Out of Bounds");
  return *Options[size_t(index - 1)];
}

// Existing option texts and values are discarded, and CorrectOption goes back to 0, a value
// WriteBody refuses.
void TDBMultipleChoiceQuestion::SetOptionCount(int n) {
  if (n <= 0) throw EDBQuestionError("Invalid Option Count.");
  Options.clear();
  OptionValues.assign(size_t(n), 0);
  for (int i = 0; i < n; ++i) Options.push_back(std::make_unique<TMemoryStream>());
  CorrectOption = 0;
}

void TDBMultipleChoiceQuestion::SetCorrectOption(int index) {
  if (index < 1 || index > GetOptionCount() || index > 255)
    throw EDBQuestionError("Correct Option Index Out of Bounds");
  CorrectOption = uint8_t(index);
}

void TDBMultipleChoiceQuestion::ResetMembers() {
  Options.clear();
  OptionValues.clear();
  CorrectOption = 0;
  Flags = 0;
  Flag0 = false;
}

void TDBMultipleChoiceQuestion::ReadBody(TQuestionRecordReader& r) {
  // A stored count of 0 makes SetOptionCount throw, so the record loads as qrCorrupt. Each value
  // is a u32 read as signed, so FFFFFFFF becomes -1.
  SetOptionCount(r.U8());
  for (int i = 0; i < GetOptionCount(); ++i) {
    r.Text(*Options[size_t(i)]);
    OptionValues[size_t(i)] = int32_t(r.U32LE());
  }
  // The correct option must lie between 1 and the option count, or the load gives qrCorrupt.
  SetCorrectOption(r.U8());
  Flags = r.U8();
  // Flag0 mirrors bit 0 of Flags. The other bits are kept as read, and WriteBody merges Flag0 back
  // into bit 0.
  Flag0 = Flags & 1;
}

void TDBMultipleChoiceQuestion::WriteBody(std::string& out) {
  if (OptionValues.size() != Options.size()) throw EDBQuestionError("Invalid Option Count.");
  PutCount(out, Options.size(), 1);
  for (size_t i = 0; i < Options.size(); ++i) {
    PutText(out, *Options[i]);
    PutU32LE(out, uint32_t(OptionValues[i]));
  }
  // A question whose correct option was never set (still 0) cannot be saved.
  if (CorrectOption < 1 || CorrectOption > Options.size())
    throw EDBQuestionError("Correct Option Index Out of Bounds");
  PutU8(out, CorrectOption);
  Flags = uint8_t((Flags & ~1u) | (Flag0 ? 1u : 0u));
  PutU8(out, Flags);
}

// --- type 3 ---

std::unique_ptr<TDBQuestionBase> TDBSocratesQuestion::CreateCopy() const {
  auto copy = std::make_unique<TDBSocratesQuestion>();
  copy->CopyBase(*this);
  copy->Answers = Answers;
  copy->Flags = Flags;
  copy->Flag0 = Flag0;
  copy->Flag1 = Flag1;
  return copy;
}

void TDBSocratesQuestion::ResetMembers() {
  Answers.clear();
  Flags = 0;
  Flag0 = Flag1 = false;
}

// Answers are raw byte runs cut at their first NUL, unlike Text, which drops only one trailing
// NUL. A count of 0 is allowed.
void TDBSocratesQuestion::ReadBody(TQuestionRecordReader& r) {
  int n = r.U8();
  for (int i = 0; i < n; ++i) {
    std::string answer = r.Bytes(r.U32LE());
    if (size_t nul = answer.find('\0'); nul != std::string::npos) answer.resize(nul);
    Answers.push_back(std::move(answer));
  }
  Flags = r.U8();
  Flag0 = Flags & 1;
  Flag1 = Flags & 2;
}

void TDBSocratesQuestion::WriteBody(std::string& out) {
  PutCount(out, Answers.size(), 0);
  for (const std::string& a : Answers) {
    PutU32LE(out, uint32_t(a.size()));
    out += a;
  }
  // Bits 0 and 1 come from Flag0 and Flag1, and the rest is kept. Flags 0x0C with both set becomes
  // 0x0F.
  Flags = uint8_t((Flags & ~3u) | (Flag0 ? 1u : 0u) | (Flag1 ? 2u : 0u));
  PutU8(out, Flags);
}

// --- type 4 ---

std::unique_ptr<TDBQuestionBase> TDBClozeQuestion::CreateCopy() const {
  auto copy = std::make_unique<TDBClozeQuestion>();
  copy->CopyBase(*this);
  copy->Options = CopyStreams(Options);
  copy->BlankAnswers = BlankAnswers;
  copy->OptionValues = OptionValues;
  copy->Flags = Flags;
  copy->Flag0 = Flag0;
  copy->SplitMarks = SplitMarks;
  copy->AnyOrder = AnyOrder;
  return copy;
}

TMemoryStream& TDBClozeQuestion::GetOption(int index) {
  if (index < 1 || index > GetOptionCount()) throw EDBQuestionError("Option Index Out of Bounds");
  return *Options[size_t(index - 1)];
}

// The blank answers are cleared along with the options, so the blank list has to be sized again
// after this.
void TDBClozeQuestion::SetOptionCount(int n) {
  if (n <= 0) throw EDBQuestionError("Invalid Option Count.");
  Options.clear();
  OptionValues.assign(size_t(n), 0);
  for (int i = 0; i < n; ++i) Options.push_back(std::make_unique<TMemoryStream>());
  BlankAnswers.clear();
}

int TDBClozeQuestion::GetBlankAnswer(int blank) const {
  if (blank < 1 || blank > GetBlankCount()) throw EDBQuestionError("Blank Index Out of Bounds");
  return BlankAnswers[size_t(blank - 1)];
}

// Every answer starts at 0, which WriteBody refuses until it is changed to a valid option number.
void TDBClozeQuestion::SetBlankCount(int n) {
  if (n <= 0) throw EDBQuestionError("Invalid Option Count.");
  BlankAnswers.assign(size_t(n), 0);
}

void TDBClozeQuestion::ResetMembers() {
  Options.clear();
  OptionValues.clear();
  BlankAnswers.clear();
  Flags = 0;
  Flag0 = false;
  SplitMarks = true;
  AnyOrder = false;
}

void TDBClozeQuestion::ReadBody(TQuestionRecordReader& r) {
  SetOptionCount(r.U8());
  for (int i = 0; i < GetOptionCount(); ++i) {
    r.Text(*Options[size_t(i)]);
    OptionValues[size_t(i)] = int32_t(r.U32LE());
  }
  SetBlankCount(r.U8());
  for (int& answer : BlankAnswers) {
    answer = r.U8();
    // A blank must name one of the choices; the report prints the choice it names.
    if (answer < 1 || answer > GetOptionCount())
      throw EDBQuestionError("Blank Answer Out of Bounds");
  }
  Flags = r.U8();
  Flag0 = Flags & 1;
  // SplitMarks is stored inverted: bit 1 clear means true, so a Flags byte of 0 gives the same
  // defaults as ResetMembers. A Flags byte of 6 gives Flag0 false, SplitMarks false and AnyOrder
  // true.
  SplitMarks = !(Flags & 2);
  AnyOrder = Flags & 4;
}

void TDBClozeQuestion::WriteBody(std::string& out) {
  if (OptionValues.size() != Options.size()) throw EDBQuestionError("Invalid Option Count.");
  PutCount(out, Options.size(), 1);
  for (size_t i = 0; i < Options.size(); ++i) {
    PutText(out, *Options[i]);
    PutU32LE(out, uint32_t(OptionValues[i]));
  }
  PutCount(out, BlankAnswers.size(), 1);
  for (int answer : BlankAnswers) {
    // Answers are checked again here because they can change after loading.
    if (answer < 1 || answer > GetOptionCount())
      throw EDBQuestionError("Blank Answer Out of Bounds");
    PutU8(out, uint8_t(answer));
  }
  // This is the inverse of the read: Flag0 true, SplitMarks true and AnyOrder true give 1 | 0 | 4
  // = 5 in the low bits.
  Flags =
      uint8_t((Flags & ~7u) | (Flag0 ? 1u : 0u) | (SplitMarks ? 0u : 2u) | (AnyOrder ? 4u : 0u));
  PutU8(out, Flags);
}

// --- type 5 ---

std::unique_ptr<TDBQuestionBase> TDBLongQuestion::CreateCopy() const {
  auto copy = std::make_unique<TDBLongQuestion>();
  copy->CopyBase(*this);
  CopyText(copy->ModelAnswer, ModelAnswer);
  copy->Marks = Marks;
  return copy;
}

void TDBLongQuestion::ResetMembers() {
  ModelAnswer.Clear();
  Marks = 0;
}

void TDBLongQuestion::ReadBody(TQuestionRecordReader& r) {
  r.Text(ModelAnswer);
  // Marks is one byte, 0 to 255.
  Marks = r.U8();
}

void TDBLongQuestion::WriteBody(std::string& out) {
  PutText(out, ModelAnswer);
  PutU8(out, Marks);
}

// --- type 6 ---

TDBLongQuestionWithSubquestions::TDBLongQuestionWithSubquestions() : TDBQuestionBase(6) {
  // Every subquestion starts worth 1 mark; Clear restores this, and it stays for marks that older
  // records lack.
  SubMarks.fill(1);
}

std::unique_ptr<TDBQuestionBase> TDBLongQuestionWithSubquestions::CreateCopy() const {
  auto copy = std::make_unique<TDBLongQuestionWithSubquestions>();
  copy->CopyBase(*this);
  for (int i = 0; i < kSubquestions; ++i) {
    CopyText(copy->SubStem[size_t(i)], SubStem[size_t(i)]);
    CopyText(copy->SubAnswer[size_t(i)], SubAnswer[size_t(i)]);
  }
  copy->SubMarks = SubMarks;
  return copy;
}

// Subquestion indexes start at 0, unlike option and blank indexes.
static size_t SubIndex(int index) {
  if (index < 0 || index >= TDBLongQuestionWithSubquestions::kSubquestions)
    throw EDBQuestionError("Sub-question Index Out of Bounds");
  return size_t(index);
}

TMemoryStream& TDBLongQuestionWithSubquestions::GetSubStem(int index) {
  return SubStem[SubIndex(index)];
}

TMemoryStream& TDBLongQuestionWithSubquestions::GetSubAnswer(int index) {
  return SubAnswer[SubIndex(index)];
}

int32_t TDBLongQuestionWithSubquestions::GetSubMarks(int index) const {
  return SubMarks[SubIndex(index)];
}

void TDBLongQuestionWithSubquestions::SetSubMarks(int index, int32_t marks) {
  SubMarks[SubIndex(index)] = marks;
}

// Only the leading non-empty stems count: stems "a", "" and "c" give 1.
int TDBLongQuestionWithSubquestions::GetSubquestionCount() const {
  int n = 0;
  while (n < kSubquestions && !SubStem[size_t(n)].Data().empty()) ++n;
  return n;
}

// The marks are summed in 64 bits and clamped, so two subquestions of INT32_MAX marks give
// INT32_MAX instead of overflowing.
int32_t TDBLongQuestionWithSubquestions::GetTotalMarks() const {
  int64_t total = 0;
  for (int i = 0; i < GetSubquestionCount(); ++i) total += SubMarks[size_t(i)];
  if (total > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (total < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(total);
}

void TDBLongQuestionWithSubquestions::Clear() {
  for (auto& s : SubStem) s.Clear();
  for (auto& s : SubAnswer) s.Clear();
  SubMarks.fill(1);
}

// All kSubquestions stem and answer pairs must be present; only the marks may be missing.
void TDBLongQuestionWithSubquestions::ReadBody(TQuestionRecordReader& r) {
  for (int i = 0; i < kSubquestions; ++i) {
    r.Text(SubStem[size_t(i)]);
    r.Text(SubAnswer[size_t(i)]);
  }
  // Older records end before the marks: those not present stay 1.
  for (int32_t& marks : SubMarks) {
    uint32_t v;
    // A clean end stops the loop, while a partial value throws.
    if (!r.TryU32LE(v)) break;
    marks = int32_t(v);
  }
}

void TDBLongQuestionWithSubquestions::WriteBody(std::string& out) {
  for (int i = 0; i < kSubquestions; ++i) {
    PutText(out, SubStem[size_t(i)]);
    PutText(out, SubAnswer[size_t(i)]);
  }
  // Every mark is written, so a saved record always has the full tail.
  for (int32_t marks : SubMarks) PutU32LE(out, uint32_t(marks));
}

// --- feedback ---

int TDBQuestionFeedBack::LoadFromBlob(TStream& blob) {
  std::string_view record;
  try {
    record = InflateRecord(blob);
  } catch (...) {
    // Only the texts are cleared here; TextFormat and the three values keep their earlier
    // contents.
    FeedbackText1.Clear();
    FeedbackText2.Clear();
    FeedbackText3.Clear();
    return qrReadError;
  }
  TReadOnlyMemoryStream in(record);
  return LoadFromStream(in);
}

// A feedback record has no type, stem or header value. Every failure, including data that ends too
// early, gives qrReadError.
int TDBQuestionFeedBack::LoadFromStream(TStream& stream) {
  try {
    FeedbackText1.Clear();
    FeedbackText2.Clear();
    FeedbackText3.Clear();
    TQuestionRecordReader r(stream);
    if (r.U8() != kQuestionRecordMarker) return qrUnsupportedVersion;
    uint8_t format = r.U8();
    if (format >= 2) return qrUnknownTextFormat;
    TextFormat = format;
    r.Text(FeedbackText1);
    r.Text(FeedbackText2);
    r.Text(FeedbackText3);
    // The values are u32 read as signed, so FFFFFFFF becomes -1.
    FeedbackValue1 = int32_t(r.U32LE());
    FeedbackValue2 = int32_t(r.U32LE());
    FeedbackValue3 = int32_t(r.U32LE());
    return qrNoError;
  } catch (...) {
    return qrReadError;
  }
}

int TDBQuestionFeedBack::SaveToStream(TStream& stream) {
  try {
    if (TextFormat >= 2) throw EDBQuestionError("Unknown Text Format");
    std::string out;
    PutU8(out, kQuestionRecordMarker);
    PutU8(out, TextFormat);
    PutText(out, FeedbackText1);
    PutText(out, FeedbackText2);
    PutText(out, FeedbackText3);
    PutU32LE(out, uint32_t(FeedbackValue1));
    PutU32LE(out, uint32_t(FeedbackValue2));
    PutU32LE(out, uint32_t(FeedbackValue3));
    stream.WriteBytes(out);
    return qrNoError;
  } catch (...) {
    return qrWriteError;
  }
}
