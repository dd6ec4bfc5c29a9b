// The edge exercise of the demo bank (its own allocation "1,3,1,3,P", a cloze question with five
// blanks, long questions with and without sub-questions, a passage over two pages, a damaged
// record) printed through the PDF and read back with pdftotext and pdfinfo, and the whole small
// bank's printouts added up.
#include <regex>

#include "ExerciseReportFixture.h"
#include "QuestionDigest.h"
#include "SharedUtils.h"

namespace {

// The edge exercise's questions in order, with the marks worked out by hand from the builder's
// content under "1,3,1,3,P".
struct TEdgeQuestion {
  int type, marks;
  const char* why;
};
const TEdgeQuestion kEdge[] = {
    {1, 1, "true/false: the allocation's 1"},
    {4, 15, "five blanks at 3 each (no O)"},
    {6, 9, "sub-questions 2 + 3 + 4"},
    {6, 0, "no sub-questions"},
    {5, 6, "its own 6"},
    {2, 3, "damaged: the allocation's 3 for its type"},
    {1, 1, "true/false with a figure"},
};
constexpr int kEdgeTotal = 35;

// Titles "Question n: caption  [m]" of a text (pdftotext's spacing allowed): number and marks.
std::vector<std::pair<int, int64_t>> TitleMarks(const std::string& text,
                                                const std::string& question) {
  std::vector<std::pair<int, int64_t>> out;
  const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  const std::regex title(std::regex_replace(question, special, R"(\$&)") +
                         R"( (\d+): [^\n]*?\s+\[(\d+)\])");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), title);
       it != std::sregex_iterator(); ++it)
    out.push_back({std::stoi((*it)[1]), std::stoll((*it)[2])});
  return out;
}

}  // namespace

class EdgeReport : public ExerciseReport {
 protected:
  std::unique_ptr<TfQRExercise> MakeEdge(int mode, bool together = false) {
    const std::vector<TRow> rows = ExerciseRows(g_bank->edgeExercise);
    EXPECT_EQ(rows.size(), std::size(kEdge));
    auto report = Make(rows, mode, together);
    report->MarkDefaults =
        std::make_unique<TMarkAllocationContainer>(g_bank->markAlloc[g_bank->edgeExercise]);
    report->TotalMarks = kEdgeTotal;
    return report;
  }
};

TEST_F(EdgeReport, QuestionSheetMarksAddUpAndEveryBlankHasItsBox) {
  ASSERT_EQ(g_bank->markAlloc[g_bank->edgeExercise], "1,3,1,3,P");
  auto report = MakeEdge(0);
  report->NewPages = true;
  const TPages pages = Pages(*report);
  const std::string pdf = WritePdf(*report, "edge-sheet.pdf");
  const int pageCount = PdfPages(pdf);
  ASSERT_EQ(pageCount, report->ReportBody.QRPrinter().PageCount());
  const std::string text = PdfText(pdf);

  // Every question's title carries its marks, and they add up to the printed total.
  const auto titles = TitleMarks(text, Str(125));
  ASSERT_EQ(titles.size(), std::size(kEdge)) << text;
  int sum = 0;
  for (size_t i = 0; i < titles.size(); ++i) {
    EXPECT_EQ(titles[i].first, int(i) + 1);
    EXPECT_EQ(titles[i].second, kEdge[i].marks) << kEdge[i].why;
    sum += titles[i].second;
  }
  EXPECT_EQ(sum, kEdgeTotal);
  EXPECT_NE(PdfText(pdf, 1).find(Str(122)), std::string::npos);
  EXPECT_TRUE(Has(pages[0], std::to_string(kEdgeTotal)));
  // Type 6 under its caption, with and without sub-questions.
  std::string all;
  for (const auto& p : pages) all += Joined(p);
  EXPECT_TRUE(Has(pages[0], Str(125) + " 3: " + Str(164) + "  [9]")) << all;
  EXPECT_NE(all.find(Str(125) + " 4: " + Str(164) + "  [0]\n"), std::string::npos) << all;

  // Five numbered answer boxes for the five blanks, then the six choices.
  EXPECT_NE(all.find("\n1\n2\n3\n4\n5\none\n"), std::string::npos) << all;

  // The damaged record prints its title and the error, none of its half-read options.
  EXPECT_NE(all.find(Str(125) + " 6: " + Str(136) + "  [3]\n"), std::string::npos) << all;
  EXPECT_NE(text.find("Error reading question: "), std::string::npos) << text;
  EXPECT_EQ(text.find("First option"), std::string::npos) << text;

  // The passage (addendum 1) runs over two pages below its heading; addendum 2 starts the page
  // after it ends.
  int passageStart = 0, passageEnd = 0, second = 0, summary = 0;
  for (int p = 1; p <= pageCount; ++p) {
    const std::string page = PdfText(pdf, p);
    if (page.find("Addendum 1") != std::string::npos && page.find("Refer") == std::string::npos)
      passageStart = p;
    if (page.find("Paragraph 36.") != std::string::npos) passageEnd = p;
    if (page.find("Addendum 2") != std::string::npos) second = p;
    if (page.find(" " + Str(126) + ", ") != std::string::npos) summary = p;
  }
  ASSERT_GT(passageStart, 0) << text;
  // The heading stands on the page where its passage starts, not alone on the page before.
  EXPECT_NE(PdfText(pdf, passageStart).find("Paragraph 1. "), std::string::npos)
      << PdfText(pdf, passageStart);
  EXPECT_GT(passageEnd, passageStart) << "the passage runs over a page break";
  EXPECT_EQ(second, passageEnd + 1) << "a new page for the next addendum";
  ASSERT_GT(summary, 0);
  EXPECT_NE(PdfText(pdf, summary)
                .find("7 " + Str(126) + ", " + std::to_string(summary) + " " +
                      Str(summary == 1 ? 127 : 128)),
            std::string::npos)
      << PdfText(pdf, summary);
}

