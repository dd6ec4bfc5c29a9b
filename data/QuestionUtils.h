#pragma once
// The question model: one class per question type, each reading and writing its part of the
// packed question record ("StemData"), and the feedback record ("FeedbackData").
//
// A record in the database is a zlib stream; LoadFromBlob inflates it, LoadFromStream and
// SaveToStream work on the inflated bytes. To store a question:
//   TZCompressionStream z(blob); if (q.SaveToStream(z) == 0) z.Finish();
//
// Loading never throws: it returns one of the result codes below, and QuestionErrorText gives
// its message. The count and index setters throw EDBQuestionError to direct callers.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Exception.h"
#include "Streams.h"

class EDBQuestionError : public Exception {
 public:
  using Exception::Exception;
};

// Result codes of loading and saving.
constexpr int qrNoError = 0;
constexpr int qrInvalidClass = -1;  // the record's type is not the class's
constexpr int qrReadError = -2;     // truncated or corrupt data
constexpr int qrCorrupt = -3;       // a count or index out of bounds
constexpr int qrWriteError = -4;    // any failure while writing
constexpr int qrUnknownTextFormat = -5;
constexpr int qrUnsupportedVersion = -6;

constexpr uint8_t kQuestionRecordMarker = 0x80;
// Inflated records larger than this are refused as corrupt.
constexpr int64_t kMaxQuestionRecordSize = int64_t(64) << 20;

class TQuestionRecordReader;

std::string QuestionErrorText(int code);
std::string QuestionTypeName(int questionType);

// Fields common to every question type. The base class reads the common part of any record and
// ignores the body, so it loads every type.
class TDBQuestionBase {
 public:
  TDBQuestionBase();
  virtual ~TDBQuestionBase() = default;
  TDBQuestionBase(const TDBQuestionBase&) = delete;
  TDBQuestionBase& operator=(const TDBQuestionBase&) = delete;

  // The class of a question type code (1-6; any other code gives the base class).
  static std::unique_ptr<TDBQuestionBase> CreateForType(int questionType);

  // A new question of the same class holding copies of every member; streams at position 0.
  virtual std::unique_ptr<TDBQuestionBase> CreateCopy() const;

  // Reads a zlib-packed record from blob (a database blob stream or any other stream).
  int LoadFromBlob(TStream& blob);
  // Reads an inflated record from the stream's position.
  virtual int LoadFromStream(TStream& stream);
  // Writes the inflated record at the stream's position. Nothing is written when the question
  // cannot be stored (a count above 255, an index out of bounds): the result is then -4.
  virtual int SaveToStream(TStream& stream);

  uint8_t QuestionType = 0;
  uint8_t TextFormat = 0;  // 0 plain text, 1 rich text
  TMemoryStream Stem;
  uint32_t HeaderValue = 0;

 protected:
  explicit TDBQuestionBase(uint8_t classType) : QuestionType(classType), classType_(classType) {}
  // Copies the common fields from source (used by the descendants' CreateCopy).
  void CopyBase(const TDBQuestionBase& source);
  // Resets the members a load fills, in each class.
  virtual void ResetMembers() {}
  // Reads the body after the common part; throws on bad data.
  virtual void ReadBody(TQuestionRecordReader&) {}
  // Appends the body to the record; throws EDBQuestionError when it cannot be stored.
  virtual void WriteBody(std::string&) {}

 private:
  const uint8_t classType_ = 0;  // the type code of the class; 0 accepts any record
};

// Type 1.
class TDBTrueFalseQuestion : public TDBQuestionBase {
 public:
  TDBTrueFalseQuestion() : TDBQuestionBase(1) {}
  std::unique_ptr<TDBQuestionBase> CreateCopy() const override;

  bool CorrectAnswer = false;

 protected:
  void ResetMembers() override;
  void ReadBody(TQuestionRecordReader& r) override;
  void WriteBody(std::string& out) override;
};

// Type 2.
class TDBMultipleChoiceQuestion : public TDBQuestionBase {
 public:
  TDBMultipleChoiceQuestion() : TDBQuestionBase(2) {}
  std::unique_ptr<TDBQuestionBase> CreateCopy() const override;

  int GetOptionCount() const { return int(Options.size()); }
  // 1-based; EDBQuestionError when out of bounds.
  TMemoryStream& GetOption(int index);
  // Replaces the options by n empty ones with value 0 and clears the correct option.
  void SetOptionCount(int n);
  // 1-based; EDBQuestionError when 0 or above the option count.
  void SetCorrectOption(int index);

  std::vector<std::unique_ptr<TMemoryStream>> Options;
  std::vector<int32_t> OptionValues;
  uint8_t CorrectOption = 0;  // 1-based, 0 = none
  uint8_t Flags = 0;
  bool Flag0 = false;  // Flags bit 0

