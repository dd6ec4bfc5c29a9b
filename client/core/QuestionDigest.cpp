/*
 * Turns one packed question record into what the list and the print options show: Load decodes the
 * record into the question model for its type, DigestQuestion flattens stem and answer into
 * one-line digests and settles the row's marks, PrintMarks gives the marks a printout counts
 * without loading records whose defaults need none, and QuestionDetailText lays the record out as
 * pieces for the detail panes, which PanePlainText can flatten. Each function goes on after a
 * record fails to load, reporting the model's result code or falling back to marks that need no
 * record.
 */
#include "QuestionDigest.h"

#include <algorithm>
#include <climits>

#include "MarkAllocation.h"
#include "QuestionUtils.h"
#include "RichTextPlain.h"
#include "SharedUtils.h"

namespace {

std::string Plain(TMemoryStream& stream) {
  return RichTextPlain(stream.Data());
}

std::string JoinAnswers(const std::vector<std::string>& answers, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < answers.size(); ++i) {
    if (i) out += separator;
    out += answers[i];
  }
  return out;
}

// Returns the question whatever the outcome; the code is left in result, and every caller checks
// it before casting the question to its type.
std::unique_ptr<TDBQuestionBase> Load(int type, const std::string& stemData, int& result) {
  auto question = TDBQuestionBase::CreateForType(type);
  TReadOnlyMemoryStream blob(stemData.data(), stemData.size());
  result = question->LoadFromBlob(blob);
  return question;
}

int32_t Clamp32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t ClozeDefaultMarks(const TDBClozeQuestion& q, const TMarkAllocationContainer& defaults) {
  const int32_t mark = defaults.GetMark(4);
  // With 2 marks per blank and 3 blanks this gives 6; a product past the 32-bit range is clamped
  // to INT32_MAX rather than wrapping.
  return defaults.MarksPerBlank ? Clamp32(int64_t(mark) * q.GetBlankCount()) : mark;
}

int64_t AddMarks(int64_t total, int32_t marks) {
  return total + marks;
}

TQuestionDigest DigestQuestion(int type, const std::string& stemData, int32_t ownMarks,
                               const TMarkAllocationContainer& defaults) {
  TQuestionDigest d;
  d.Marks = ownMarks;
  auto question = Load(type, stemData, d.LoadResult);
  // On a load failure the row keeps its own marks, empty digests and DefaultMarks false.
  if (d.LoadResult != qrNoError) return d;
  d.StemDigest = ReplaceLineBreaks(Plain(question->Stem), "/ ");
  int32_t fallback = 0;
  switch (type) {
    case 1: {
      auto& q = static_cast<TDBTrueFalseQuestion&>(*question);
      d.AnswerDigest = q.CorrectAnswer ? "True" : "False";
      fallback = defaults.GetMark(1);
      break;
    }
    case 2: {
      auto& q = static_cast<TDBMultipleChoiceQuestion&>(*question);
      // An option number outside 1 to the option count leaves the answer digest empty.
      if (q.CorrectOption >= 1 && q.CorrectOption <= q.GetOptionCount())
        d.AnswerDigest = ReplaceLineBreaks(Plain(q.GetOption(q.CorrectOption)), kOptionSeparator);
      fallback = defaults.GetMark(2);
      break;
    }
    case 3: {
      auto& q = static_cast<TDBSocratesQuestion&>(*question);
      d.AnswerDigest = JoinAnswers(q.Answers, " / ");
      fallback = defaults.GetMark(3);
      break;
    }
    case 4: {
      auto& q = static_cast<TDBClozeQuestion&>(*question);
      std::vector<std::string> fills;
      for (int blank = 1; blank <= q.GetBlankCount(); ++blank) {
        const int choice = q.GetBlankAnswer(blank);
        // A blank whose choice is out of range contributes an empty string, so positions stay
        // aligned: blanks answered with option texts A, none and B join as "A, , B".
        fills.push_back(choice >= 1 && choice <= q.GetOptionCount()
                            ? ReplaceLineBreaks(Plain(q.GetOption(choice)), kOptionSeparator)
                            : std::string());
      }
      d.AnswerDigest = JoinAnswers(fills, ", ");
      fallback = ClozeDefaultMarks(q, defaults);
      break;
    }
    case 5: {
      auto& q = static_cast<TDBLongQuestion&>(*question);
      d.AnswerDigest = ReplaceLineBreaks(Plain(q.ModelAnswer), "/ ");
      fallback = q.Marks;
      break;
    }
    case 6:
      // The sub-questions' total, as the printout counts it; nothing to store, as it is the
      // question's own.
      if (ownMarks == 0)
        d.Marks = static_cast<TDBLongQuestionWithSubquestions&>(*question).GetTotalMarks();
      return d;
    default:
      return d;  // no default marks for other types
  }
  // Only a question without marks of its own takes the fallback: with ownMarks 0 and a true/false
  // default of 1 the row shows 1 and is flagged as default.
  if (ownMarks == 0) {
    d.Marks = fallback;
    d.DefaultMarks = true;
  }
  return d;
}

