/*
 * Builds question records in the stored form and the SQL that inserts them: each builder fills one
 * question type with RTF text, packs it by saving it to a memory stream and compressing the bytes
 * with ZCompress, and returns those bytes. QuestionSql then writes the bytes as a hex literal into
 * an INSERT on Questions. A caller builds a record first and passes its result to QuestionSql.
 * Every builder sets TextFormat to 1 before adding its RTF text.
 */
#pragma once
// Packed question records for the question-list and print-options tests, and the SQL that
// stores them (hex literals, so isql-fb writes the exact bytes).
#include <string>
#include <vector>

#include "QuestionUtils.h"
#include "ZLib.h"

// Wraps body in a minimal RTF document with Arial as font 0 at \fs20, which is half-points, so 10
// pt. The body goes in unescaped, so any braces or backslashes in it are read as RTF.
inline std::string Rtf(const std::string& body) {
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 " + body + "\\par\n}";
}

// Throws if SaveToStream reports anything but 0, so a record that cannot be saved stops the test
// instead of storing partial bytes.
inline std::string Pack(TDBQuestionBase& q) {
  TMemoryStream raw;
  if (q.SaveToStream(raw) != 0) throw std::runtime_error("test record cannot be packed");
  return ZCompress(raw.Data());
}

// Cleared first, so the text replaces what the stream held instead of being appended to it.
inline void SetText(TMemoryStream& stream, const std::string& text) {
  stream.Clear();
  stream.Write(text.data(), int64_t(text.size()));
}

// Two uppercase digits per byte, high half first: the byte 0xA7 gives "A7". Empty input gives an
// empty string.
inline std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The numbers go in unquoted, and the packed bytes go in as x'…'. graphic and doc default to 0.
inline std::string QuestionSql(int id, int type, const std::string& packed, int marks,
                               int graphic = 0, int doc = 0) {
  return "INSERT INTO Questions (\"QuestionID\", \"Type\", \"StemData\", \"MarkAllocation\", "
         "\"GraphicID\", \"DocID\") VALUES (" +
         std::to_string(id) + ", " + std::to_string(type) + ", x'" + Hex(packed) + "', " +
         std::to_string(marks) + ", " + std::to_string(graphic) + ", " + std::to_string(doc) +
         ");\n";
}

inline std::string TrueFalse(const std::string& stem, bool answer) {
  TDBTrueFalseQuestion q;
  q.TextFormat = 1;
  SetText(q.Stem, Rtf(stem));
  q.CorrectAnswer = answer;
  return Pack(q);
}

inline std::string MultipleChoice(const std::string& stem, const std::vector<std::string>& options,
                                  int correct) {
  TDBMultipleChoiceQuestion q;
  q.TextFormat = 1;
  SetText(q.Stem, Rtf(stem));
  q.SetOptionCount(int(options.size()));
  // GetOption counts from 1, so options[0] becomes option 1.
  for (size_t i = 0; i < options.size(); ++i) SetText(q.GetOption(int(i) + 1), Rtf(options[i]));
  // With correct at 0 SetCorrectOption is never called, and the record keeps whatever the question
  // holds by default.
  if (correct) q.SetCorrectOption(correct);
  return Pack(q);
}

inline std::string ShortQuestion(const std::string& stem, const std::vector<std::string>& answers) {
  TDBSocratesQuestion q;
  q.TextFormat = 1;
  SetText(q.Stem, Rtf(stem));
  q.Answers = answers;
  return Pack(q);
}

inline std::string Cloze(const std::string& stem, const std::vector<std::string>& choices,
                         const std::vector<int>& blanks) {
  TDBClozeQuestion q;
  q.TextFormat = 1;
  SetText(q.Stem, Rtf(stem));
  q.SetOptionCount(int(choices.size()));
  for (size_t i = 0; i < choices.size(); ++i) SetText(q.GetOption(int(i) + 1), Rtf(choices[i]));
  q.SetBlankCount(int(blanks.size()));
  // SetBlankCount sizes BlankAnswers before they are written by index from 0.
  for (size_t i = 0; i < blanks.size(); ++i) q.BlankAnswers[i] = blanks[i];
  return Pack(q);
}

inline std::string LongQuestion(const std::string& stem, const std::string& model, int marks) {
  TDBLongQuestion q;
  q.TextFormat = 1;
  SetText(q.Stem, Rtf(stem));
  SetText(q.ModelAnswer, Rtf(model));
  // Narrowed to one byte, so only values from 0 to 255 keep their number.
  q.Marks = uint8_t(marks);
  return Pack(q);
}

inline std::string LongWithSubquestions(const std::string& stem, const std::vector<int>& marks) {
  TDBLongQuestionWithSubquestions q;
  q.TextFormat = 1;
  SetText(q.Stem, Rtf(stem));
  for (size_t i = 0; i < marks.size(); ++i) {
    // Sub-stems are indexed from 0 but labelled from 1: index 0 reads "Part 1". The length of
    // marks sets the number of parts.
    SetText(q.GetSubStem(int(i)), Rtf("Part " + std::to_string(i + 1)));
    q.SetSubMarks(int(i), marks[i]);
  }
  return Pack(q);
}
