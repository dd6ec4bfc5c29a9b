/*
 * Turns a demo question into the two compressed blobs the bank stores. MakeQuestion creates the
 * question object for the question's type and copies stem, options, answers and marks into it,
 * converting mark-up to RTF or plain text by TextFormat. PackQuestionRecord then serializes that
 * object to a memory stream and compresses it at zlib level 9. PackFeedbackRecord does the same
 * for the three feedback texts. A non-zero save code becomes an exception naming the question.
 */
#include "PackedRecords.h"

#include <algorithm>
#include <stdexcept>

#include "QuestionUtils.h"
#include "Rtf.h"
#include "ZLib.h"

namespace {

// Empty mark-up stays empty instead of becoming an RTF document with no text; TextFormat 1 selects
// RTF, any other value plain text.
std::string Format(const DemoQuestion& q, const std::string& markup) {
  if (markup.empty()) return {};
  return q.TextFormat == 1 ? MarkupToRtf(markup) : MarkupToPlain(markup);
}

// Replaces the stream's contents and rewinds to position 0, so later reads begin at the first
// written byte.
void SetText(TMemoryStream& stream, const std::string& bytes) {
  stream.Clear();
  stream.WriteBytes(bytes);
  stream.Seek(0, TSeekOrigin::soBeginning);
}

// Fills the question object of the demo question's type.
std::unique_ptr<TDBQuestionBase> MakeQuestion(const DemoQuestion& q) {
  std::unique_ptr<TDBQuestionBase> question = TDBQuestionBase::CreateForType(q.Type);
  question->TextFormat = uint8_t(q.TextFormat);
  // A ready-made StemRtf is used as is, bypassing the mark-up conversion.
  SetText(question->Stem, q.StemRtf.empty() ? Format(q, q.Stem) : q.StemRtf);
  if (auto* tf = dynamic_cast<TDBTrueFalseQuestion*>(question.get())) {
    tf->CorrectAnswer = q.CorrectAnswer;
  } else if (auto* mc = dynamic_cast<TDBMultipleChoiceQuestion*>(question.get())) {
    // Options are numbered from 1 here, while sub-questions below are indexed from 0.
    mc->SetOptionCount(int(q.Options.size()));
    for (size_t i = 0; i < q.Options.size(); ++i)
      SetText(mc->GetOption(int(i) + 1), Format(q, q.Options[i]));
    mc->SetCorrectOption(q.CorrectOption);
  } else if (auto* sq = dynamic_cast<TDBSocratesQuestion*>(question.get())) {
    // Socrates answers are always converted to plain text, whatever TextFormat says.
    for (const std::string& a : q.Answers) sq->Answers.push_back(MarkupToPlain(a));
  } else if (auto* cloze = dynamic_cast<TDBClozeQuestion*>(question.get())) {
    cloze->SetOptionCount(int(q.Options.size()));
    for (size_t i = 0; i < q.Options.size(); ++i)
      SetText(cloze->GetOption(int(i) + 1), Format(q, q.Options[i]));
    cloze->SetBlankCount(int(q.BlankAnswers.size()));
    cloze->BlankAnswers = q.BlankAnswers;
    cloze->SplitMarks = q.SplitMarks;
    cloze->AnyOrder = q.AnyOrder;
  } else if (auto* lq = dynamic_cast<TDBLongQuestion*>(question.get())) {
    SetText(lq->ModelAnswer, Format(q, q.ModelAnswer));
    lq->Marks = uint8_t(q.Marks);
  } else if (auto* sub = dynamic_cast<TDBLongQuestionWithSubquestions*>(question.get())) {
    // Rejects too many sub-questions before any slot is written.
    if (q.Subs.size() > size_t(TDBLongQuestionWithSubquestions::kSubquestions))
      throw std::runtime_error("more than five sub-questions");
    for (size_t i = 0; i < q.Subs.size(); ++i) {
      SetText(sub->GetSubStem(int(i)), Format(q, q.Subs[i].Stem));
      SetText(sub->GetSubAnswer(int(i)), Format(q, q.Subs[i].Answer));
      sub->SetSubMarks(int(i), q.Subs[i].Marks);
    }
  } else {
    throw std::runtime_error("unknown question type " + std::to_string(q.Type));
  }
  return question;
}

}  // namespace

std::string PackQuestionRecord(const DemoQuestion& q) {
  std::unique_ptr<TDBQuestionBase> question = MakeQuestion(q);
  TMemoryStream record;
  const int code = question->SaveToStream(record);
  if (code != 0)
    throw std::runtime_error("question " + std::to_string(q.QuestionID) + ": " +
                             QuestionErrorText(code));
  std::string bytes = record.Data();
  // Drops the last CutRecord bytes; the min clamps the cut, so a CutRecord of 10 on a 6-byte
  // record leaves an empty string instead of underflowing the size.
  bytes.resize(bytes.size() - std::min(q.CutRecord, bytes.size()));
  return ZCompress(bytes, 9);
}

std::string PackFeedbackRecord(const DemoQuestion& q) {
  // A question without any feedback text gives an empty string, not a compressed empty record.
  if (q.Hint.empty() && q.Explanation.empty() && q.Remark.empty()) return {};
  TDBQuestionFeedBack feedback;
  feedback.TextFormat = uint8_t(q.TextFormat);
  SetText(feedback.FeedbackText1, Format(q, q.Hint));
  SetText(feedback.FeedbackText2, Format(q, q.Explanation));
  SetText(feedback.FeedbackText3, Format(q, q.Remark));
  TMemoryStream record;
  const int code = feedback.SaveToStream(record);
  if (code != 0)
    throw std::runtime_error("feedback of question " + std::to_string(q.QuestionID) + ": " +
                             QuestionErrorText(code));
  return ZCompress(record.Data(), 9);
}
