// The exercise report on the small demo bank: the four printout types generated as metafile
// pages, played back onto a recording canvas and read as the texts drawn. Expected captions come
// from the Strings table through isql-fb; question facts from the bank's rows.
#include "CatUtils_ib.h"
#include "ExerciseReportFixture.h"
#include "IBBlob.h"
#include "ZLib.h"

TEST_F(ExerciseReport, QuestionSheetTitleNumberingMarksAndFooters) {
  const std::vector<TRow> rows = Pick({1, 2, 3, 4, 5, 6});
  ASSERT_EQ(rows.size(), 6u);
  auto report = Make(rows, 0);
  const TPages pages = Pages(*report);
  ASSERT_GE(pages.size(), 1u);
  const std::vector<std::string>& first = pages[0];
  EXPECT_TRUE(Has(first, "Test Title")) << Joined(first);
  for (int id : {120, 121, 122, 123, 124}) EXPECT_TRUE(Has(first, Str(id))) << id << Joined(first);
  EXPECT_TRUE(Has(first, "42"));
  // Titles: "Question n: <type caption>  [marks]", marks the row's or the default of the type
  // ("2,4,3,2,P": 2 for true/false, 4 multiple choice, 3 short question).
  std::string all;
  for (const auto& p : pages) all += Joined(p);
  const int defaults[] = {0, 2, 4, 3};
  for (size_t i = 0; i < 3; ++i) {
    const int m = rows[i].marks ? rows[i].marks : defaults[rows[i].type];
    const std::string title = Str(125) + " " + std::to_string(i + 1) + ": " +
                              Str(134 + rows[i].type) + "  [" + std::to_string(m) + "]";
    EXPECT_NE(all.find(title + "\n"), std::string::npos) << title << "\n" << all;
  }
  // Type 6: its caption and the total of its sub-questions.
  auto longWithParts = LoadQuestion(rows[5].id);
  const int partMarks =
      rows[5].marks ? rows[5].marks
                    : static_cast<TDBLongQuestionWithSubquestions&>(*longWithParts).GetTotalMarks();
  ASSERT_GT(partMarks, 0);
  EXPECT_NE(all.find(Str(125) + " 6: " + Str(164) + "  [" + std::to_string(partMarks) + "]\n"),
            std::string::npos)
      << all;
  // True/false captions and the answer-space note of long questions.
  EXPECT_NE(all.find(Str(140) + "\n" + Str(141) + "\n"), std::string::npos);
  EXPECT_NE(all.find(Str(167)), std::string::npos);
  // Every page has its footer; the summary counts questions and pages.
  for (size_t i = 0; i < pages.size(); ++i)
    EXPECT_TRUE(Has(pages[i], Str(127) + " " + std::to_string(i + 1))) << i << Joined(pages[i]);
  // The summary counts the page it stands on (addenda may follow on pages of their own).
  size_t summaryPage = pages.size();
  for (size_t i = 0; i < pages.size(); ++i)
    if (HasPart(pages[i], "6 " + Str(126) + ", ")) summaryPage = i;
  ASSERT_LT(summaryPage, pages.size()) << all;
  EXPECT_TRUE(HasPart(pages[summaryPage], "6 " + Str(126) + ", " + std::to_string(summaryPage + 1) +
                                              " " + Str(summaryPage == 0 ? 127 : 128)))
      << Joined(pages[summaryPage]);
  EXPECT_EQ(report->ReportBody.QRPrinter().Progress(), 100) << "progress reaches its end";
}

