#pragma once
// What the question list and the print options read from one packed question record: the
// digests of its stem and answer, the marks that apply when the question has none of its own,
// and the full texts of the detail panes. Plain functions over the question model.
#include <cstdint>
#include <string>
#include <vector>

class TMarkAllocationContainer;
class TDBClozeQuestion;

// One list row's content as read from a record.
struct TQuestionDigest {
  std::string StemDigest;    // WIN1252
  std::string AnswerDigest;  // WIN1252
  int32_t Marks = 0;
  bool DefaultMarks = false;  // the marks came from the defaults, not from the question
  int LoadResult = 0;         // 0, or the question model's result code
};

// The separator of options in a digest.
inline const std::string kOptionSeparator = " | ";

// Digests of a record (zlib-packed "StemData") of a type; ownMarks is "MarkAllocation".
TQuestionDigest DigestQuestion(int type, const std::string& stemData, int32_t ownMarks,
                               const TMarkAllocationContainer& defaults);

// The marks the printout counts for a question (the print options' rule): own marks when not 0;
// else by type from the defaults, the cloze per blank, the long question its own, the long
// question with sub-questions their total; 0 otherwise.
int32_t PrintMarks(int type, const std::string& stemData, int32_t ownMarks,
                   const TMarkAllocationContainer& defaults);

// A pane's content: stored texts (rich or plain, as the record holds them) and lines of our own,
// one after the other.
struct TTextPiece {
  bool Stored = false;  // a text of the record; else a line of WIN1252 text
  std::string Bytes;
};
using TPaneText = std::vector<TTextPiece>;
// The pane as plain WIN1252 text, lines ending CR LF.
std::string PanePlainText(const TPaneText& pane);

// total + marks: a question's marks are 32-bit as the database holds them, their total is
// summed in 64 bits so that it never wraps nor stops short.
int64_t AddMarks(int64_t total, int32_t marks);

// The default marks of a cloze question: the defaults' mark for type 4, times its blanks when
// marks count per blank (held within the 32-bit range of a question's marks).
int32_t ClozeDefaultMarks(const TDBClozeQuestion& q, const TMarkAllocationContainer& defaults);

// The detail panes of one question.
struct TQuestionText {
  TPaneText Stem;
  TPaneText Answer;
  int LoadResult = 0;
};
TQuestionText QuestionDetailText(int type, const std::string& stemData);
