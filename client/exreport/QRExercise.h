#pragma once
// The printout of one exercise: a banded report built in code, its bands and printables named as
// the form names them. The caller fills the public fields (or TakeRequest), then Prepare
// generates the pages into ReportBody's printer, or Preview shows them.
//
// Printout types (Mode): 0 question sheet with answer space, 1 question sheet without answer
// space, 2 answer sheet, 3 memorandum.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "IBDatabase.h"
#include "IBSQL.h"
#include "MarkAllocation.h"
#include "PackageUtils_ib.h"
#include "PrintQOrder.h"
#include "QRCtrls.h"
#include "QuestionUtils.h"
#include "QuickRpt.h"
#include "StringObjectList.h"
#include "StringUtils.h"
#include "qrrichex.h"

class TCategories;
class TCategory;

// A printout string with its "%d" and "%s" filled in order from args ("%%" is a percent sign).
// Captions come from the database: a missing argument prints nothing, a surplus one is dropped,
// any other conversion is printed as it stands.
std::string FormatCaption(const std::string& format, const std::vector<std::string>& args);

class TfQRExercise {
 public:
  // The questions, the resource pool and the categories are read from database.
  explicit TfQRExercise(TIBDatabase* database);
  ~TfQRExercise();
  TfQRExercise(const TfQRExercise&) = delete;
  TfQRExercise& operator=(const TfQRExercise&) = delete;

  // --- filled by the caller ---
  TStringProxy* Strings = nullptr;  // borrowed
  TStringObjectList AddendumNames;  // "Addendum n" with the addendum ID, in numbering order
  std::unique_ptr<TQuestionPrintOrder> RootOrder;
  // Typed for this printout and never stored, so any text: UTF-8.
  std::string Title, Subject;
  std::string AnswerSpaceNote;  // WIN1252
  int32_t Mode = 0;
  int32_t QuestionCount = 0;
  int64_t TotalMarks = 0;
  std::unique_ptr<TMarkAllocationContainer> MarkDefaults;
  bool IncludeExplanations = false, AddendaTogether = false, AddendaPageNumbers = false,
       NewPages = false, TextNaming = false, GraphicNaming = false, TextNumbering = false,
       GraphicNumbering = false, DontPrintAddendum = false, ShowCategories = false,
       ShowQuestionIDs = false;
  // Packed StemData already read by the caller, by QuestionID; a question not here is read from
  // the database.
  std::unordered_map<int32_t, std::string> PackedStems;
  // The category store the category line looks categories up in (borrowed; only with
  // ShowCategories).
  TCategories* CategoryStore = nullptr;

  // Takes over every field of a report request of the print options (moved out of it).
  template <class TRequest>
  void TakeRequest(TRequest& r) {
    Strings = r.Strings;
    Title = r.Title;
    Subject = r.Subject;
    AnswerSpaceNote = r.AnswerSpaceNote;
    Mode = r.Mode;
    DontPrintAddendum = r.DontPrintAddendum;
    ShowCategories = r.ShowCategories;
    IncludeExplanations = r.IncludeExplanations;
    MarkDefaults = std::move(r.MarkDefaults);
    TotalMarks = r.TotalMarks;
    QuestionCount = r.QuestionCount;
    RootOrder = std::move(r.RootOrder);
    AddendaTogether = r.AddendaTogether;
    AddendaPageNumbers = r.AddendaPageNumbers;
    NewPages = r.NewPages;
    TextNaming = r.TextNaming;
    GraphicNaming = r.GraphicNaming;
    TextNumbering = r.TextNumbering;
    GraphicNumbering = r.GraphicNumbering;
    ShowQuestionIDs = r.ShowQuestionIDs;
    AddendumNames = r.AddendumNames;
    PackedStems = std::move(r.PackedStems);
  }

  // Generates every page into ReportBody.QRPrinter().
  void Prepare() { ReportBody.Prepare(); }
  void Preview() { ReportBody.Preview(); }

  TQuickRep ReportBody;

