/*
 * Checks the question record classes against cases from a generator script. Each question case
 * gives the record kind, a name, a question type, the expected load result, the packed bytes in
 * hex, the canonical save in hex or "-", and a description of the loaded fields. Describe builds
 * that same description from a loaded object by testing its dynamic type, so one string comparison
 * covers every field. Further tests cover saves that canonicalise input, error texts and type
 * names, refused saves, setter bounds, subquestion counting, the reset on load, compressed round
 * trips and the cap on inflated size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Generated.h"
#include "QuestionUtils.h"
#include "ZLib.h"

namespace {

// Hexes the whole buffer through Data(), so the stream's current position plays no part.
std::string Hex(const TMemoryStream& s) {
  return ToHex(s.Data());
}

// Joins the item descriptions with ";" inside brackets, so an empty vector gives "[]". The format
// must match what the generator prints.
template <class T>
std::string Join(const std::vector<T>& items, auto&& describe) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ";" : "") + describe(items[i]);
  return out + "]";
}

// The loaded question in the generator's description form.
std::string Describe(TDBQuestionBase& q) {
  // The common header fields come first, then the fields of the first subclass whose cast
  // succeeds. A plain base question matches no branch and gets only the header.
  std::string d = "t=" + std::to_string(q.QuestionType) + " f=" + std::to_string(q.TextFormat) +
                  " h=" + std::to_string(q.HeaderValue) + " stem=" + Hex(q.Stem);
  // Pairs each option text with its value. values.at throws if there are fewer values than
  // options, so a mismatch fails loudly instead of reading past the vector.
  auto opts = [](const auto& streams, const std::vector<int32_t>& values) {
    std::string out = "[";
    for (size_t i = 0; i < streams.size(); ++i)
      out += (i ? ";" : "") + Hex(*streams[i]) + "/" + std::to_string(values.at(i));
    return out + "]";
  };
  auto num = [](auto v) { return std::to_string(v); };
  if (auto* t = dynamic_cast<TDBTrueFalseQuestion*>(&q)) {
    // Bools are cast to int so they print as 0 or 1, as in the generator's text.
    d += " ans=" + num(int(t->CorrectAnswer));
  } else if (auto* m = dynamic_cast<TDBMultipleChoiceQuestion*>(&q)) {
    d += " opts=" + opts(m->Options, m->OptionValues) + " correct=" + num(m->CorrectOption) +
         " flags=" + num(m->Flags) + " f0=" + num(int(m->Flag0));
  } else if (auto* s = dynamic_cast<TDBSocratesQuestion*>(&q)) {
    d += " answers=" + Join(s->Answers, [](const std::string& a) { return ToHex(a); }) +
         " flags=" + num(s->Flags) + " f0=" + num(int(s->Flag0)) + " f1=" + num(int(s->Flag1));
  } else if (auto* c = dynamic_cast<TDBClozeQuestion*>(&q)) {
    d += " opts=" + opts(c->Options, c->OptionValues) +
         " blanks=" + Join(c->BlankAnswers, [](int b) { return std::to_string(b); }) +
         " flags=" + num(c->Flags) + " f0=" + num(int(c->Flag0)) +
         " split=" + num(int(c->SplitMarks)) + " any=" + num(int(c->AnyOrder));
  } else if (auto* l = dynamic_cast<TDBLongQuestion*>(&q)) {
    d += " model=" + Hex(l->ModelAnswer) + " marks=" + num(l->Marks);
  } else if (auto* w = dynamic_cast<TDBLongQuestionWithSubquestions*>(&q)) {
    d += " subs=[";
    // Always lists all five slots, empty or not, so the count and total below can be checked
    // against which stems are filled.
    for (int i = 0; i < 5; ++i)
      d += (i ? ";" : "") + Hex(w->GetSubStem(i)) + "/" + Hex(w->GetSubAnswer(i));
    d += "] marks=[";
    for (int i = 0; i < 5; ++i) d += (i ? ";" : "") + num(w->GetSubMarks(i));
    d += "] count=" + num(w->GetSubquestionCount()) + " total=" + num(w->GetTotalMarks());
  }
  return d;
}

std::string Describe(const TDBQuestionFeedBack& f) {
  return "f=" + std::to_string(f.TextFormat) + " t1=" + Hex(f.FeedbackText1) +
         " t2=" + Hex(f.FeedbackText2) + " t3=" + Hex(f.FeedbackText3) +
         " v=" + std::to_string(f.FeedbackValue1) + ";" + std::to_string(f.FeedbackValue2) + ";" +
         std::to_string(f.FeedbackValue3);
}

// The generator runs once per process. Every test shares the result, and the returned reference
// stays valid because the vector is a function-local static.
const std::vector<TGeneratedCase>& Cases() {
  static const std::vector<TGeneratedCase> cases = RunGenerator("gen_records.py");
  return cases;
}

}  // namespace

// Every generated record, read by the class the generator names: the result code, the loaded
// fields, and for canonical records a save that gives back the very bytes.
TEST(QuestionRecord, GeneratedRecordsLoadAndSave) {
  // Requiring more than 100 cases catches a generator that runs but prints nothing, which would
  // otherwise let the loop pass without checking anything.
  ASSERT_GT(Cases().size(), 100u) << "the generator gave no cases";
  for (const TGeneratedCase& c : Cases()) {
    ASSERT_EQ(c.size(), 7u);
    const std::string& name = c[1];
    SCOPED_TRACE(name + ": " + c[6]);
    const int expected = std::stoi(c[3]);
    const std::string packed = FromHex(c[4]);
    TReadOnlyMemoryStream blob(packed);
    TMemoryStream saved;
    // Feedback records are not questions and carry no type. They get the load, describe and save
    // checks, but no copy check.
    if (c[0] == "fb") {
      TDBQuestionFeedBack f;
      ASSERT_EQ(f.LoadFromBlob(blob), expected);
      if (expected == 0) {
        EXPECT_EQ(Describe(f), c[6]);
      }
      // "-" marks a record whose save is not its input. The next test checks what those save as.
      if (c[5] != "-") {
        ASSERT_EQ(f.SaveToStream(saved), 0);
        EXPECT_EQ(ToHex(saved.Data()), c[5]);
      }
      continue;
    }
    // The case's type picks the class through the factory, and the load result then says whether
    // the bytes fit that class.
    auto q = TDBQuestionBase::CreateForType(std::stoi(c[2]));
    ASSERT_EQ(q->LoadFromBlob(blob), expected);
    // After a failed load only the code is checked here; the state left behind is covered by
    // LoadResetsMembers.
    if (expected != 0) continue;
    EXPECT_EQ(Describe(*q), c[6]);
    if (c[5] != "-") {
      ASSERT_EQ(q->SaveToStream(saved), 0);
      EXPECT_EQ(ToHex(saved.Data()), c[5]) << "load then save changed the record";
    }
    // A copy holds the same question, and saves the same record.
    auto copy = q->CreateCopy();
    const TDBQuestionBase& original = *q;
    const TDBQuestionBase& copied = *copy;
    // Compared through references because typeid on a polymorphic reference gives the dynamic
    // type, so this shows CreateCopy did not slice the question down to the base class.
    EXPECT_EQ(typeid(copied), typeid(original));
    EXPECT_EQ(Describe(*copy), Describe(*q));
    TMemoryStream a, b;
    // Both the result codes and the bytes must agree, for non-canonical records as well.
    EXPECT_EQ(q->SaveToStream(a), copy->SaveToStream(b));
    EXPECT_EQ(a.Data(), b.Data());
  }
}

// A non-canonical record saves in canonical form, which then reads back as the same question.
TEST(QuestionRecord, NonCanonicalRecordsSaveInCanonicalForm) {
  const std::vector<std::pair<std::string, std::string>> expectedSaves = {
      // a last NUL byte of a text is not stored: 10 bytes with a NUL load as 9, save as 9
      {"stem_trailing_nul_dropped",
       "800001"
       "09000000"
       "313233343536373839"
       "00000000"
       "01"},
      // a text ending in several NULs loads without the last and is stored without any, so
      // that saving again does not shorten it further
      {"stem_many_trailing_nuls",
       "800001"
       "02000000"
       "6162"
       "00000000"
       "01"},
      // any non-zero answer byte means true, written as 1
      {"true_false_any_nonzero_is_true",
       "800001"
       "01000000"
       "78"
       "00000000"
       "01"},
  };
  for (const auto& expectedSave : expectedSaves) {
    const std::string& name = expectedSave.first;
    const std::string& hex = expectedSave.second;
    SCOPED_TRACE(name);
    // Looks each name up among the generator's cases. A renamed or dropped case then fails the
    // ASSERT instead of being silently skipped.
    auto it = std::find_if(Cases().begin(), Cases().end(),
                           [&](const TGeneratedCase& c) { return c[1] == name; });
    ASSERT_NE(it, Cases().end());
    std::string packed = FromHex((*it)[4]);
    TReadOnlyMemoryStream blob(packed);
    auto q = TDBQuestionBase::CreateForType(std::stoi((*it)[2]));
    ASSERT_EQ(q->LoadFromBlob(blob), 0);
    TMemoryStream saved;
    ASSERT_EQ(q->SaveToStream(saved), 0);
    EXPECT_EQ(ToHex(saved.Data()), hex);
  }
  // A type-6 record without marks saves all five marks (1 each).
  auto it = std::find_if(Cases().begin(), Cases().end(), [](const TGeneratedCase& c) {
    return c[1] == "subquestions_without_marks";
  });
  // A record whose marks are missing loads each mark at its default of 1. Its save is the inflated
  // input with the five marks appended, 4 bytes each, 20 bytes in all.
  ASSERT_NE(it, Cases().end());
  std::string packed = FromHex((*it)[4]);
  TReadOnlyMemoryStream blob(packed);
  TDBLongQuestionWithSubquestions q;
  ASSERT_EQ(q.LoadFromBlob(blob), 0);
  TMemoryStream saved;
  ASSERT_EQ(q.SaveToStream(saved), 0);
  // LoadFromBlob takes the compressed form but SaveToStream writes plain bytes, so the input is
  // inflated before the comparison.
  std::string inflated = ZDecompress(packed);
  // Built with an explicit length because the literal contains NUL bytes and would otherwise end
  // at the first one.
  EXPECT_EQ(saved.Data(), inflated + std::string("\1\0\0\0\1\0\0\0\1\0\0\0\1\0\0\0\1\0\0\0", 20));
}

// Any code outside 0 to -6 maps to "Unknown Error", checked at -7 and 1. Types 5 and 6 share one
// name. CreateForType still returns an object for types outside 1 to 6, with QuestionType 0.
TEST(QuestionRecord, ErrorTextsAndTypeNames) {
  const std::vector<std::pair<int, std::string>> texts = {
      {0, "No Error"},
      {-1, "Invalid class for the given question type"},
      {-2, "Data Read Error"},
      {-3, "Question is corrupt"},
      {-4, "Data Write Error"},
      {-5, "Unknown Text Format"},
      {-6, "Unsupported Question Format Version"},
      {-7, "Unknown Error"},
      {1, "Unknown Error"}};
  for (const auto& [code, text] : texts) EXPECT_EQ(QuestionErrorText(code), text) << code;
  const std::vector<std::pair<int, std::string>> names = {
      {1, "True / False"},  {2, "Multiple Choice"}, {3, "Short Question"}, {4, "Drag / Drop"},
      {5, "Long Question"}, {6, "Long Question"},   {0, "Unknown Type"},   {7, "Unknown Type"}};
  for (const auto& [type, name] : names) EXPECT_EQ(QuestionTypeName(type), name) << type;
  for (int type = 0; type <= 7; ++type)
    EXPECT_EQ(TDBQuestionBase::CreateForType(type)->QuestionType,
              type >= 1 && type <= 6 ? type : 0);
}

// Saving refuses what the reader would refuse, and writes nothing then.
TEST(QuestionRecord, SaveRefusesWhatCannotBeStored) {
  // Each case builds a question that the writer must refuse with -4 (Data Write Error), leaving
  // the output stream empty.
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TDBQuestionBase>()> make;
  };
  // A correct value of 0 leaves the correct option unset.
  auto mc = [](int options, int correct) {
    auto q = std::make_unique<TDBMultipleChoiceQuestion>();
    q->SetOptionCount(options);
    if (correct) q->SetCorrectOption(correct);
    return q;
  };
  // Gives every blank the same answer. An answer of 0 means none, and an answer above the choice
  // count names a choice that does not exist.
  auto cloze = [](int choices, int blanks, int answer) {
    auto q = std::make_unique<TDBClozeQuestion>();
    q->SetOptionCount(choices);
    q->SetBlankCount(blanks);
    for (int& b : q->BlankAnswers) b = answer;
    return q;
  };
  const std::vector<Case> cases = {
      {"256 options", [&] { return mc(256, 1); }},
      {"no correct option", [&] { return mc(3, 0); }},
      {"options without values",
       [&] {
         auto q = mc(2, 1);
         // Drops one value, so the question has two options but only one value.
         static_cast<TDBMultipleChoiceQuestion&>(*q).OptionValues.pop_back();
         return q;
       }},
      {"256 choices", [&] { return cloze(256, 1, 1); }},
      {"256 blanks", [&] { return cloze(2, 256, 1); }},
      {"blank without answer", [&] { return cloze(2, 1, 0); }},
      {"blank names a missing choice", [&] { return cloze(2, 1, 3); }},
      {"256 short answers",
       [] {
         auto q = std::make_unique<TDBSocratesQuestion>();
         q->Answers.assign(256, "a");
         return std::unique_ptr<TDBQuestionBase>(std::move(q));
       }},
      {"text format 2",
       [] {
         auto q = std::make_unique<TDBLongQuestion>();
         q->TextFormat = 2;
         return std::unique_ptr<TDBQuestionBase>(std::move(q));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto q = c.make();
    TMemoryStream out;
    EXPECT_EQ(q->SaveToStream(out), -4);
    EXPECT_EQ(out.Size(), 0);
  }
  // 255 of each is the most a record holds, and reads back.
  auto q = cloze(255, 255, 255);
  TMemoryStream out;
  ASSERT_EQ(q->SaveToStream(out), 0);
  // Rewinds so that the reader starts at the record's first byte.
  out.SetPosition(0);
  TDBClozeQuestion back;
  ASSERT_EQ(back.LoadFromStream(out), 0);
  EXPECT_EQ(back.GetOptionCount(), 255);
  // Blanks are numbered from 1, so blank 255 is the last one.
  EXPECT_EQ(back.GetBlankAnswer(255), 255);
  EXPECT_EQ(out.Position(), out.Size()) << "the reader stops at the end of the record";
}

// Options and blanks are numbered from 1, so index 0 and count+1 both throw. Counts must be at
// least 1.
TEST(QuestionModel, SettersAndGettersCheckTheirBounds) {
  TDBMultipleChoiceQuestion mc;
  EXPECT_THROW(mc.SetOptionCount(0), EDBQuestionError);
  mc.SetOptionCount(3);
  // A new option count gives exactly that many values, all zero.
  EXPECT_EQ(mc.OptionValues, std::vector<int32_t>(3, 0));
  EXPECT_NO_THROW(mc.GetOption(3));
  EXPECT_THROW(mc.GetOption(0), EDBQuestionError);
  EXPECT_THROW(mc.GetOption(4), EDBQuestionError);
  try {
    mc.SetCorrectOption(4);
    FAIL() << "correct option 4 of 3 accepted";
  } catch (const EDBQuestionError& e) {
    EXPECT_STREQ(e.what(), "Correct Option Index Out of Bounds");
  }
  EXPECT_THROW(mc.SetCorrectOption(0), EDBQuestionError);
  mc.SetCorrectOption(3);
  mc.SetOptionCount(2);
  EXPECT_EQ(mc.CorrectOption, 0) << "a new option count clears the correct option";

  TDBClozeQuestion cz;
  // A new cloze question has split marks on by default.
  EXPECT_TRUE(cz.SplitMarks);
  try {
    cz.SetBlankCount(0);
    FAIL() << "blank count 0 accepted";
  } catch (const EDBQuestionError& e) {
    EXPECT_STREQ(e.what(), "Invalid Option Count.");
  }
  cz.SetOptionCount(2);
  cz.SetBlankCount(2);
  // A new blank starts with answer 0, meaning none yet.
  EXPECT_EQ(cz.GetBlankAnswer(2), 0);
  EXPECT_THROW(cz.GetBlankAnswer(3), EDBQuestionError);
  EXPECT_THROW(cz.GetOption(3), EDBQuestionError);
  cz.SetOptionCount(1);
  EXPECT_EQ(cz.GetBlankCount(), 0) << "a new choice count empties the blanks";

  TDBLongQuestionWithSubquestions lq;
  // Subquestion slots run from 0 to 4 and each mark starts at 1. Slot 5 or a negative index
  // throws.
  EXPECT_EQ(lq.GetSubMarks(4), 1);
  EXPECT_THROW(lq.GetSubStem(5), EDBQuestionError);
  EXPECT_THROW(lq.SetSubMarks(-1, 2), EDBQuestionError);
}

TEST(QuestionModel, SubquestionCountStopsAtTheFirstEmptyStem) {
  TDBLongQuestionWithSubquestions q;
  EXPECT_EQ(q.GetSubquestionCount(), 0);
  EXPECT_EQ(q.GetTotalMarks(), 0);
  q.GetSubStem(0).WriteBytes("a");
  q.GetSubStem(2).WriteBytes("c");
  q.SetSubMarks(0, 4);
  q.SetSubMarks(2, 9);
  EXPECT_EQ(q.GetSubquestionCount(), 1) << "the second stem is empty";
  EXPECT_EQ(q.GetTotalMarks(), 4);
  q.GetSubStem(1).WriteBytes("b");
  // The plain sum would overflow: 4 + 0x7FFFFFFF + 9 with three stems. The total stops at
  // 0x7FFFFFFF instead.
  q.SetSubMarks(1, 0x7FFFFFFF);
  EXPECT_EQ(q.GetSubquestionCount(), 3);
  EXPECT_EQ(q.GetTotalMarks(), 0x7FFFFFFF) << "the total holds at the largest mark";
  q.Clear();
  EXPECT_EQ(q.GetSubquestionCount(), 0);
  // Clear puts the marks back to their default of 1, not 0.
  EXPECT_EQ(q.GetSubMarks(2), 1);
}

// Loading replaces what an earlier load left, also when the second load fails.
TEST(QuestionModel, LoadResetsMembers) {
  // Fills members on purpose, so the checks below show that the failed load cleared them.
  TDBMultipleChoiceQuestion q;
  q.SetOptionCount(4);
  q.SetCorrectOption(2);
  q.Flag0 = true;
  q.Stem.WriteBytes("old");
  TReadOnlyMemoryStream garbage(std::string_view("\x80\x00\x02", 3));
  // The load fails with -2, Data Read Error, yet every member checked below is back in its empty
  // state.
  EXPECT_EQ(q.LoadFromStream(garbage), -2);
  EXPECT_EQ(q.GetOptionCount(), 0);
  EXPECT_EQ(q.CorrectOption, 0);
  EXPECT_FALSE(q.Flag0);
  EXPECT_EQ(q.Stem.Size(), 0);
}

// A record written through a compression stream, as the database layer stores it, reads back
// through LoadFromBlob.
TEST(QuestionModel, SaveCompressedThenLoadFromBlob) {
  TDBLongQuestion q;
  q.TextFormat = 1;
  q.Stem.WriteBytes("{\\rtf1 Stem}");
  q.ModelAnswer.WriteBytes("answer");
  q.Marks = 6;
  TMemoryStream blob;
  {
    // Writes through a compression stream and reads back through LoadFromBlob, which inflates.
    TZCompressionStream z(blob);
    ASSERT_EQ(q.SaveToStream(z), 0);
    // Finish flushes the compressed tail into blob before it is rewound and read.
    z.Finish();
  }
  blob.SetPosition(0);
  TDBLongQuestion back;
  ASSERT_EQ(back.LoadFromBlob(blob), 0);
  EXPECT_EQ(Describe(back), Describe(q));
  // After the load the stem stream sits at its start, so callers can read it without rewinding.
  EXPECT_EQ(back.Stem.Position(), 0);
}

TEST(QuestionModel, BlobInflatingPastTheCapIsARefusedRecord) {
  // One byte more than kMaxQuestionRecordSize of repeated 'x' compresses to a small blob. Loading
  // must stop at the cap and report -2 instead of inflating the whole thing.
  std::string huge(size_t(kMaxQuestionRecordSize) + 1, 'x');
  huge[0] = char(0x80);
  std::string packed = ZCompress(huge, 9);
  TReadOnlyMemoryStream blob(packed);
  // Even the plain base class refuses the record, so the cap is checked before any type-specific
  // reading.
  TDBQuestionBase q;
  EXPECT_EQ(q.LoadFromBlob(blob), -2);
}