TEST_F(ExerciseReport, MemorandumPrintsAnswerLinesAndExplanations) {
  const std::vector<TRow> rows = Pick({1, 2, 3, 4, 5, 6});
  auto report = Make(rows, 3);
  const TPages pages = Pages(*report);
  std::string all;
  for (const auto& p : pages) all += Joined(p);
  // No question headers in a memorandum, no name or class lines in its title.
  EXPECT_EQ(all.find(Str(125) + " 1:"), std::string::npos) << all;
  EXPECT_FALSE(Has(pages[0], Str(120)));
  EXPECT_FALSE(Has(pages[0], Str(123)));
  EXPECT_TRUE(Has(pages[0], Str(124)));
  for (int n = 1; n <= 6; ++n)
    EXPECT_NE(all.find(std::to_string(n) + ".\n"), std::string::npos) << n;

  // The answers, read from the bank's records through the question model.
  auto load = [this](int id) { return LoadQuestion(id); };
  auto tf = load(rows[0].id);
  EXPECT_NE(
      all.find("1.\n" + Str(static_cast<TDBTrueFalseQuestion&>(*tf).CorrectAnswer ? 140 : 141)),
      std::string::npos)
      << all;
  auto mc = load(rows[1].id);
  const int correct = static_cast<TDBMultipleChoiceQuestion&>(*mc).CorrectOption;
  ASSERT_GT(correct, 0);
  EXPECT_NE(all.find("2.\n" + std::string(1, char('A' + correct - 1)) + "\n"), std::string::npos)
      << all;
  auto cloze = load(rows[3].id);
  auto& c = static_cast<TDBClozeQuestion&>(*cloze);
  EXPECT_NE(all.find(c.AnyOrder ? "[ " + Str(170) + " ]  (*)" : "(1)"), std::string::npos);
  if (c.GetBlankCount() > 1) {
    EXPECT_NE(all.find(c.AnyOrder ? "(*)" : "(2)"), std::string::npos);
  }
  if (rows[3].marks != 0 && c.SplitMarks && c.GetBlankCount() > 0) {
    // The memorandum shows a split mark with its share per blank, "6 (2 per blank)".
    std::string share = Str(169);
    share.replace(share.find("%d"), 2, std::to_string(rows[3].marks / c.GetBlankCount()));
    EXPECT_NE(all.find(std::to_string(rows[3].marks) + " (" + share + ")"), std::string::npos)
        << all;
  }
  auto subs = load(rows[5].id);
  auto& s = static_cast<TDBLongQuestionWithSubquestions&>(*subs);
  ASSERT_GT(s.GetSubquestionCount(), 0);
  for (int i = 0; i < s.GetSubquestionCount(); ++i)
    EXPECT_NE(all.find(std::string(1, char('A' + i)) + ".\n"), std::string::npos) << i;
  // Explanations of questions that have one.
  EXPECT_NE(all.find(Str(134) + "\n"), std::string::npos) << all;
  EXPECT_TRUE(Has(pages.back(), Str(127) + " " + std::to_string(pages.size())));
}

// The print options read each record to count its marks and hand it on; the report prints that
// record, not a second read of the bank.
TEST_F(ExerciseReport, PrintsTheRecordItsMarksWereCountedFrom) {
  const std::vector<TRow> rows = Pick({3});
  ASSERT_EQ(rows.size(), 1u);
  TDBSocratesQuestion handed;
  handed.TextFormat = 0;
  handed.Stem.WriteBytes("The record handed over by the print options");
  TMemoryStream raw;
  ASSERT_EQ(handed.SaveToStream(raw), 0);
  auto report = Make(rows, 0);
  report->PackedStems.emplace(rows[0].id, ZCompress(raw.Data()));
  std::string all;
  for (const auto& p : Pages(*report)) all += Joined(p);
  EXPECT_NE(all.find("The record handed over by the print options"), std::string::npos) << all;
}

TEST_F(ExerciseReport, AnswerSheetHasPlainBoxesAndNoStems) {
  auto report = Make(Pick({2, 4, 5}), 2);
  const TPages pages = Pages(*report);
  ASSERT_EQ(pages.size(), 1u);
  const auto& p = pages[0];
  for (const char* letter : {"A", "B"}) EXPECT_TRUE(Has(p, letter)) << Joined(p);
  EXPECT_TRUE(Has(p, Str(120))) << "answer sheets ask for the name";
  EXPECT_TRUE(HasPart(p, Str(167))) << "long questions leave the answer space";
  EXPECT_TRUE(HasPart(p, "3 " + Str(126) + ", 1 " + Str(127))) << Joined(p);
}