  // --- bands and printables, as the form names them ---
  TQRBand* qrbTitle;
  TQRLabel *qrlTitle, *qrlNameTitle, *qrlSubjectTitle, *qrlSubjectValue, *qrlTotalMarksTitle,
      *qrlTotalMarksValue, *qrlClassTitle, *qrlDateTitle;
  TQRShape *qrsNameUnderline, *qrsClassUnderline, *qrsDateUnderline;
  TQRExpr* qrsdDate;
  TQRBand* qrbFooter;
  TQRLabel* qrlPageNumber;
  TQRBand* qrbSuperDetail;
  TQRSubDetail* qrbAddendumClusterHeader;
  TQRLabel* qrlClusterText;
  TQRShape* qrsClusterTopBar;
  TQRSubDetail* qrbAddendumClusterDetail;
  TQRShape* qrsClusterDetailTopBar;
  TQRSubDetail* qrbMainDetail;
  TQRLabel *qrlQuestionTitle, *qrlAddendumReference, *qrlCategoryDetail;
  TQRRichTextEx* qrrMainQuestionStem;
  TQRShape* qrsQuestionTopBar;
  TQRSubDetail* qrbSummary;
  TQRShape* qrsSummaryTopBar;
  TQRLabel* qrlSummaryText;
  TQRSubDetail* qrbEndAddendum;
  TQRLabel* qrlAddendumTitle;
  TQRShape* qrsEndAddendumTopBar;

  // Answer bands.
  TQRChildBand* qrbTrueFalseAnswerBand;
  TQRShape *qrsTrueBox, *qrsFalseBox;
  TQRLabel *qrlTrueAnswer, *qrlFalseAnswer;
  // One band per option: A .. E as laid out, then F, G .. Z, AA, AB ... made as a question
  // first needs them.
  std::vector<TQRChildBand*> qrbMultiChoiceAnswerBands;
  std::vector<TQRShape*> qrsMultiAnswerBox;
  std::vector<TQRLabel*> qrlMultiAnswer;
  std::vector<TQRRichTextEx*> qrrMultiAns;
  TQRChildBand* qrbMultiChoiceAnswerBandPlain;
  // One letter box per option, in rows: A .. E as laid out, more made as needed.
  std::vector<TQRShape*> qrsMultiAnswerBoxPlain;
  std::vector<TQRLabel*> qrlMultiAnswerPlain;
  TQRChildBand* qrbSocratesAnswerBand;
  TQRShape* qrsSocratesAnswerBox;
  TQRChildBand* qrbLongQAnswerBand;
  TQRLabel* qrlLongQAnswerText;
  TQRChildBand* qrbClozeAnswerBand;
  // One answer box per blank: boxes 1-4 in qrbClozeAnswerBand, then two per row band, the row
  // bands made as a question first needs them.
  std::vector<TQRShape*> qrsClozeBox, qrsClozeNumberBox;
  std::vector<TQRLabel*> qrlClozeTitle;
  std::vector<TQRChildBand*> qrbClozeAnswerRows;
  // Three choices per band: bands 1 .. 3 as laid out, more made as a question first needs them.
  std::vector<TQRChildBand*> qrbClozeBands;
  std::vector<TQRRichTextEx*> qrrClozeChoice;
  std::vector<TQRShape*> qriClozeBlip;
  std::array<TQRChildBand*, 5> qrbSubquestionStems;
  std::array<TQRLabel*, 5> qrlSubquestionNum, qrlSubquestionStemMark;
  std::array<TQRRichTextEx*, 5> qrrSubquestionStem;
  TQRChildBand* qrbSubquestionAnswerBand;
  TQRLabel* qrlSubquestionAnswerText;

  // Memorandum bands.
  TQRChildBand* qrbMemoBand;
  TQRLabel *qrlMemoQNum, *qrlMemoMark;
  TQRRichTextEx* qrrMemoAnswer;
  TQRShape* qrsMemoTopBar;
  // One memorandum line per blank or sub-question: [0] is qrbMemoBand's own, [k] the band of
  // line k + 1; lines past the fifth are made as a question first needs them.
  std::vector<TQRChildBand*> qrbMemoClozeBands;
  std::vector<TQRLabel*> qrlMemoClozeNum;
  std::vector<TQRRichTextEx*> qrrMemoClozeAnswer;
  std::vector<TQRLabel*> qrlSubquestionMark;
  TQRChildBand* qrbMemoExplanationBand;
  TQRLabel* qrlMemoExplanation;
  TQRRichTextEx* qrrMemoExplanation;

