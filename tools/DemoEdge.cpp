// The edge exercise: questions that test the printout's limits, added to a bank on request.
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "DemoContent.h"

namespace {

DemoQuestion& Add(DemoBank& bank, DemoExercise& exercise, int type, const std::string& stem) {
  DemoQuestion q;
  q.QuestionID = int(bank.Questions.size()) + 1;
  q.Type = type;
  q.Stem = stem;
  bank.Questions.push_back(q);
  exercise.QuestionIDs.push_back(q.QuestionID);
  return bank.Questions.back();
}

// RTF of a stem holding an equation object, as equation editors write one: the object's result
// is a Windows metafile of the formula (LibreOffice Math's, tests/fixtures/wmf/formula.wmf,
// 1870 x 624 twips).
std::string EquationStem() {
  const std::string path = std::string(ZP_SOURCE_DIR) + "/tests/fixtures/wmf/formula.wmf";
  std::ifstream in(path, std::ios::binary);
  const std::string wmf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (wmf.empty()) throw std::runtime_error("edge exercise: cannot read " + path);
  std::string hex;
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < wmf.size(); ++i) {
    if (i % 64 == 0) hex += '\n';
    hex += kDigits[uint8_t(wmf[i]) >> 4];
    hex += kDigits[uint8_t(wmf[i]) & 15];
  }
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}\n"
         "\\pard\\f0\\fs24 The roots of ax\\'b2 + bx + c = 0 are "
         "{\\object\\objemb\\objw1870\\objh624{\\*\\objclass Equation.3}"
         "{\\*\\objdata 0105000002000000}\n{\\result {\\pict\\wmetafile8\\picw3298\\pich1100"
         "\\picwgoal1870\\pichgoal624" +
         hex + "}}}. Give the roots of x\\'b2 - 3x + 2 = 0.\\par\n}";
}

// A passage long enough to run over two pages.
std::string LongPassage() {
  std::string text = "= The Long Walk\n";
  for (int i = 1; i <= 36; ++i)
    text += "Paragraph " + std::to_string(i) +
            ". The path climbed through the fynbos, past the old stone kraal and the dam where "
            "the herons waited, and every bend showed the valley a little wider than before; the "
            "walkers counted the kilometres and wrote down what they saw.\n";
  return text;
}

}  // namespace

int AddEdgeExercise(DemoBank& bank) {
  int subject = 0;
  for (const DemoCategory& c : bank.Categories)
    if (c.CategoryType == 1 && !subject) subject = c.CategoryID;
  if (!subject) throw std::runtime_error("edge exercise: the bank has no subject");

  // Rich text written by other programs: a formula as an equation object, and a right-to-left
  // paragraph with an empty line in it (Shift+Enter twice in Hebrew).
  DemoExercise& rich =
      AddDemoExercise(bank, subject, "Edge Cases: Formulas and Scripts", 1, "1,2,2,1,P");
  DemoQuestion& equation = Add(bank, rich, 3, "The roots of the quadratic equation.");
  equation.StemRtf = EquationStem();
  equation.Answers = {"1 and 2"};
  DemoQuestion& hebrew = Add(bank, rich, 1, "A Hebrew greeting over an empty line.");
  hebrew.StemRtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}"
      "{\\f1\\fswiss\\fcharset177 Arial;}}\n"
      "\\pard\\f0\\fs20 The two Hebrew words below say \"hello, world\".\\par\n"
      "\\pard\\rtlpar\\f1 \\'f9\\'ec\\'e5\\'ed\\line\\line \\'f2\\'e5\\'ec\\'ed\\par\n}";
  hebrew.CorrectAnswer = true;

  // An exercise whose allocation text holds no mark: its questions count by the default.
  DemoExercise& unreadable =
      AddDemoExercise(bank, subject, "Edge Cases: Unreadable Allocation", 1, "x");
  Add(bank, unreadable, 1, "An allocation of \"x\" gives no marks.").CorrectAnswer = false;
  DemoQuestion& choice = Add(bank, unreadable, 2, "Which allocation marks this question?");
  choice.Options = {"The exercise's own", "The default"};
  choice.CorrectOption = 2;
  DemoQuestion& blanks = Add(bank, unreadable, 4, "Fill in both blanks.");
  blanks.Options = {"default", "marks"};
  blanks.BlankAnswers = {1, 2};

  // Data past what the printout's form lays out: 200 options, 30 blanks with 30 choices, and
  // the largest mark a row holds, whose exercise total needs more than 32 bits.
  DemoExercise& bad = AddDemoExercise(bank, subject, "Edge Cases: Bad Data", 1, "1,2,1,1");
  DemoQuestion& many = Add(bank, bad, 2, "Pick the option that names the number 150.");
  for (int i = 1; i <= 200; ++i) many.Options.push_back("Number " + std::to_string(i));
  many.CorrectOption = 150;
  DemoQuestion& thirty = Add(bank, bad, 4, "Fill in all thirty blanks with their numbers.");
  for (int i = 1; i <= 30; ++i) {
    thirty.Options.push_back("word" + std::to_string(i));
    thirty.BlankAnswers.push_back(i);
  }
  thirty.MarkAllocation = 30;
  Add(bank, bad, 1, "This statement carries the largest mark a row holds.").MarkAllocation =
      2147483647;
  DemoQuestion& name = Add(bank, bad, 3, "Name a number.");
  name.Answers = {"150"};
  name.MarkAllocation = 10244;

  DemoResource passage;
  passage.FileID = int(bank.Resources.size()) + 1;
  passage.Name = "Edge\\Passages\\The long walk";
  passage.Passage = LongPassage();
  bank.Resources.push_back(passage);
  int graphic = 0;
  for (const DemoResource& r : bank.Resources)
    if (r.Picture && !graphic) graphic = r.FileID;

  // Its own allocation, unlike the default: 1 true/false, 3 multiple choice, 1 short, 3 a blank.
  DemoExercise& exercise =
      AddDemoExercise(bank, subject, "Edge Cases: Printout Limits", 1, "1,3,1,3,P");

  Add(bank, exercise, 1, "The edge exercise has its own mark allocation.").CorrectAnswer = true;

  DemoQuestion& cloze = Add(bank, exercise, 4, "Fill in the five blanks in order.");
  cloze.Options = {"one", "two", "three", "four", "five", "six"};
  cloze.BlankAnswers = {1, 2, 3, 4, 5};

  DemoQuestion& parts = Add(bank, exercise, 6, "Answer the three parts.");
  parts.Subs = {{"Name the river.", "The Orange River.", 2},
                {"Name its source.", "The Lesotho highlands.", 3},
                {"Name its mouth.", "Alexander Bay.", 4}};

  Add(bank, exercise, 6, "A long question whose parts were never written.");

  DemoQuestion& walk = Add(bank, exercise, 5, "Describe the walk in the passage.");
  walk.ModelAnswer = "The walkers climb the valley and record what they see.";
  walk.Marks = 6;
  walk.DocID = passage.FileID;

  // A record cut short inside its options: it loads partly and then fails.
  DemoQuestion& damaged = Add(bank, exercise, 2, "A damaged multiple-choice question.");
  damaged.Options = {"First option", "Second option", "Third option"};
  damaged.CorrectOption = 2;
  damaged.CutRecord = 20;

  DemoQuestion& figure = Add(bank, exercise, 1, "The figure shows the walk's start.");
  figure.GraphicID = graphic;

  return exercise.ExerciseID;
}