TEST_F(ExerciseReport, AddendaAtTheEndAreNumberedByFirstReference) {
  std::vector<TRow> rows;
  for (const TRow& r : g_bank->rows)
    if ((r.graphic || r.doc) && rows.size() < 3) rows.push_back(r);
  ASSERT_FALSE(rows.empty()) << "the bank has questions with addenda";
  auto report = Make(rows, 1);
  const TPages pages = Pages(*report);
  ASSERT_GE(pages.size(), 2u) << "the addenda start on a new page";
  std::string all;
  for (const auto& p : pages) all += Joined(p);
  EXPECT_NE(all.find("(Refer to Addendum 1"), std::string::npos) << all;
  const size_t a1 = all.find("Addendum 1\n"), summary = all.find(Str(126) + ", ");
  ASSERT_NE(a1, std::string::npos) << all;
  EXPECT_GT(a1, summary) << "addenda follow the summary";
  // Names: "Figure 1: caption" or "Text 1: caption".
  EXPECT_TRUE(all.find("Figure 1: ") != std::string::npos ||
              all.find("Text 1: ") != std::string::npos)
      << all;
  EXPECT_EQ(all.find("BROKEN LINK"), std::string::npos) << all;
}

TEST_F(ExerciseReport, InlineAddendaPrintTheClusterText) {
  std::vector<TRow> rows;
  for (const TRow& r : g_bank->rows)
    if (r.graphic && !r.doc && rows.size() < 2) rows.push_back(r);
  ASSERT_FALSE(rows.empty());
  auto report = Make({rows[0]}, 0, /*together=*/true);
  const TPages pages = Pages(*report);
  std::string all;
  for (const auto& p : pages) all += Joined(p);
  std::string expected = Str(144);
  expected.replace(expected.find("%d"), 2, "1");
  EXPECT_NE(all.find(expected), std::string::npos) << all;
  EXPECT_NE(all.find("Figure 1: "), std::string::npos) << all;
  EXPECT_EQ(all.find("Addendum 1"), std::string::npos) << "no reference when inline";
}

TEST_F(ExerciseReport, AQuestionThatDoesNotLoadPrintsItsErrorAndGenerationGoesOn) {
  std::vector<TRow> rows = Pick({1});
  rows.insert(rows.begin(), TRow{999999, 1, 0, 0, 0});  // no such row
  for (int mode : {0, 3}) {
    auto report = Make(rows, mode);
    std::string all;
    for (const auto& p : Pages(*report)) all += Joined(p);
    EXPECT_NE(all.find(mode == 3 ? "Error Reading Question: " : "Error reading question: "),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("2 " + Str(126)), std::string::npos) << "both questions counted: " << all;
    if (mode == 0) {
      EXPECT_NE(all.find(Str(125) + " 2: "), std::string::npos) << all;
    }
  }
}

TEST(FormatCaption, FillsInOrderAndNeverReadsPastItsArguments) {
  struct {
    const char* format;
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {"Questions %d to %d refer to %s", {"1", "3", "it"}, "Questions 1 to 3 refer to it"},
      {"%d%% of %s", {"50", "marks"}, "50% of marks"},
      {"%s and %s", {"A"}, "A and "},  // a caption asking for more than it is given
      {"Figure %d", {"1", "extra"}, "Figure 1"},
      {"%x %n %", {"1"}, "%x %n %"},  // other conversions print as they stand
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCaption(c.format, c.args), c.expected) << c.format;
}

