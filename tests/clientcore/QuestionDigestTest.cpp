// Digests, default marks and detail texts of packed question records, and plain text of stored
// rich text: what the question list shows and the print options count.
#include <gtest/gtest.h>

#include "../client/QuestionBank.h"
#include "MarkAllocation.h"
#include "QuestionDigest.h"
#include "RichTextPlain.h"

TEST(QuestionDigest, DigestsAndMarksByType) {
  const TMarkAllocationContainer exercise("2,4,3,2,P");
  const TMarkAllocationContainer once("1,1,1,5,O");
  struct Case {
    const char* name;
    int type;
    std::string record;
    int32_t own;
    const TMarkAllocationContainer& defaults;
    const char* stem;
    const char* answer;
    int32_t marks;
    bool fromDefault;
  } cases[] = {
      {"true/false default", 1, TrueFalse("A\\par B", false), 0, exercise, "A/ B", "False", 2,
       true},
      {"own marks kept", 1, TrueFalse("A", true), 9, exercise, "A", "True", 9, false},
      {"choice", 2, MultipleChoice("Q", {"one\\par two", "three"}, 1), 0, exercise, "Q",
       "one | two", 4, true},
      {"short", 3, ShortQuestion("Q", {"a", "b"}), 0, exercise, "Q", "a / b", 3, true},
      {"cloze per blank", 4, Cloze("Q", {"x", "y"}, {2, 1, 2}), 0, exercise, "Q", "y, x, y", 6,
       true},
      {"cloze once", 4, Cloze("Q", {"x", "y"}, {2, 1, 2}), 0, once, "Q", "y, x, y", 5, true},
      {"long", 5, LongQuestion("Q", "M\\par N", 7), 0, exercise, "Q", "M/ N", 7, true},
      // Its sub-questions' total, the question's own: nothing to store.
      {"long with parts", 6, LongWithSubquestions("Q", {2, 3}), 0, exercise, "Q", "", 5, false},
      {"long with parts, own", 6, LongWithSubquestions("Q", {2, 3}), 8, exercise, "Q", "", 8,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TQuestionDigest d = DigestQuestion(c.type, c.record, c.own, c.defaults);
    EXPECT_EQ(d.LoadResult, 0);
    EXPECT_EQ(d.StemDigest, c.stem);
    EXPECT_EQ(d.AnswerDigest, c.answer);
    EXPECT_EQ(d.Marks, c.marks);
    EXPECT_EQ(d.DefaultMarks, c.fromDefault);
  }
  // An empty or unreadable allocation gives 0 for types 1 to 4.
  const TMarkAllocationContainer none("");
  EXPECT_EQ(DigestQuestion(3, ShortQuestion("Q", {"a"}), 0, none).Marks, 0);
  EXPECT_EQ(DigestQuestion(1, TrueFalse("Q", true), 0, TMarkAllocationContainer("x,y")).Marks, 0);
  // A record that does not load reports its code and no marks of its own.
  const TQuestionDigest bad = DigestQuestion(2, std::string("\x78\x9c", 2), 0, exercise);
  EXPECT_LT(bad.LoadResult, 0);
  EXPECT_FALSE(bad.DefaultMarks);
}

TEST(QuestionDigest, PrintMarksUnderTheFixedDefaults) {
  const TMarkAllocationContainer defaults(kDefaultMarkAllocation);
  EXPECT_EQ(PrintMarks(1, "", 0, defaults), 2);  // the record is not needed
  EXPECT_EQ(PrintMarks(2, "", 0, defaults), 4);
  EXPECT_EQ(PrintMarks(3, "", 0, defaults), 3);
  EXPECT_EQ(PrintMarks(4, Cloze("Q", {"a"}, {1, 1, 1}), 0, defaults), 6);
  EXPECT_EQ(PrintMarks(4, "broken", 0, defaults), 2);  // counted once
  EXPECT_EQ(PrintMarks(5, LongQuestion("Q", "M", 8), 0, defaults), 8);
  EXPECT_EQ(PrintMarks(5, "broken", 0, defaults), 0);
  EXPECT_EQ(PrintMarks(6, LongWithSubquestions("Q", {4, 1, 2}), 0, defaults), 7);
  EXPECT_EQ(PrintMarks(6, "broken", 0, defaults), 0);
  EXPECT_EQ(PrintMarks(9, "", 0, defaults), 0);
  EXPECT_EQ(PrintMarks(6, "broken", 11, defaults), 11);  // own marks always win
}

TEST(QuestionDigest, TotalsAreSummedIn64BitsAndAQuestionsMarksStayIn32) {
  EXPECT_EQ(AddMarks(3, 4), 7);
  // The largest mark a row holds and more on top: the total goes on past 32 bits.
  EXPECT_EQ(AddMarks(AddMarks(2147483647, 10244), 0), int64_t(2147493891));
  EXPECT_EQ(AddMarks(-2147483000, -1000), int64_t(-2147484000));
  // A huge default per blank times three blanks.
  const TMarkAllocationContainer huge("1,1,1,2000000000");
  EXPECT_EQ(DigestQuestion(4, Cloze("Q", {"a"}, {1, 1, 1}), 0, huge).Marks, 2147483647);
}

TEST(QuestionDigest, DetailTextOfChoicesAndBlanks) {
  const TQuestionText mc = QuestionDetailText(2, MultipleChoice("Q", {"a", "b"}, 2));
  EXPECT_EQ(PanePlainText(mc.Stem), "Q\r\n\r\n\r\nOption 1:\r\na\r\n\r\nOption 2:\r\nb");
  EXPECT_EQ(PanePlainText(mc.Answer), "b");
  const TQuestionText cloze = QuestionDetailText(4, Cloze("Q", {"a", "b"}, {2, 1}));
  EXPECT_EQ(PanePlainText(cloze.Answer), "Answer 1:\r\nb\r\n\r\nAnswer 2:\r\na");
  EXPECT_EQ(PanePlainText(QuestionDetailText(3, ShortQuestion("Q", {"x", "y"})).Answer), "x\r\ny");
  EXPECT_EQ(PanePlainText(QuestionDetailText(6, LongWithSubquestions("Q", {1})).Answer),
            "Unknown Question Type");
  const TQuestionText broken = QuestionDetailText(7, "broken");
  EXPECT_EQ(PanePlainText(broken.Answer), "Unknown Question Type");
  EXPECT_EQ(PanePlainText(broken.Stem).rfind("Error: ", 0), 0u);
  EXPECT_TRUE(QuestionDetailText(1, "broken").Answer.empty());
}

TEST(QuestionDigest, PlainTextOfStoredText) {
  EXPECT_EQ(RichTextPlain("plain\r\ntext"), "plain\r\ntext");  // not RTF: as stored
  EXPECT_EQ(RichTextPlain("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Caf\\'e9 {\\b bold}\\par "
                          "second\\par\r\n}"),
            "Caf\xE9 bold\r\nsecond");
  EXPECT_EQ(RichTextPlain("{\\rtf1 \\u8364? and \\u1488?}"), "\x80 and ?");  // euro is in WIN1252
}