  // Addendum bands.
  TQRChildBand* qrbGraphicBand;
  TQRImage* qriGraphic;
  TQRLabel* qrlGraphicName;
  TQRChildBand* qrbTextBand;
  TQRLabel* qrlTextName;
  TQRRichTextEx* qrrTextPassage;

  // Read back by tests and the preview.
  int32_t ProgressDone() const { return ProgressDone_; }
  int32_t ProgressTotal() const { return ProgressTotal_; }
  // The result of loading the question being printed (the memorandum line reads it).
  int32_t QuestionLoadResult() const { return qrbMemoBandTag_; }

 private:
  void BuildForm();
  void BuildAnswerBands();
  void BuildMemoBands();
  void BuildAddendumBands();
  std::string S(int32_t id) const;

  void ReportBodyBeforePrint();
  void ReportBodyAfterPrint();
  void SetupPaper();
  void StepProgress();
  void qrbTitleBeforePrint(bool& print);
  void WrapTitleTexts();
  void qrbFooterBeforePrint(bool& print);
  void qrbAddendumClusterHeaderNeedData(bool& more);
  // Reads the question of CurrentOrder's entry into the row fields and CurrentQuestion.
  void LoadRow();
  void KeepClusterTogether();
  void qrbAddendumClusterHeaderBeforePrint(bool& print);
  void qrbAddendumClusterDetailNeedData(bool& more);
  void qrbAddendumClusterDetailBeforePrint(bool& print);
  void qrbMainDetailBeforePrint(bool& print);
  void qrbSummaryBeforePrint(bool& print);
  void qrbSummaryAfterPrint();
  void qrbEndAddendumNeedData(bool& more);
  void qrbEndAddendumBeforePrint(bool& print);
  void LinkAddendumBand(TQRCustomBand& below, int32_t addendumID);
  bool OpenPool();
  void qrbGraphicBandBeforePrint(bool& print);
  void qrbTextBandBeforePrint(bool& print);
  void LinkAnswerChain(int32_t type);
  void SetupSubquestionBands(TQRChildBand* answerBand);
  void FillAnswerSpace(TQRCustomBand& band, TQRLabel& note);
  void qrbMultiChoiceBandBeforePrint(int option, bool& print);
  void qrbClozeAnswerBandBeforePrint(bool& print);
  void qrbClozeBandBeforePrint(int band, bool& print);
  void qrbMemoBandBeforePrint(bool& print);
  void AddMemoLine();
  void AddClozeAnswerRow();
  void AddMultiChoiceBand();
  void AddMultiChoicePlainBox();
  void AddClozeChoiceBand();
  void GenericAttachmentAfterPrint();
  std::string SummaryText() const;
  void SetupSubquestionMemoLine(int i, TStream& answer);
  void qrbMemoExplanationBandBeforePrint(bool& print);
  void BuildCategoryLine();
  bool IsLastQuestion() const;
  int32_t QuestionMarks() const;

  TIBDatabase* database_;
  TIBTransaction ibTrans;
  TIBQuery qQuest;
  TIBSQL genQuery;
  TSparseIBPackage Package;
  bool poolOpen_ = false;

  int32_t QuestionNumber = 0;
  int32_t EndAddendumIndex = -1;
  int32_t ClusterAddendumIndex = -2;
  int32_t GraphicSeqNo = 0, TextSeqNo = 0;
  int32_t CurrentAddendumID = 0;
  int32_t ProgressTotal_ = 0, ProgressDone_ = 0;
  bool AddendaAtEnd = false;
  bool InAddendaSection = false;
  bool PageTop = false;
  TQuestionPrintOrder* CurrentOrder = nullptr;
  std::unique_ptr<TDBQuestionBase> CurrentQuestion;
  int32_t qrbMemoBandTag_ = 0;
  // The current row of qQuest, read once when the question loads.
  int32_t rowQuestionID_ = 0, rowType_ = 0, rowMarks_ = 0;
  bool rowHasFeedback_ = false;
  std::string rowFeedback_;
  std::vector<TCategory*> CategoryList;
};