TEST_F(ExerciseReport, EndAddendaOnNewPagesWithoutPageNumbersAndBrokenLinks) {
  std::vector<TRow> rows;
  for (const TRow& r : g_bank->rows)
    if (r.graphic && rows.size() < 1) rows.push_back(r);
  for (const TRow& r : g_bank->rows)
    if (r.doc && rows.size() < 2) rows.push_back(r);
  ASSERT_EQ(rows.size(), 2u);
  TRow broken = Pick({1})[0];
  broken.graphic = 999999;  // no such entry in the resource pool
  rows.push_back(broken);
  auto report = Make(rows, 0);
  report->AddendaPageNumbers = false;
  report->NewPages = true;
  const TPages pages = Pages(*report);
  // Which page each addendum title stands on, and where the question pages end.
  size_t summaryPage = pages.size();
  std::vector<size_t> addendumPage;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (HasPart(pages[i], "3 " + Str(126) + ", ")) summaryPage = i;
    for (const std::string& t : pages[i])
      if (t.rfind("Addendum ", 0) == 0 && t.find("Refer") == std::string::npos)
        addendumPage.push_back(i);
  }
  ASSERT_LT(summaryPage, pages.size());
  ASSERT_EQ(addendumPage.size(), 3u) << "one title per addendum";
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(addendumPage[k], summaryPage + 1 + k) << "each addendum on a page of its own";
    EXPECT_FALSE(HasPart(pages[addendumPage[k]], Str(127) + " ")) << "no page number";
  }
  EXPECT_TRUE(Has(pages[0], Str(127) + " 1")) << "question pages keep their numbers";
  EXPECT_TRUE(Has(pages[addendumPage[2]], "BROKEN LINK"));
  EXPECT_EQ(std::count(pages[addendumPage[2]].begin(), pages[addendumPage[2]].end(), "BROKEN LINK"),
            1);
}

TEST_F(ExerciseReport, CategoryLineNamesTheTopicWithItsAncestors) {
  // A question filed under topics (type 11) and sub-topics (type 12) of one line of descent:
  // the deepest one with its ancestors names them all.
  auto ancestors = [](int id) {
    std::vector<int> chain;
    for (; id && g_bank->categories.count(id) && chain.size() < 16;
         id = g_bank->categories[id].first)
      chain.insert(chain.begin(), id);
    return chain;
  };
  int question = 0, category = 0;
  for (const TRow& r : g_bank->rows) {
    std::vector<int> filed;
    auto [a, b] = g_bank->questionCategories.equal_range(r.id);
    for (auto it = a; it != b; ++it)
      if (it->second.second == 11 || it->second.second == 12) filed.push_back(it->second.first);
    for (int deepest : filed) {
      const std::vector<int> chain = ancestors(deepest);
      if (std::all_of(filed.begin(), filed.end(), [&](int c) {
            return std::find(chain.begin(), chain.end(), c) != chain.end();
          })) {
        question = r.id;
        category = deepest;
      }
    }
    if (question) break;
  }
  ASSERT_NE(question, 0) << "the bank files questions under topics";
  // Worked out from the rows: root " - " child " : " grandchild, names after a "\\" prefix.
  std::vector<std::string> chain;
  for (int id : ancestors(category)) {
    std::string name = g_bank->categories[id].second;
    if (size_t k = name.find("\\\\"); k != std::string::npos) name = name.substr(k + 2);
    chain.push_back(name);
  }
  ASSERT_GE(chain.size(), 2u);
  std::string expected = chain[0] + " - " + chain[1];
  for (size_t i = 2; i < chain.size(); ++i) expected += " : " + chain[i];

  TIBCategories store(&db, &tr);
  store.LoadAll(1);
  TRow row;
  for (const TRow& r : g_bank->rows)
    if (r.id == question) row = r;
  for (bool show : {false, true}) {
    auto report = Make({row}, 0);
    report->ShowCategories = show;
    report->CategoryStore = &store;
    std::string all;
    for (const auto& p : Pages(*report)) all += Joined(p);
    EXPECT_EQ(all.find(expected) != std::string::npos, show) << expected << "\n" << all;
  }
}

