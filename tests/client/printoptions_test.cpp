// The print-options dialog on a real question bank made by the test: defaults, languages and
// automatic texts, the printout type and the controls it enables, the type order, the report
// request handed to the preview (marks and the built print order) and the dialog's messages.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QStyle>
#include <QTest>

#include "CaptionContrast.h"
#include "Dialogs.h"
#include "ExercisePreview.h"
#include "IBDatabase.h"
#include "KVConfig.h"
#include "QuestionBank.h"
#include "StringUtils.h"
#include "TestDatabase.h"
#include "ZephlinExercisePrint.h"

namespace {

// Builds one INSERT for the Strings table. The value is placed between single quotes as it stands,
// so each value used here must be free of quotes.
std::string Str(int id, int language, const std::string& value) {
  return "INSERT INTO Strings (\"StringID\", \"LanguageNumber\", \"Value\") VALUES (" +
         std::to_string(id) + ", " + std::to_string(language) + ", '" + value + "');\n";
}

// Builds the test bank. Grade 8 has an English and an Afrikaans name, while grade 9 has only an
// English one. Strings 100 to 103 are the automatic titles of printout types 0 to 3. Strings 152
// to 155 are the graphic and text naming formats. String 167 is the answer-space note.
std::string BankSql() {
  std::string sql =
      "INSERT INTO GradeDef (\"GradeNumber\", \"StringID\") VALUES (8, 900);\n"
      "INSERT INTO GradeDef (\"GradeNumber\", \"StringID\") VALUES (9, 901);\n";
  sql += Str(900, 2, "Grade 8") + Str(900, 3, "Graad 8") + Str(901, 2, "Grade 9");
  const char* titles[] = {"Question Sheet", "Questions", "Answer Sheet", "Memorandum"};
  for (int i = 0; i < 4; ++i) {
    sql += Str(100 + i, 2, titles[i]);
    // 'A' + i gives each type its own Afrikaans title, so the memorandum (i = 3) reads "Vraestel
    // D", as the title test expects.
    sql += Str(100 + i, 3, std::string("Vraestel ") + char('A' + i));
  }
  sql += Str(152, 2, "Graphic %d") + Str(153, 2, "Graphic %d: %s") + Str(154, 2, "Text %d") +
         Str(155, 2, "Text %d - %s") + Str(167, 2, "Answer in the space given.");
  // Afrikaans has only the graphic formats. With no 154 or 155 in that language, the text-name
  // example comes out empty there.
  sql += Str(152, 3, "Prent %d") + Str(153, 3, "Prent %d (%s)");
  // Questions: own and default marks of every kind, pictures and passages for the addenda.
  sql += QuestionSql(1, 1, TrueFalse("T", true), 0, 70, 0);                    // 2
  // The fifth and sixth arguments are the graphic and passage numbers. The addendum list and the
  // clusters in the preview test are derived from them.
  sql += QuestionSql(2, 4, Cloze("C", {"a", "b", "c"}, {1, 2, 3}), 0, 0, 80);  // 2 x 3
  sql += QuestionSql(3, 6, LongWithSubquestions("L", {2, 3}), 0);              // 5
  sql += QuestionSql(4, 5, LongQuestion("E", "M", 7), 0, 70, 81);              // 7
  sql += QuestionSql(5, 2, MultipleChoice("M", {"x", "y"}, 1), 5);             // own 5
  // Single-byte stems the reader cannot parse still count as questions. They take their type's
  // default mark and still appear in the built order.
  sql += QuestionSql(6, 4, std::string("\x01", 1), 0);                         // unreadable: 2
  sql += QuestionSql(7, 5, std::string("\x01", 1), 0);                         // unreadable: 0
  sql += QuestionSql(8, 3, ShortQuestion("S", {"s"}), 0, 0, 80);               // 3
  return sql;
}

// The first entry is never offered in the language box, so index 0 is English and index 1 is
// Afrikaans.
const std::vector<TStringObject> kLanguages = {{"(all)", 0}, {"English", 2}, {"Afrikaans", 3}};

// Installs itself as the global preview for its lifetime and puts back the earlier one when
// destroyed. It must therefore be created before the print button is clicked.
class TRecordingPreview : public TExercisePreview {
 public:
  TRecordingPreview() : previous_(SetExercisePreview(this)) {}
  ~TRecordingPreview() override { SetExercisePreview(previous_); }
  void Preview(QWidget* owner, TExerciseReportRequest& report) override {
    // Records the owner's state at the moment of the call, so a test can check that the dialog
    // disables itself while the preview runs.
    ownerEnabled = owner->isEnabled();
    // The request is moved into the list, so each printout's request is kept for later checks.
    reports.push_back(std::move(report));
  }
  std::vector<TExerciseReportRequest> reports;
  bool ownerEnabled = true;