TEST_F(EdgeReport, MemorandumListsEveryBlankAndKeepsEveryNumber) {
  auto report = MakeEdge(3, /*together=*/true);
  std::vector<int32_t> progress;
  report->ReportBody.QRPrinter().OnProgressUpdate = [&](int32_t p) { progress.push_back(p); };
  const TPages pages = Pages(*report);
  std::string all;
  for (const auto& p : pages) all += Joined(p);
  // Numbers 1 to 7, none skipped: the long question without sub-questions under its caption.
  for (int n = 1; n <= 7; ++n)
    EXPECT_NE(all.find("\n" + std::to_string(n) + ".\n"), std::string::npos) << n << all;
  EXPECT_NE(all.find("\n4.\n" + Str(164) + "\n"), std::string::npos) << all;
  // The cloze question's five lines, each with the choice that fills it, and its per-blank share.
  const char* fills[] = {"one", "two", "three", "four", "five"};
  for (int b = 1; b <= 5; ++b)
    EXPECT_NE(all.find("(" + std::to_string(b) + ")\n" + fills[b - 1] + "\n"), std::string::npos)
        << b << all;
  std::string share = Str(169);
  share.replace(share.find("%d"), 2, "3");
  EXPECT_NE(all.find("15 (" + share + ")"), std::string::npos) << all;
  // Sub-question lines with their own marks.
  EXPECT_NE(all.find("A.\n"), std::string::npos);
  EXPECT_NE(all.find("C.\n"), std::string::npos);
  EXPECT_NE(all.find("Error Reading Question: "), std::string::npos);
  // Inline addenda do not print in a memorandum, yet progress still ends at 100, never going back.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(EdgeReport, AnswerSheetShowsTheErrorInPlaceOfTheBoxes) {
  auto report = MakeEdge(2);
  const TPages pages = Pages(*report);
  std::string all;
  for (const auto& p : pages) all += Joined(p);
  EXPECT_NE(all.find("Error reading question: "), std::string::npos) << all;
  EXPECT_NE(all.find("\n1\n2\n3\n4\n5\n"), std::string::npos) << "five blanks, five boxes";
  // Between the damaged question's title and the next one: its error, no letter boxes.
  const size_t damaged = all.find(Str(125) + " 6: "), next = all.find(Str(125) + " 7: ");
  ASSERT_LT(damaged, next);
  const std::string between = all.substr(damaged, next - damaged);
  EXPECT_NE(between.find("Error reading question: "), std::string::npos) << between;
  EXPECT_EQ(between.find("\nA\n"), std::string::npos) << between;
}

