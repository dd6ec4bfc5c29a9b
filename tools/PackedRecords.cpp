#include "PackedRecords.h"

#include <stdexcept>

#include "Rtf.h"
#include "ZLib.h"

namespace {

class RecordWriter {
 public:
  void U8(unsigned v) { bytes_ += char(v & 0xFF); }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_ += char((v >> (8 * i)) & 0xFF);
  }
  void Text(const std::string& t) {
    U32(uint32_t(t.size()));
    bytes_ += t;
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

std::string Format(const DemoQuestion& q, const std::string& markup) {
  if (markup.empty()) return {};
  return q.TextFormat == 1 ? MarkupToRtf(markup) : MarkupToPlain(markup);
}

uint8_t Count(size_t n, const char* what) {
  if (n == 0 || n > 255) throw std::runtime_error(std::string("bad count of ") + what);
  return uint8_t(n);
}

}  // namespace

std::string PackQuestionRecord(const DemoQuestion& q) {
  RecordWriter w;
  w.U8(0x80);
  w.U8(q.TextFormat);
  w.U8(q.Type);
  w.Text(Format(q, q.Stem));
  w.U32(0);
  switch (q.Type) {
    case 1:
      w.U8(q.CorrectAnswer ? 1 : 0);
      break;
    case 2:
      w.U8(Count(q.Options.size(), "options"));
      for (const std::string& o : q.Options) {
        w.Text(Format(q, o));
        w.U32(0);
      }
      if (q.CorrectOption < 1 || q.CorrectOption > int(q.Options.size()))
        throw std::runtime_error("correct option out of range");
      w.U8(q.CorrectOption);
      w.U8(0);
      break;
    case 3:
      if (q.Answers.size() > 255) throw std::runtime_error("too many answers");
      w.U8(uint8_t(q.Answers.size()));
      for (const std::string& a : q.Answers) w.Text(MarkupToPlain(a));
      w.U8(0);
      break;
    case 4: {
      w.U8(Count(q.Options.size(), "choices"));
      for (const std::string& o : q.Options) {
        w.Text(Format(q, o));
        w.U32(0);
      }
      w.U8(Count(q.BlankAnswers.size(), "blanks"));
      for (int b : q.BlankAnswers) {
        if (b < 1 || b > int(q.Options.size())) throw std::runtime_error("blank out of range");
        w.U8(b);
      }
      w.U8((q.SplitMarks ? 0 : 2) | (q.AnyOrder ? 4 : 0));
      break;
    }
    case 5:
      w.Text(Format(q, q.ModelAnswer));
      w.U8(q.Marks);
      break;
    case 6:
      if (q.Subs.size() > 5) throw std::runtime_error("more than five sub-questions");
      for (size_t i = 0; i < 5; ++i) {
        w.Text(i < q.Subs.size() ? Format(q, q.Subs[i].Stem) : std::string());
        w.Text(i < q.Subs.size() ? Format(q, q.Subs[i].Answer) : std::string());
      }
      for (size_t i = 0; i < 5; ++i) w.U32(i < q.Subs.size() ? uint32_t(q.Subs[i].Marks) : 1);
      break;
    default:
      throw std::runtime_error("unknown question type");
  }
  return ZCompress(w.Bytes(), 9);
}

std::string PackFeedbackRecord(const DemoQuestion& q) {
  if (q.Hint.empty() && q.Explanation.empty() && q.Remark.empty()) return {};
  RecordWriter w;
  w.U8(0x80);
  w.U8(q.TextFormat);
  w.Text(Format(q, q.Hint));
  w.Text(Format(q, q.Explanation));
  w.Text(Format(q, q.Remark));
  w.U32(0);
  w.U32(0);
  w.U32(0);
  return ZCompress(w.Bytes(), 9);
}