 private:
  TExercisePreview* previous_;
};

// Walks a built order into "id" and "[id id]" for clusters.
std::string Walk(TQuestionPrintOrder& order) {
  std::string out;
  for (order.First(); !order.Eof(); order.Next()) {
    // The separator goes only between entries, never before the first.
    if (!out.empty()) out += " ";
    if (TQuestionPrintOrder* cluster = order.GetCluster())
      out += "[" + Walk(*cluster) + "]";
    else
      out += std::to_string(order.GetQuestionID());
  }
  return out;
}

class PrintOptionsTest : public ::testing::Test {
 protected:
  // The bank is built once per suite and shared by every test. Each test opens its own connection
  // to it in SetUp.
  static void SetUpTestSuite() { bank = new TTestDatabase("printoptions", BankSql()); }
  static void TearDownTestSuite() {
    delete bank;
    bank = nullptr;
  }
  void SetUp() override {
    db.DatabaseName = bank->Path();
    db.Params.Add("user_name=Zephlin_Staff");
    db.Params.Add("password=Zephlin");
    db.Params.Add("sql_role_name=STAFFROLE");
    db.Params.Add("lc_ctype=WIN1252");
    db.Open();
    // The reader keeps a pointer to kLanguages, which lives for the whole program and so outlives
    // every reader.
    reader = MakeIBPrintOptionsReader(db, &kLanguages);
  }
  // The form is destroyed before the reader it holds a reference to, and the reader before the
  // connection closes. The global flag is reset so one test's setting cannot leak into the next.
  void TearDown() override {
    form.reset();
    reader.reset();
    db.Close();
    ShowQuestionIDsEnabled = false;
  }
  // The fields are set before show because show builds the defaults from them. For example, "Grade
  // 8 Maths" comes from GradeID 8 and SubjectText.
  void Open(std::vector<int32_t> ids) {
    form = std::make_unique<TfZepExPrintOptions>(nullptr, *reader);
    form->QuestionIDs = std::move(ids);
    form->SubjectText = "Maths";
    form->GradeID = 8;
    form->show();
  }
  void ChooseLanguage(int index) {
    form->LanguageComboBox->setCurrentIndex(index);
    // The handler is called directly after the index is set, so the automatic texts are rebuilt
    // for the chosen language before they are read.
    form->LanguageComboBoxChange();
  }
  // Reads the list's texts from top to bottom, which is the print order of the types.
  QStringList TypeOrder() const {
    QStringList names;
    for (int i = 0; i < form->QTypeOrderListBox->count(); ++i)
      names << form->QTypeOrderListBox->item(i)->text();
    return names;
  }

  static TTestDatabase* bank;
  TIBDatabase db;
  std::unique_ptr<TPrintOptionsReader> reader;
  std::unique_ptr<TfZepExPrintOptions> form;
  // Collects the message-dialog requests raised while it lives. Tests read them back through
  // Requests() instead of showing real dialogs.
  TScriptedAnswerer answers;
};

TTestDatabase* PrintOptionsTest::bank = nullptr;

}  // namespace

// %d and %s take the arguments in order, and %% gives one percent sign. A placeholder without an
// argument gives nothing, and a lone trailing % is kept.
TEST(PrintoutStrings, FormatFillsInOrder) {
  EXPECT_EQ(FormatPrintoutString("Graphic %d: %s", {"1", "Caption"}), "Graphic 1: Caption");
  EXPECT_EQ(FormatPrintoutString("100%% of %d", {"3"}), "100% of 3");
  EXPECT_EQ(FormatPrintoutString("%s and %s", {"one"}), "one and ");  // missing: nothing
  EXPECT_EQ(FormatPrintoutString("50%", {}), "50%");
}