int32_t PrintMarks(int type, const std::string& stemData, int32_t ownMarks,
                   const TMarkAllocationContainer& defaults) {
  if (ownMarks != 0) return ownMarks;
  int result = 0;
  switch (type) {
    // The defaults of these types need no record, so nothing is loaded.
    case 1:
    case 2:
    case 3:
      return defaults.GetMark(type);
    case 4: {
      auto q = Load(type, stemData, result);
      // A cloze that fails to load cannot be counted per blank, so it gets the unscaled type-4
      // mark.
      if (result != qrNoError) return defaults.GetMark(4);
      return ClozeDefaultMarks(static_cast<TDBClozeQuestion&>(*q), defaults);
    }
    case 5: {
      auto q = Load(type, stemData, result);
      // For the long question types a failed load counts as 0 marks.
      return result == qrNoError ? static_cast<TDBLongQuestion&>(*q).Marks : 0;
    }
    case 6: {
      auto q = Load(type, stemData, result);
      return result == qrNoError ? static_cast<TDBLongQuestionWithSubquestions&>(*q).GetTotalMarks()
                                 : 0;
    }
    default:
      return 0;
  }
}

std::string PanePlainText(const TPaneText& pane) {
  std::string out;
  for (size_t i = 0; i < pane.size(); ++i) {
    if (i) out += "\r\n";
    // Stored pieces go through RichTextPlain and our own lines stay as they are; three pieces give
    // two CR LF separators.
    out += pane[i].Stored ? RichTextPlain(pane[i].Bytes) : pane[i].Bytes;
  }
  return out;
}

TQuestionText QuestionDetailText(int type, const std::string& stemData) {
  TQuestionText t;
  auto line = [](std::string text) { return TTextPiece{false, std::move(text)}; };
  auto stored = [](const TMemoryStream& s) { return TTextPiece{true, s.Data()}; };
  auto question = Load(type, stemData, t.LoadResult);
  // On a load failure the stem pane shows the error, and the answer pane stays empty unless the
  // type is outside 1 to 5.
  if (t.LoadResult != qrNoError) {
    t.Stem = {line("Error: " + QuestionErrorText(t.LoadResult))};
    if (type < 1 || type > 5) t.Answer = {line("Unknown Question Type")};
    return t;
  }
  t.Stem = {stored(question->Stem)};
  // After the stem an empty line, then per option an empty line, its caption and its text.
  auto appendOptions = [&](const std::vector<std::unique_ptr<TMemoryStream>>& options) {
    if (options.empty()) return;
    t.Stem.push_back(line(""));
    for (size_t i = 0; i < options.size(); ++i) {
      t.Stem.push_back(line(""));
      t.Stem.push_back(line("Option " + std::to_string(i + 1) + ":"));
      t.Stem.push_back(stored(*options[i]));
    }
  };
  switch (type) {
    case 1:
      t.Answer = {
          line(static_cast<TDBTrueFalseQuestion&>(*question).CorrectAnswer ? "True" : "False")};
      break;
    case 2: {
      auto& q = static_cast<TDBMultipleChoiceQuestion&>(*question);
      if (q.CorrectOption >= 1 && q.CorrectOption <= q.GetOptionCount())
        t.Answer = {stored(q.GetOption(q.CorrectOption))};
      appendOptions(q.Options);
      break;
    }
    case 3:
      for (const std::string& answer : static_cast<TDBSocratesQuestion&>(*question).Answers)
        t.Answer.push_back(line(answer));
      break;
    case 4: {
      auto& q = static_cast<TDBClozeQuestion&>(*question);
      appendOptions(q.Options);
      // Each blank gets its caption, preceded by an empty line from the second blank on; the
      // chosen option's text follows only when its number is in range.
      for (int blank = 1; blank <= q.GetBlankCount(); ++blank) {
        if (blank > 1) t.Answer.push_back(line(""));
        t.Answer.push_back(line("Answer " + std::to_string(blank) + ":"));
        const int choice = q.GetBlankAnswer(blank);
        if (choice >= 1 && choice <= q.GetOptionCount())
          t.Answer.push_back(stored(q.GetOption(choice)));
      }
      break;
    }
    case 5:
      t.Answer = {stored(static_cast<TDBLongQuestion&>(*question).ModelAnswer)};
      break;
    default:
      t.Answer = {line("Unknown Question Type")};
  }
  return t;
}