TEST_F(EdgeReport, LongTitleAndSubjectWrapWithinTheirSpace) {
  auto report = MakeEdge(0);
  report->Title =
      "A Very Long Title For The Printout Of The Edge Exercise That Runs On And On "
      "Well Past The Width Of The Paper";
  report->Subject = "Grade 10 Natural Sciences Edge Cases: Printout Limits Revision Exercise";
  report->Prepare();
  const std::string pdf = WritePdf(*report, "edge-title.pdf");
  // Word boxes of page 1: every word within the paper, the subject's left of "Date:".
  const std::string html = RunToolStdout("pdftotext -bbox -f 1 -l 1 '" + pdf + "' -").out;
  const std::regex word(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  struct TBox {
    double x0, y0, x1, y1;
    std::string w;
  };
  std::vector<TBox> boxes;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator();
       ++it)
    boxes.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                     std::stod((*it)[4]), (*it)[5]});
  ASSERT_FALSE(boxes.empty()) << html;
  const double paperWidth = 210 / 25.4 * 72;
  const TBox* date = nullptr;
  for (const TBox& b : boxes) {
    EXPECT_GE(b.x0, 0) << b.w;
    EXPECT_LE(b.x1, paperWidth) << b.w;
    if (!date && b.w == Str(124).substr(0, Str(124).find(' '))) date = &b;
  }
  ASSERT_NE(date, nullptr) << html;
  for (const char* w : {"Revision", "Exercise", "Limits"})
    for (const TBox& b : boxes) {
      if (b.w == w && b.y1 > date->y0 && b.y0 < date->y1) {
        EXPECT_LT(b.x1, date->x0) << w << " stays left of the date label";
      }
    }
  // The wrapped title pushes the lines below it down: the subject's label stays below the title.
  const TBox* lastTitleWord = nullptr;
  const TBox* subjectLabel = nullptr;
  for (const TBox& b : boxes) {
    if (b.w == "Paper") lastTitleWord = &b;
    if (!subjectLabel && Str(121).rfind(b.w, 0) == 0 && !b.w.empty()) subjectLabel = &b;
  }
  ASSERT_NE(lastTitleWord, nullptr) << "the title's last word is printed: " << html;
  ASSERT_NE(subjectLabel, nullptr);
  EXPECT_GT(subjectLabel->y0, lastTitleWord->y1);
}

TEST_F(EdgeReport, LongQuestionsLeaveRoomBelowTheAnswerNote) {
  auto report = MakeEdge(0);
  const TPages pages = Pages(*report);
  // The note, then the next text on its page, at least an inch (600 pixels) below it.
  bool found = false;
  for (size_t p = 0; p < pages.size(); ++p)
    for (size_t i = 0; i + 1 < pages[p].size(); ++i)
      if (pages[p][i] == Str(167)) {
        found = true;
        EXPECT_GE(textTops[p][i + 1] - textTops[p][i], 600) << pages[p][i + 1];
      }
  EXPECT_TRUE(found);
}

TEST_F(ExerciseReport, ASummaryMovedToAFreshPageCountsThatPageAndTakesTheLastQuestion) {
  // A printout whose summary no longer fits below its last question: the bottom margin grows
  // until the summary starts the next page, where it counts that page and the last question
  // (its only band here) comes with it rather than leaving the summary alone.
  const std::vector<TRow> rows = Pick({1, 3});
  bool moved = false;
  for (double margin = 10; margin < 250 && !moved; margin += 1) {
    auto report = Make(rows, 1);
    report->ReportBody.Page[TQRPage::BottomMargin] = margin;  // no printer: the margin stays
    const TPages pages = Pages(*report);
    const std::string summary = "2 " + Str(126) + ", ";
    for (size_t p = 0; p < pages.size(); ++p) {
      if (!HasPart(pages[p], summary)) continue;
      EXPECT_TRUE(
          HasPart(pages[p], summary + std::to_string(p + 1) + " " + Str(p == 0 ? 127 : 128)))
          << margin << "\n"
          << Joined(pages[p]);
      if (p == 0) continue;
      moved = true;
      EXPECT_TRUE(HasPart(pages[p], Str(125) + " 2: ")) << margin << "\n" << Joined(pages[p]);
      EXPECT_FALSE(HasPart(pages[p - 1], Str(125) + " 2: ")) << margin;
    }
  }
  EXPECT_TRUE(moved) << "no margin moved the summary to the next page";
}