TEST_F(PrintOptionsTest, DefaultsAtShow) {
  Open({1});
  EXPECT_EQ(form->windowTitle(), "Exercise Printout");
  // Every language but the list's first; the first of the rest chosen.
  ASSERT_EQ(form->LanguageComboBox->count(), 2);
  EXPECT_EQ(form->LanguageComboBox->itemText(0), "English");
  EXPECT_EQ(form->LanguageComboBox->itemText(1), "Afrikaans");
  EXPECT_EQ(form->LanguageComboBox->currentIndex(), 0);
  EXPECT_EQ(form->TitleEdit->text(), "Question Sheet");
  EXPECT_TRUE(form->TitleEdit->isReadOnly());
  EXPECT_EQ(form->SubjectEdit->text(), "Grade 8 Maths");
  EXPECT_TRUE(form->SubjectEdit->isReadOnly());
  // Type 0 is the question sheet with answer space, because rbQSheet and cbQSheetAnswerSpace are
  // both checked.
  EXPECT_EQ(form->PrintType(), 0);
  // Each entry gives a control's expected checked and enabled state. The explanations box is
  // checked but disabled off the memorandum. The page options stay disabled while addenda print
  // together.
  struct Box {
    QAbstractButton* box;
    bool checked;
    bool enabled;
  } boxes[] = {
      {form->rbQSheet, true, true},
      {form->cbQSheetAnswerSpace, true, true},
      {form->cbMemoExplanations, true, false},
      {form->rbQOrderFixed, true, true},
      {form->cbAddendaTogether, true, true},
      {form->cbAddendaPageNumbers, true, false},
      {form->cbNewPages, false, false},
      {form->cbDontPrintAddendum, false, true},
      {form->cbGraphicNumbering, true, true},
      {form->cbGraphicNaming, true, true},
      {form->cbTextNumbering, true, true},
      {form->cbTextNaming, true, true},
      {form->cbShowQuestionIDs, true, true},
      {form->sbtnUp, false, false},
      {form->sbtnDown, false, false},
      {form->sbtnReset, false, false},
  };
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.box->objectName().toStdString());
    EXPECT_EQ(b.box->isChecked(), b.checked);
    EXPECT_EQ(b.box->isEnabled(), b.enabled);
  }
  EXPECT_FALSE(form->QTypeOrderListBox->isEnabled());
  // isVisibleTo is used because the box stays checked yet hidden while ShowQuestionIDsEnabled is
  // false.
  EXPECT_FALSE(form->cbShowQuestionIDs->isVisibleTo(form.get()));  // the setting is off
  EXPECT_EQ(TypeOrder(), (QStringList{"True / False", "Multiple Choice", "Short Question",
                                      "Drag / Drop", "Long Question"}));
  EXPECT_EQ(form->GraphicNameExample->text(), "Graphic 1: Caption");
  EXPECT_EQ(form->TextNameExample->text(), "Text 1 - Caption");
  EXPECT_TRUE(answers.Requests().empty());
}

TEST_F(PrintOptionsTest, NamingExamples) {
  Open({});
  struct Case {
    bool numbering, naming;
    const char* graphic;
  } cases[] = {{false, false, "<no name>"},
               {false, true, "Caption"},
               {true, false, "Graphic 1"},
               {true, true, "Graphic 1: Caption"}};
  for (const Case& c : cases) {
    form->cbGraphicNumbering->setChecked(c.numbering);
    form->cbGraphicNaming->setChecked(c.naming);
    // Called directly, so the example reflects both boxes before it is read.
    form->UpdateGraphicNameExample();
    EXPECT_EQ(form->GraphicNameExample->text(), c.graphic);
  }
  ChooseLanguage(1);
  // The Afrikaans format 153 puts the caption in brackets after the number.
  EXPECT_EQ(form->GraphicNameExample->text(), "Prent 1 (Caption)");
  EXPECT_EQ(form->TextNameExample->text(), "");  // no string 155 in that language
}