namespace {

// A printer that reports its own paper and device capabilities.
class TFakePrinter : public TQRPrinterDevice {
 public:
  explicit TFakePrinter(int32_t paper, TQRPrinterCaps caps) : paper_(paper), caps_(caps) {}
  bool Installed() const override { return true; }
  int32_t PaperSize() const override { return paper_; }
  void SetPaperSize(int32_t code) override { paper_ = code; }
  TQRPrinterCaps Caps() const override { return caps_; }
  bool Setup(int32_t) override { return true; }
  void PrintPages(TQRPrinter&) override {}

 private:
  int32_t paper_;
  TQRPrinterCaps caps_;
};

}  // namespace

TEST_F(ExerciseReport, PaperAndMarginsFollowThePrinter) {
  // 600 pixels per inch across, 300 down; unprintable edges worked out by hand in millimetres:
  // left 150 px / (600 / 25.4) = 6.35, top 150 px / (300 / 25.4) = 12.7,
  // right 210 - 190 - 6.35 = 13.65, bottom 297 - 270 - 12.7 = 14.3.
  TQRPrinterCaps caps;
  caps.logPixelsX = 600;
  caps.logPixelsY = 300;
  caps.physicalWidth = 4961;
  caps.physicalHeight = 3508;
  caps.physicalOffsetX = 150;
  caps.physicalOffsetY = 150;
  caps.horzSize = 190;
  caps.vertSize = 270;
  struct TCase {
    int32_t paper, expectedPaper;
  } cases[] = {{5, DMPAPER_A4}, {DMPAPER_A4, DMPAPER_A4}};
  for (const TCase& c : cases) {
    SetQRPrinterDevice(std::make_shared<TFakePrinter>(c.paper, caps));
    auto report = Make({}, 0);
    report->Prepare();
    SetQRPrinterDevice(nullptr);
    const TQRPage& page = report->ReportBody.Page;
    EXPECT_EQ(page.PaperSize, c.expectedPaper) << "a paper other than Letter or A4 becomes A4";
    EXPECT_NEAR(page[TQRPage::LeftMargin], 10, 1e-6);
    EXPECT_NEAR(page[TQRPage::TopMargin], 12.7, 1e-3);
    EXPECT_NEAR(page[TQRPage::RightMargin], 13.65, 1e-3);
    EXPECT_NEAR(page[TQRPage::BottomMargin], 14.3, 1e-2);
  }
  // Without a printer the form's A4 and 10 mm margins stay.
  auto report = Make({}, 0);
  report->Prepare();
  EXPECT_EQ(report->ReportBody.Page[TQRPage::TopMargin], 10);
  EXPECT_EQ(report->ReportBody.Page[TQRPage::RightMargin], 10);
  EXPECT_EQ(report->ReportBody.QRPrinter().PageCount(), 1)
      << "an empty printout still has its page";
}

TEST_F(ExerciseReport, AnswerChainsFollowThePrintoutType) {
  // Per printout type: true/false boxes, lettered options "A)" without boxes, and the
  // answer-space note of long questions.
  struct {
    int mode;
    bool trueFalse, letteredOptions, answerSpace;
  } cases[] = {{0, true, false, true}, {1, false, true, false}, {2, true, false, true}};
  for (const auto& c : cases) {
    auto report = Make(Pick({1, 2, 5}), c.mode);
    std::string all;
    for (const auto& p : Pages(*report)) all += Joined(p);
    EXPECT_EQ(all.find(Str(140) + "\n" + Str(141) + "\n") != std::string::npos, c.trueFalse)
        << c.mode << "\n"
        << all;
    EXPECT_EQ(all.find("A)\n") != std::string::npos, c.letteredOptions) << c.mode << "\n" << all;
    EXPECT_EQ(all.find(Str(167)) != std::string::npos, c.answerSpace) << c.mode << "\n" << all;
  }
}