TEST_F(ExerciseReport, EveryPrintoutOfTheBankAddsUp) {
  // Each exercise of the bank, as quick print hands it over: its own allocation, the marks the
  // print options count; the question sheet's titles add up to the printed total, in English
  // and Afrikaans captions alike.
  int checked = 0;
  for (const auto& [exercise, alloc] : g_bank->markAlloc) {
    const std::vector<TRow> rows = ExerciseRows(exercise);
    if (rows.empty()) continue;
    SCOPED_TRACE("exercise " + std::to_string(exercise) + " \"" + alloc + "\"");
    TMarkAllocationContainer defaults(ExerciseMarkAllocation(alloc));
    TIBTransaction t(&db);
    t.StartTransaction();
    int64_t total = 0;
    for (const TRow& r : rows) {
      TIBSQL q(&db, &t);
      q.SQL.Add("SELECT \"StemData\" FROM Questions WHERE \"QuestionID\" = " +
                std::to_string(r.id));
      q.ExecQuery();
      TIBBlobStream blob(&db, &t, TBlobStreamMode::bmRead);
      blob.SetBlobID(q.Fields(0).AsQuad());
      total = AddMarks(total, PrintMarks(r.type, blob.ReadAll(), r.marks, defaults));
    }
    t.Commit();
    for (int language : {1, 2}) {
      strings->SetLanguage(language);
      auto report = Make(rows, 0);
      report->MarkDefaults = std::make_unique<TMarkAllocationContainer>(defaults);
      report->TotalMarks = total;
      std::string all;
      for (const auto& p : Pages(*report)) all += Joined(p);
      const auto titles = TitleMarks(all, strings->GetString(125));
      ASSERT_EQ(titles.size(), rows.size()) << all;
      int64_t sum = 0;
      for (const auto& [number, marks] : titles) sum += marks;
      EXPECT_EQ(sum, total) << all;
      ++checked;
    }
    strings->SetLanguage(1);
  }
  EXPECT_GT(checked, 4);
}

TEST_F(ExerciseReport, BadDataPrintsEveryOptionChoiceAndTheWholeTotal) {
  // The exercise before the edge exercise: 200 options (the right one the 150th), 30 blanks
  // with 30 choices, the largest mark a row holds and 10244 more.
  const int exercise = g_bank->edgeExercise - 1;
  const std::vector<TRow> rows = ExerciseRows(exercise);
  ASSERT_EQ(rows.size(), 4u);
  ASSERT_EQ(g_bank->markAlloc[exercise], "1,2,1,1");
  const int64_t total = 2 + 30 + int64_t(2147483647) + 10244;
  std::string text[4];
  for (int mode = 0; mode <= 3; ++mode) {
    auto report = Make(rows, mode);
    report->MarkDefaults = std::make_unique<TMarkAllocationContainer>("1,2,1,1");
    report->TotalMarks = total;
    report->Prepare();
    text[mode] = RunToolStdout("pdftotext -raw '" +
                               WritePdf(*report, "bad-" + std::to_string(mode) + ".pdf") + "' -")
                     .out;
  }
  // Question sheet: every option under its letter, A .. Z, AA .. GR; every choice; the total
  // and the titles that add up to it.
  auto has = [](const std::string& text, const std::string& words) {
    return std::regex_search(text, std::regex("(^|\\s)" + words + "(\\s|$)"));
  };
  for (int k = 0; k < 200; ++k)
    EXPECT_TRUE(has(text[0], IndexToLetter(k) + " Number " + std::to_string(k + 1))) << k;
  for (int c = 1; c <= 30; ++c) EXPECT_TRUE(has(text[0], "word" + std::to_string(c))) << c;
  EXPECT_NE(text[0].find(Str(122) + " 2147493923"), std::string::npos) << text[0];
  int64_t sum = 0;
  for (const auto& [number, marks] : TitleMarks(text[0], Str(125))) sum += marks;
  EXPECT_EQ(sum, total);
  // Without answer space: the options as "A)" .. "GR)", the 30 choices.
  EXPECT_TRUE(has(text[1], "GR\\) Number 200")) << text[1];
  EXPECT_TRUE(has(text[1], "word30"));
  // Answer sheet: a letter box for every option, a numbered box for every blank.
  for (const char* letter : {"E", "F", "Z", "AA", "ET", "GR"})
    EXPECT_TRUE(has(text[2], letter)) << letter;
  EXPECT_TRUE(has(text[2], "29 30"));
  // Memorandum: the right option named as the sheet names it, and every blank's choice.
  EXPECT_NE(text[3].find("1. ET "), std::string::npos) << text[3];
  for (int b = 1; b <= 30; ++b)
    EXPECT_NE(text[3].find("(" + std::to_string(b) + ") word" + std::to_string(b)),
              std::string::npos)
        << b;
}