TEST_F(PrintOptionsTest, TypeLanguageAndTitles) {
  Open({});
  // Unchecking the answer space turns type 0 into type 1, whose automatic title is string 101.
  form->cbQSheetAnswerSpace->click();
  EXPECT_EQ(form->PrintType(), 1);
  EXPECT_EQ(form->TitleEdit->text(), "Questions");
  form->cbAddendaTogether->click();  // off: the page options come alive for sheets
  EXPECT_TRUE(form->cbAddendaPageNumbers->isEnabled());
  EXPECT_TRUE(form->cbNewPages->isEnabled());
  // The answer sheet disables the page options even with addenda no longer together. Toggling that
  // box twice below does not bring them back.
  form->rbAnswerSheet->click();
  EXPECT_EQ(form->PrintType(), 2);
  EXPECT_EQ(form->TitleEdit->text(), "Answer Sheet");
  EXPECT_FALSE(form->cbAddendaPageNumbers->isEnabled());
  EXPECT_FALSE(form->cbNewPages->isEnabled());
  EXPECT_FALSE(form->cbDontPrintAddendum->isEnabled());
  EXPECT_FALSE(form->cbQSheetAnswerSpace->isEnabled());
  EXPECT_FALSE(form->cbGraphicNaming->isEnabled());
  form->cbAddendaTogether->click();
  form->cbAddendaTogether->click();
  EXPECT_FALSE(form->cbAddendaPageNumbers->isEnabled());
  form->rbMemo->click();
  EXPECT_EQ(form->PrintType(), 3);
  EXPECT_TRUE(form->cbMemoExplanations->isEnabled());
  EXPECT_TRUE(form->TitleEdit->isReadOnly());
  // Another language: the automatic texts follow it.
  ChooseLanguage(1);
  // The memorandum's Afrikaans title is string 103 in language 3.
  EXPECT_EQ(form->TitleEdit->text(), "Vraestel D");
  EXPECT_EQ(form->SubjectEdit->text(), "Graad 8 Maths");
  // A custom title stays through type and language changes, and stays editable.
  form->rbCustomTitle->click();
  form->TitleEdit->setText("My own");
  form->rbQSheet->click();
  ChooseLanguage(0);
  EXPECT_EQ(form->TitleEdit->text(), "My own");
  EXPECT_FALSE(form->TitleEdit->isReadOnly());
  // Returning to the question sheet keeps the answer-space box as it was left, so the type is 1,
  // not 0.
  EXPECT_EQ(form->PrintType(), 1);  // the answer-space box is still off
  form->rbAutoTitle->click();
  EXPECT_EQ(form->TitleEdit->text(), "Questions");
  EXPECT_TRUE(form->TitleEdit->isReadOnly());
}