 protected:
  void ResetMembers() override;
  void ReadBody(TQuestionRecordReader& r) override;
  void WriteBody(std::string& out) override;
};

// Type 3: the short question.
class TDBSocratesQuestion : public TDBQuestionBase {
 public:
  TDBSocratesQuestion() : TDBQuestionBase(3) {}
  std::unique_ptr<TDBQuestionBase> CreateCopy() const override;

  std::vector<std::string> Answers;  // the accepted short answers
  uint8_t Flags = 0;
  bool Flag0 = false;  // Flags bit 0
  bool Flag1 = false;  // Flags bit 1

 protected:
  void ResetMembers() override;
  void ReadBody(TQuestionRecordReader& r) override;
  void WriteBody(std::string& out) override;
};

// Type 4: the drag / drop (cloze) question.
class TDBClozeQuestion : public TDBQuestionBase {
 public:
  TDBClozeQuestion() : TDBQuestionBase(4) {}
  std::unique_ptr<TDBQuestionBase> CreateCopy() const override;

  int GetOptionCount() const { return int(Options.size()); }
  // 1-based; EDBQuestionError when out of bounds.
  TMemoryStream& GetOption(int index);
  // Replaces the choices by n empty ones with value 0 and empties the blanks.
  void SetOptionCount(int n);
  int GetBlankCount() const { return int(BlankAnswers.size()); }
  // The 1-based choice that fills the 1-based blank; EDBQuestionError when out of bounds.
  int GetBlankAnswer(int blank) const;
  // n blanks, each answered by choice 0 (none) until set.
  void SetBlankCount(int n);

  std::vector<std::unique_ptr<TMemoryStream>> Options;
  std::vector<int> BlankAnswers;
  std::vector<int32_t> OptionValues;
  uint8_t Flags = 0;
  bool Flag0 = false;      // Flags bit 0
  bool SplitMarks = true;  // Flags bit 1 clear: the marks are shared per blank
  bool AnyOrder = false;   // Flags bit 2: the blanks may be answered in any order

 protected:
  void ResetMembers() override;
  void ReadBody(TQuestionRecordReader& r) override;
  void WriteBody(std::string& out) override;
};

// Type 5.
class TDBLongQuestion : public TDBQuestionBase {
 public:
  TDBLongQuestion() : TDBQuestionBase(5) {}
  std::unique_ptr<TDBQuestionBase> CreateCopy() const override;

  TMemoryStream ModelAnswer;
  uint8_t Marks = 0;

 protected:
  void ResetMembers() override;
  void ReadBody(TQuestionRecordReader& r) override;
  void WriteBody(std::string& out) override;
};

// Type 6: a long question of up to five sub-questions.
class TDBLongQuestionWithSubquestions : public TDBQuestionBase {
 public:
  static constexpr int kSubquestions = 5;
  TDBLongQuestionWithSubquestions();
  std::unique_ptr<TDBQuestionBase> CreateCopy() const override;

  // 0-based; EDBQuestionError when outside 0..4.
  TMemoryStream& GetSubStem(int index);
  TMemoryStream& GetSubAnswer(int index);
  int32_t GetSubMarks(int index) const;
  void SetSubMarks(int index, int32_t marks);
  // The number of leading sub-questions with a stem (0-5).
  int GetSubquestionCount() const;
  // The marks of those sub-questions added up (held within the 32-bit range).
  int32_t GetTotalMarks() const;
  // Empties every sub-question text and sets every mark to 1.
  void Clear();

  std::array<TMemoryStream, kSubquestions> SubAnswer;
  std::array<TMemoryStream, kSubquestions> SubStem;
  std::array<int32_t, kSubquestions> SubMarks;

 protected:
  void ResetMembers() override { Clear(); }
  void ReadBody(TQuestionRecordReader& r) override;
  void WriteBody(std::string& out) override;
};

// The feedback record of a question.
class TDBQuestionFeedBack {
 public:
  TDBQuestionFeedBack() = default;
  TDBQuestionFeedBack(const TDBQuestionFeedBack&) = delete;
  TDBQuestionFeedBack& operator=(const TDBQuestionFeedBack&) = delete;

  // Reads a zlib-packed feedback record: 0, -2, -5 or -6.
  int LoadFromBlob(TStream& blob);
  // The inflated record at the stream's position: 0, -2, -5 or -6.
  int LoadFromStream(TStream& stream);
  // Writes the inflated record: 0 or -4.
  int SaveToStream(TStream& stream);

  uint8_t TextFormat = 0;
  TMemoryStream FeedbackText1;
  TMemoryStream FeedbackText2;  // printed as the explanation
  TMemoryStream FeedbackText3;
  int32_t FeedbackValue1 = 0;
  int32_t FeedbackValue2 = 0;
  int32_t FeedbackValue3 = 0;
};