TEST_F(PrintOptionsTest, TypeOrderMovesAndResets) {
  Open({});
  // The window is made active so the list can hold focus and the Ctrl+arrow key clicks reach it.
  QApplication::setActiveWindow(form.get());
  form->rbQOrderType->click();
  EXPECT_TRUE(form->QTypeOrderListBox->isEnabled());
  EXPECT_TRUE(form->sbtnReset->isEnabled());
  EXPECT_FALSE(form->sbtnUp->isEnabled());  // nothing selected yet
  form->QTypeOrderListBox->setFocus();
  // Row 4 is the last row, Long Question. Up is possible and Down is not.
  form->QTypeOrderListBox->setCurrentRow(4);
  // Called directly so the Up and Down buttons reflect the new selection.
  form->UpdateOrderControls();
  ASSERT_TRUE(form->QTypeOrderListBox->hasFocus());
  EXPECT_TRUE(form->sbtnUp->isEnabled());
  EXPECT_FALSE(form->sbtnDown->isEnabled());
  // One button click and three Ctrl+Up presses move Long Question from row 4 to row 0. The
  // selection follows the item.
  form->sbtnUp->click();
  for (int i = 0; i < 3; ++i)
    QTest::keyClick(form->QTypeOrderListBox, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(TypeOrder(), (QStringList{"Long Question", "True / False", "Multiple Choice",
                                      "Short Question", "Drag / Drop"}));
  EXPECT_EQ(form->QTypeOrderListBox->currentRow(), 0);
  EXPECT_FALSE(form->sbtnUp->isEnabled());
  QTest::keyClick(form->QTypeOrderListBox, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(TypeOrder()[1], "Long Question");
  // Reset restores the default order and clears the selection, so Up turns off again.
  form->sbtnResetClick();
  EXPECT_EQ(TypeOrder(), (QStringList{"True / False", "Multiple Choice", "Short Question",
                                      "Drag / Drop", "Long Question"}));
  EXPECT_FALSE(form->sbtnUp->isEnabled());
  form->rbQOrderFixed->click();
  EXPECT_FALSE(form->QTypeOrderListBox->isEnabled());
  EXPECT_FALSE(form->sbtnReset->isEnabled());
}

// The records of many keys read in a few statements are the records read one by one, in the
// keys' order, a key twice twice, a missing key as nothing; across the statements' key limit.
TEST_F(PrintOptionsTest, QuestionsOfManyKeysAreTheQuestionsOneByOne) {
  std::vector<int32_t> ids;
  // Every third key is 100000 + i, which no question has. The rest cycle over 1 to 8 with repeats:
  // i = 1 gives 8 and i = 2 gives 7.
  for (int i = 0; i < 1300; ++i) ids.push_back(i % 3 == 0 ? 100000 + i : 1 + (i * 7) % 8);
  // One optional comes back per key, in the keys' order, which the loop compares with single
  // reads.
  const std::vector<std::optional<TQuestionRecord>> many = reader->Questions(ids);
  ASSERT_EQ(many.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    const std::optional<TQuestionRecord> one = reader->Question(ids[i]);
    ASSERT_EQ(many[i].has_value(), one.has_value()) << "key " << ids[i];
    if (!one) continue;
    EXPECT_EQ(many[i]->QuestionID, one->QuestionID);
    EXPECT_EQ(many[i]->Type, one->Type);
    EXPECT_EQ(many[i]->StemData, one->StemData);
    EXPECT_EQ(many[i]->MarkAllocation, one->MarkAllocation);
    EXPECT_EQ(many[i]->GraphicID, one->GraphicID);
    EXPECT_EQ(many[i]->DocID, one->DocID);
  }
}

TEST_F(PrintOptionsTest, PreviewGetsTheFilledReport) {
  TRecordingPreview preview;
  // Set before the dialog opens, so the question-ID box is shown and the request carries it.
  ShowQuestionIDsEnabled = true;
  Open({1, 2, 3, 4, 5, 6, 7, 8});
  form->btnPrintClick();
  ASSERT_EQ(preview.reports.size(), 1u);
  EXPECT_FALSE(preview.ownerEnabled);  // the dialog waits while the preview runs
  // The dialog is enabled again once Preview returns.
  EXPECT_TRUE(form->isEnabled());
  TExerciseReportRequest& r = preview.reports[0];
  EXPECT_EQ(r.Title, "Question Sheet");
  EXPECT_EQ(r.Subject, "Grade 8 Maths");
  // The PDF name is the subject, " - ", then the title.
  EXPECT_EQ(r.PdfName, "Grade 8 Maths - Question Sheet");
  EXPECT_EQ(r.AnswerSpaceNote, "Answer in the space given.");
  EXPECT_EQ(r.Mode, 0);
  EXPECT_FALSE(r.IncludeExplanations);  // on, but only for the memorandum
  EXPECT_FALSE(r.ShowCategories);
  EXPECT_TRUE(r.ShowQuestionIDs);
  ASSERT_NE(r.Strings, nullptr);
  EXPECT_EQ(r.Strings->GetString(100), "Question Sheet");
  ASSERT_TRUE(r.MarkDefaults);
  EXPECT_EQ(r.MarkDefaults->GetMark(4), 2);
  EXPECT_EQ(r.QuestionCount, 8);
  // The marks add up to 30. Question 7's unreadable stem adds 0, and question 5 uses its own 5
  // instead of a default.
  EXPECT_EQ(r.TotalMarks, 2 + 6 + 5 + 7 + 5 + 2 + 0 + 3);
  EXPECT_EQ(r.PackedStems.size(), 8u) << "each record counted is handed on, not read again";
  EXPECT_EQ(r.TypeOrder, (std::array<uint8_t, 5>{1, 2, 3, 4, 5}));
  // Addenda by first reference: graphic 70 (q1), passage 80 (q2), passage 81 (q4).
  EXPECT_EQ(r.AddendumNames,
            (TStringObjectList{{"Addendum 1", 70}, {"Addendum 2", -80}, {"Addendum 3", -81}}));
  // Grouped: 70 and 81 are joined by question 4; 80 by questions 2 and 8.
  ASSERT_TRUE(r.RootOrder);
  // A cluster takes the place of its first member, and the unclustered questions follow in list
  // order.
  EXPECT_EQ(Walk(*r.RootOrder), "[1 4] [2 8] 3 5 6 7");

  // Memorandum, fixed order without grouping, then by type with long questions first.
  form->rbMemo->click();
  // Turning addenda-together off removes the clusters, leaving the plain list order.
  form->cbAddendaTogether->click();
  form->btnPrintClick();
  ASSERT_EQ(preview.reports.size(), 2u);
  EXPECT_EQ(preview.reports[1].Mode, 3);
  EXPECT_TRUE(preview.reports[1].IncludeExplanations);
  EXPECT_EQ(preview.reports[1].Title, "Memorandum");
  EXPECT_EQ(Walk(*preview.reports[1].RootOrder), "1 2 3 4 5 6 7 8");

  form->rbQOrderType->click();
  QApplication::setActiveWindow(form.get());
  form->QTypeOrderListBox->setFocus();
  form->QTypeOrderListBox->setCurrentRow(4);
  // Four Up clicks from row 4 put Long Question (type 5) first.
  for (int i = 0; i < 4; ++i) form->sbtnUp->click();
  form->btnPrintClick();
  ASSERT_EQ(preview.reports.size(), 3u);
  EXPECT_EQ(preview.reports[2].TypeOrder, (std::array<uint8_t, 5>{5, 1, 2, 3, 4}));
  // Type 6 is not in the order and stays behind the sorted ones.
  EXPECT_EQ(Walk(*preview.reports[2].RootOrder), "4 7 1 5 8 2 6 3");
  EXPECT_TRUE(answers.Requests().empty());
}

TEST_F(PrintOptionsTest, EmptyListAndMissingQuestionsStillPreview) {
  TRecordingPreview preview;
  Open({});
  form->btnPrintClick();
  ASSERT_EQ(preview.reports.size(), 1u);
  EXPECT_EQ(preview.reports[0].QuestionCount, 0);
  EXPECT_EQ(preview.reports[0].TotalMarks, 0);
  EXPECT_EQ(preview.reports[0].RootOrder->Count, 0);
  EXPECT_TRUE(preview.reports[0].AddendumNames.empty());
  // Key 4040 is not in the bank, so it is dropped and the count is 2.
  form->QuestionIDs = {5, 4040, 1};  // 4040 was deleted since it was picked
  form->btnPrintClick();
  EXPECT_EQ(preview.reports[1].QuestionCount, 2);
  // Addenda together is on by default. Question 1's graphic forms a cluster of one, placed after 5
  // as in the list.
  EXPECT_EQ(Walk(*preview.reports[1].RootOrder), "5 [1]");
}

TEST_F(PrintOptionsTest, MessagesAndCaptions) {
  // Without a preview installed, the dialog says the preview is not there yet.
  Open({1, 5});
  // No preview is installed in this test, so the dialog shows a message naming the number of
  // picked questions.
  form->btnPrintClick();
  ASSERT_EQ(answers.Requests().size(), 1u);
  EXPECT_EQ(answers.Requests()[0].caption, "Print Preview");
  EXPECT_EQ(answers.Requests()[0].text,
            "The print preview is not built yet, so the printout of 2 questions cannot be shown "
            "in this version.");
  // The dialog is enabled again after the message is answered.
  EXPECT_TRUE(form->isEnabled());
  answers.Clear();
  form->btnPrintSetupClick();
  ASSERT_EQ(answers.Requests().size(), 1u);
  EXPECT_EQ(answers.Requests()[0].text, "There is no printer installed.");
  EXPECT_EQ(answers.Requests()[0].type, TMsgDlgType::mtError);
}

TEST_F(PrintOptionsTest, AFailureAtShowIsShownAndTheDialogCloses) {
  class TBrokenReader : public TPrintOptionsReader {
   public:
    // The first entry is skipped as in every language list, so English is chosen and SetLanguage
    // is reached.
    std::vector<TNamedNumber> Languages() override { return {{"-", 0}, {"English", 2}}; }
    void SetLanguage(int32_t) override { throw Exception("Language table missing"); }
    std::string GetString(int32_t) override { return {}; }
    std::string GradeName(int32_t) override { return {}; }
    std::optional<TQuestionRecord> Question(int32_t) override { return std::nullopt; }
    TStringProxy* Strings() override { return nullptr; }
  } broken;
  TfZepExPrintOptions dialog(nullptr, broken);
  dialog.show();
  ASSERT_EQ(answers.Requests().size(), 1u);
  EXPECT_EQ(answers.Requests()[0].text, "Language table missing");
  // Polled, so a close that is queued on the event loop is still seen.
  QTRY_VERIFY(!dialog.isVisible());
}

// The captions are light; the dark paper behind them must cover the dialog, also after a resize,
// or they vanish into the light form colour.
TEST_F(PrintOptionsTest, CaptionsReadOnTheDarkPaper) {
  Open({1});
  form->resize(760, 460);
  // Processing events lets the resize reach the background before it is measured.
  QApplication::processEvents();
  ASSERT_FALSE(form->imBackground->pixmap().isNull());
  EXPECT_EQ(form->imBackground->geometry(), form->rect());
  // As the first child, the background is painted beneath every later sibling.
  EXPECT_EQ(form->children().indexOf(form->imBackground), 0) << "not behind the controls";

  // The grab is what is actually drawn, so contrast is measured on real pixels.
  const QImage shot = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Maps a rectangle local to a widget into form coordinates, so it can index the grabbed image.
  auto at = [&](QWidget* w, QRect r) { return QRect(w->mapTo(form.get(), r.topLeft()), r.size()); };
  std::vector<std::pair<QString, QRect>> areas;
  for (QLabel* label : {form->lblLanguage, form->lblTitle, form->lblAddendaTogether})
    areas.emplace_back(label->objectName(), at(label, label->rect()));
  for (QGroupBox* box : {form->gbSubject, form->gbPrintType, form->gbOrdering,
                         form->gbAddendaPositioning, form->gbAddendaOptions, form->gbGraphicNaming,
                         form->gbTextNaming})  // the title strip above the box's contents
    areas.emplace_back(box->objectName(),
                       at(box, QRect(0, 0, box->width(), box->contentsRect().top())));
  for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
           form->rbQSheet, form->cbAddendaTogether, form->cbGraphicNaming}) {
    // the text beside the white indicator box
    const int skip = button->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button) +
                     button->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
    areas.emplace_back(button->objectName(),
                       at(button, QRect(skip, 0, button->width() - skip, button->height())));
  }
  for (const auto& [name, area] : areas) {
    ASSERT_FALSE(area.isEmpty()) << name.toStdString();
    // Each caption area must reach a contrast ratio of at least 4.5 against the paper behind it.
    EXPECT_GE(CaptionContrast(shot, area), 4.5) << name.toStdString();
  }
}

// Typed titles and descriptions belong to the printout alone: Greek, emoji, Afrikaans "ŉ",
// curly quotes and the euro all reach the report as typed.
TEST_F(PrintOptionsTest, TypedTitleKeepsEveryCharacter) {
  TRecordingPreview preview;
  Open({1});
  const QString title =
      QString::fromUtf8("Toets \u201cA\u201d 50\u20ac \u2013 caf\u00e9 \U0001F600");
  const QString subject =
      QString::fromUtf8("\u0149 Graad 8 \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac");
  form->rbCustomTitle->click();
  form->TitleEdit->setText(title);
  form->rbCustomSubject->click();
  form->SubjectEdit->setText(subject);
  form->btnPrintClick();
  ASSERT_EQ(preview.reports.size(), 1u);
  // The report's std::string is read back as UTF-8 and must match the typed text exactly.
  EXPECT_EQ(QString::fromStdString(preview.reports[0].Title), title);
  EXPECT_EQ(QString::fromStdString(preview.reports[0].Subject), subject);
  // The PDF name follows the same "subject - title" rule as the automatic texts.
  EXPECT_EQ(QString::fromStdString(preview.reports[0].PdfName), subject + " - " + title);
}
