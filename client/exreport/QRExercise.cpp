/*
 * Builds and drives a banded report that prints an exercise of stored questions, with its answer
 * spaces, or a memorandum of their answers. The constructor lays out every band once: a title, a
 * page footer, a question loop of sub-detail bands, a summary, the addenda printed at the end, and
 * child bands for answers, memorandum lines and addenda. While printing, the report calls the band
 * handlers in print order. The cluster header's need-data walks the print-order tree, and LoadRow
 * reads each question into CurrentQuestion, which every later band of that question reads. Each
 * main-detail print then relinks the child-band chain for the question's type and Mode.
 * ReportBodyBeforePrint must run first: it starts the transaction, resets the shared counters and
 * indexes, and prepares the query that LoadRow reopens.
 */
#include "QRExercise.h"

#include <algorithm>
#include <cmath>

#include "CatSummary.h"
#include "CatUtils.h"
#include "Encoding.h"
#include "FontFace.h"
#include "IBBlob.h"
#include "KVConfig.h"
#include "QuestionDigest.h"
#include "RichTextPlain.h"
#include "SharedUtils.h"

// Fills each %d or %s with the next argument in turn (the letter is not checked) and turns %% into
// one %. A % before any other character, or at the very end, is copied unchanged. Arguments beyond
// the placeholders are ignored. Example: "Q %d-%s %x" with {"1", "3"} gives "Q 1-3 %x".
std::string FormatCaption(const std::string& format, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // A % that is the format's last character has no key after it, so it is copied as it is.
    if (c != '%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    const char k = format[i + 1];
    if (k == '%') {
      out += '%';
      ++i;
    } else if (k == 'd' || k == 's') {
      // A placeholder with no argument inserts nothing but still uses up its slot, so later
      // placeholders keep their own arguments.
      if (next < args.size()) out += args[next];
      ++next;
      ++i;
    } else {
      // Only the % is copied here; the key character after it is copied as ordinary text on the
      // next pass.
      out += c;
    }
  }
  return out;
}

namespace {

// A font of the given size and style bits; every other font property keeps its default.
TQRFont Font(double size, uint8_t style = 0) {
  TQRFont f;
  f.Size = size;
  f.Style = style;
  return f;
}

// Adds a label to the band with this font, position and caption, and returns it by reference so
// callers can set it up further or keep its address.
TQRLabel& Label(TQRCustomBand& band, int32_t left, int32_t top, const std::string& caption = "",
                uint8_t style = 0, double size = 10) {
  TQRLabel& l = band.Add<TQRLabel>();
  l.SetFont(Font(size, style));
  l.Left = left;
  l.Top = top;
  l.SetCaption(caption);
  return l;
}

// A text block of stored question text (rich or plain), wrapping at its width and growing its
// band.
TQRLabel& TextBlock(TQRCustomBand& band, int32_t left, int32_t top, int32_t width,
                    uint8_t style = 0) {
  TQRLabel& l = Label(band, left, top, "", style);
  // Auto-size is off so the width stays fixed. The text then wraps at that width, and AutoStretch
  // grows the starting height of 17 as the lines need.
  l.SetAutoSize(false);
  l.AutoStretch = true;
  l.WordWrap = true;
  l.Width = width;
  l.Height = 17;
  return l;
}

// Adds a shape of the given type and bounds to the band. The handlers later move and resize it.
TQRShape& Shape(TQRCustomBand& band, TQRShapeType type, int32_t left, int32_t top, int32_t width,
                int32_t height) {
  TQRShape& s = band.Add<TQRShape>();
  s.Shape = type;
  s.Left = left;
  s.Top = top;
  s.Width = width;
  s.Height = height;
  return s;
}

// A horizontal rule one pixel tall, used for the bars above questions, addenda and the summary.
TQRShape& Line(TQRCustomBand& band, int32_t left, int32_t top, int32_t width) {
  return Shape(band, qrsHorLine, left, top, width, 1);
}

// Stored question text (RTF or plain) that wraps at its width and grows its band.
TQRRichTextEx& RichBlock(TQRCustomBand& band, int32_t left, int32_t top, int32_t width) {
  // Like TextBlock, it starts 17 high and relies on AutoStretch for the rest of its height.
  TQRRichTextEx& r = band.Add<TQRRichTextEx>();
  r.Left = left;
  r.Top = top;
  r.Width = width;
  r.Height = 17;
  r.AutoStretch = true;
  return r;
}

// The stored text of a stream from its start.
void LoadText(TQRRichTextEx& rich, TStream& stream) {
  // Rewinds before loading, so a stream that was read earlier still loads in full.
  stream.SetPosition(0);
  rich.Lines().LoadFromStream(stream);
  // Rewinds again after loading, because the same stream (a question's stem, for example) can be
  // loaded again by a later band or a measuring pass. NextCharPos is reset so no position left by
  // an earlier print carries over.
  stream.SetPosition(0);
  rich.NextCharPos = 0;
}

// Loads a string into the block through a memory stream. The empty string is used to clear a
// block.
void SetText(TQRRichTextEx& rich, const std::string& text) {
  TMemoryStream plain(text);
  LoadText(rich, plain);
}

std::string ReadBlob(TIBDatabase* db, TIBTransaction* tr, const TIBField& field) {
  // A null field gives an empty string. Otherwise the blob is read by its quad id through the
  // given database and transaction.
  if (field.IsNull()) return {};
  return IBReadBlob(*db, *tr, field.AsQuad());
}

// Where a letter stands in its 33-pixel box: 12 in, as laid out; a letter pair (past Z) that
// would reach the box's right edge is centred instead.
int32_t LetterInset(const TQRLabel& letter) {
  // Example: a letter 10 wide gives min(12, 11) = 11; one 8 wide gives min(12, 12) = 12; a pair 20
  // wide gives 6, which centres it in the box.
  return std::min(12, (33 - letter.TextWidth()) / 2);
}

void Unparent(TQRChildBand* band) {
  // Detaches the child band from whatever band it follows, so it does not print after that band.
  band->SetParentBand(nullptr);
}

}  // namespace

// --- the form ---

TfQRExercise::TfQRExercise(TIBDatabase* database)
    : database_(database),
      ibTrans(database),
      qQuest(database, &ibTrans),
      genQuery(database, &ibTrans) {
  // The package shares the form's transaction and does not manage it itself; ReportBodyAfterPrint
  // commits it.
  Package.Database = database;
  Package.Transaction = &ibTrans;
  Package.ManageTransaction = false;
  // All bands and printables are created here once. The print handlers only move, resize, enable
  // and relink them.
  BuildForm();
}

TfQRExercise::~TfQRExercise() {
  // Only the two queries are closed here; the transaction is left as it stands.
  if (qQuest.IsOpen()) qQuest.Close();
  if (genQuery.IsOpen()) genQuery.Close();
}

std::string TfQRExercise::S(int32_t id) const {
  // With no string table set, every caption comes out empty.
  return Strings ? Strings->GetString(id) : std::string();
}

void TfQRExercise::BuildForm() {
  TQuickRep& r = ReportBody;
  // A4 with 10 margins on each side is the starting layout. SetupPaper replaces both with the
  // printer's paper size and its unprintable edges when a printer is installed.
  r.Page.SetPaperSize(DMPAPER_A4);
  r.Page[TQRPage::TopMargin] = r.Page[TQRPage::BottomMargin] = 10;
  r.Page[TQRPage::LeftMargin] = r.Page[TQRPage::RightMargin] = 10;
  r.Options.FirstPageHeader = true;
  r.Options.LastPageFooter = true;
  r.PrintIfEmpty = true;
  r.BeforePrint = [this](TQuickRep&) { ReportBodyBeforePrint(); };
  r.AfterPrint = [this](TQuickRep&) { ReportBodyAfterPrint(); };
  // PageTop is set at every page start and cleared by the bands that put content on a page. The
  // end addenda read it to decide on a page break and a top bar.
  r.OnStartPage = [this](TQuickRep&) { PageTop = true; };

  // Title.
  qrbTitle = &r.AddBand(TQRBandType::rbTitle);
  qrbTitle->Name = "qrbTitle";
  qrbTitle->Height = 107;
  qrlTitle = &Label(*qrbTitle, 0, 0, "", fsBold, 16);
  qrlTitle->Alignment = taCenter;
  qrlTitle->AlignToBand = true;
  qrlNameTitle = &Label(*qrbTitle, 0, 32, "", fsBold, 12);
  qrsNameUnderline = &Line(*qrbTitle, 60, 48, 300);
  qrlSubjectTitle = &Label(*qrbTitle, 0, 56, "", fsBold, 12);
  qrlSubjectValue = &Label(*qrbTitle, 80, 56, "", 0, 12);
  qrlTotalMarksTitle = &Label(*qrbTitle, 0, 80, "", fsBold, 12);
  qrlTotalMarksValue = &Label(*qrbTitle, 110, 80, "", 0, 12);
  qrlClassTitle = &Label(*qrbTitle, 460, 32, "", fsBold, 12);
  qrsClassUnderline = &Line(*qrbTitle, 520, 48, 200);
  qrlDateTitle = &Label(*qrbTitle, 460, 56, "", fsBold, 12);
  qrsDateUnderline = &Line(*qrbTitle, 520, 72, 200);
  qrsdDate = &qrbTitle->Add<TQRExpr>();
  qrsdDate->SetFont(Font(12));
  qrsdDate->Left = 520;
  qrsdDate->Top = 56;
  qrbTitle->BeforePrint = [this](TQRCustomBand&, bool& p) { qrbTitleBeforePrint(p); };
  qrbTitle->AfterPrint = [this](TQRCustomBand&, bool) { StepProgress(); };

  // Page footer.
  qrbFooter = &r.AddBand(TQRBandType::rbPageFooter);
  qrbFooter->Name = "qrbFooter";
  qrbFooter->Height = 26;
  qrlPageNumber = &Label(*qrbFooter, 0, 6);
  qrlPageNumber->Alignment = taCenter;
  qrlPageNumber->AlignToBand = true;
  qrbFooter->BeforePrint = [this](TQRCustomBand&, bool& p) { qrbFooterBeforePrint(p); };

  // Its height is set to 0 on every print, so it takes no room on the page.
  qrbSuperDetail = &r.AddBand(TQRBandType::rbDetail);
  qrbSuperDetail->Name = "qrbSuperDetail";
  qrbSuperDetail->Height = 16;
  qrbSuperDetail->BeforePrint = [](TQRCustomBand& b, bool&) { b.Height = 0; };

  // The question loop: the cluster header, the cluster's addenda and the question.
  qrbAddendumClusterHeader = &r.AddBand<TQRSubDetail>();
  qrbAddendumClusterHeader->Name = "qrbAddendumClusterHeader";
  qrbAddendumClusterHeader->Height = 28;
  // Prints even when no question is loaded, so the loop's header and footer bands still come out.
  qrbAddendumClusterHeader->PrintIfEmpty = true;
  qrlClusterText = &TextBlock(*qrbAddendumClusterHeader, 0, 8, 700, fsItalic);
  qrsClusterTopBar = &Line(*qrbAddendumClusterHeader, 0, 2, 700);
  qrbAddendumClusterHeader->OnNeedData = [this](TQRSubDetail&, bool& more) {
    qrbAddendumClusterHeaderNeedData(more);
  };
  qrbAddendumClusterHeader->BeforePrint = [this](TQRCustomBand&, bool& p) {
    qrbAddendumClusterHeaderBeforePrint(p);
  };

  qrbAddendumClusterDetail = &r.AddBand<TQRSubDetail>();
  qrbAddendumClusterDetail->Name = "qrbAddendumClusterDetail";
  qrbAddendumClusterDetail->Height = 25;
  // Repeats once per cluster addendum under each header record. Its own need-data, counting
  // ClusterAddendumIndex up, ends the run.
  qrbAddendumClusterDetail->Master = qrbAddendumClusterHeader;
  qrsClusterDetailTopBar = &Line(*qrbAddendumClusterDetail, 16, 4, 600);
  qrbAddendumClusterDetail->OnNeedData = [this](TQRSubDetail&, bool& more) {
    qrbAddendumClusterDetailNeedData(more);
  };
  qrbAddendumClusterDetail->BeforePrint = [this](TQRCustomBand&, bool& p) {
    qrbAddendumClusterDetailBeforePrint(p);
  };

  qrbMainDetail = &r.AddBand<TQRSubDetail>();
  qrbMainDetail->Name = "qrbMainDetail";
  qrbMainDetail->Height = 48;
  // Prints once for each header record: each question the header's need-data loaded.
  qrbMainDetail->Master = qrbAddendumClusterHeader;
  qrbMainDetail->PrintIfEmpty = true;
  qrlQuestionTitle = &Label(*qrbMainDetail, 0, 8, "", fsBold);
  qrlAddendumReference = &TextBlock(*qrbMainDetail, 0, 27, 700, fsItalic);
  qrsQuestionTopBar = &Line(*qrbMainDetail, 0, 2, 700);
  qrrMainQuestionStem = &RichBlock(*qrbMainDetail, 0, 27, 700);
  qrlCategoryDetail = &TextBlock(*qrbMainDetail, 360, 8, 340, fsItalic);
  qrlCategoryDetail->Alignment = taRightJustify;
  qrbMainDetail->BeforePrint = [this](TQRCustomBand&, bool& p) { qrbMainDetailBeforePrint(p); };
  // A question that fits a page is printed on one.
  qrbMainDetail->KeepTogether = true;
  qrbMainDetail->AfterPrint = [this](TQRCustomBand&, bool) {
    StepProgress();
    // Something now stands on the page, so the end addenda that follow do not treat the page as
    // fresh.
    PageTop = false;
  };

  // Prints even without questions, so the question and page counts always appear.
  qrbSummary = &r.AddBand<TQRSubDetail>();
  qrbSummary->Name = "qrbSummary";
  qrbSummary->Height = 32;
  qrbSummary->PrintIfEmpty = true;
  qrsSummaryTopBar = &Line(*qrbSummary, 0, 4, 700);
  qrlSummaryText = &Label(*qrbSummary, 0, 10);
  qrlSummaryText->Alignment = taRightJustify;
  qrlSummaryText->AlignToBand = true;
  // The page count is the page the summary prints on, known only once its band found its page.
  qrlSummaryText->OnPrint = [this](TQRLabel&, std::string& text) { text = SummaryText(); };
  qrbSummary->BeforePrint = [this](TQRCustomBand&, bool& p) { qrbSummaryBeforePrint(p); };
  qrbSummary->AfterPrint = [this](TQRCustomBand&, bool) { qrbSummaryAfterPrint(); };

  // Repeats over AddendumNames through its need-data, only when AddendaAtEnd is set.
  qrbEndAddendum = &r.AddBand<TQRSubDetail>();
  qrbEndAddendum->Name = "qrbEndAddendum";
  qrbEndAddendum->Height = 28;
  qrlAddendumTitle = &Label(*qrbEndAddendum, 0, 8, "", fsBold | fsUnderline);
  qrsEndAddendumTopBar = &Line(*qrbEndAddendum, 0, 2, 700);
  qrbEndAddendum->OnNeedData = [this](TQRSubDetail&, bool& more) { qrbEndAddendumNeedData(more); };
  qrbEndAddendum->BeforePrint = [this](TQRCustomBand&, bool& p) { qrbEndAddendumBeforePrint(p); };

  // These child bands start unlinked. The main-detail, memo and addendum handlers hang them under
  // a question as its type and Mode need.
  BuildAnswerBands();
  BuildMemoBands();
  BuildAddendumBands();
}

void TfQRExercise::BuildAnswerBands() {
  TQuickRep& r = ReportBody;
  // Adds a named child band of the given height and returns its address for the member that keeps
  // it.
  auto child = [&r](const std::string& name, int32_t height) {
    TQRChildBand& b = r.AddBand<TQRChildBand>();
    b.Name = name;
    b.Height = height;
    return &b;
  };

  qrbTrueFalseAnswerBand = child("qrbTrueFalseAnswerBand", 48);
  qrsTrueBox = &Shape(*qrbTrueFalseAnswerBand, qrsRectangle, 8, 8, 80, 33);
  qrlTrueAnswer = &Label(*qrbTrueFalseAnswerBand, 18, 16, "", fsBold);
  qrsFalseBox = &Shape(*qrbTrueFalseAnswerBand, qrsRectangle, 96, 8, 80, 33);
  qrlFalseAnswer = &Label(*qrbTrueFalseAnswerBand, 106, 16, "", fsBold);
  qrbTrueFalseAnswerBand->BeforePrint = [this](TQRCustomBand&, bool&) {
    // Both boxes take the wider caption's width plus 20, the false box standing 8 right of the
    // true box, and each caption is centred in its box. Example: captions 30 and 40 wide give w =
    // 60; the false box goes to 8 + 60 + 8 = 76 and the true caption to 8 + (60 - 30) / 2 = 23.
    qrlTrueAnswer->SetCaption(S(140));
    qrlFalseAnswer->SetCaption(S(141));
    const int32_t w = std::max(qrlTrueAnswer->TextWidth(), qrlFalseAnswer->TextWidth()) + 20;
    qrsTrueBox->Width = qrsFalseBox->Width = w;
    qrsFalseBox->Left = qrsTrueBox->Left + w + 8;
    qrlTrueAnswer->Left = qrsTrueBox->Left + (w - qrlTrueAnswer->TextWidth()) / 2;
    qrlFalseAnswer->Left = qrsFalseBox->Left + (w - qrlFalseAnswer->TextWidth()) / 2;
  };

  while (qrbMultiChoiceAnswerBands.size() < 5) AddMultiChoiceBand();

  qrbMultiChoiceAnswerBandPlain = child("qrbMultiChoiceAnswerBandPlain", 48);
  while (qrsMultiAnswerBoxPlain.size() < 5) AddMultiChoicePlainBox();
  // The letter-only row used on an answer sheet (Mode 2). Boxes are added on demand so every
  // option has one, and each print lays them out in rows.
  qrbMultiChoiceAnswerBandPlain->BeforePrint = [this](TQRCustomBand& band, bool&) {
    // Any question that is not multiple choice (for example the bare question standing in for one
    // that failed to load) gives n = 0, so only A and B show.
    auto* q = dynamic_cast<TDBMultipleChoiceQuestion*>(CurrentQuestion.get());
    const int n = q ? q->GetOptionCount() : 0;
    while (qrsMultiAnswerBoxPlain.size() < size_t(n)) AddMultiChoicePlainBox();
    // A and B always; C, D and E as the options go; past five a box for every option, in as
    // many rows as the band's width needs.
    const int32_t perRow = std::max(1, (band.Width() - 8) / 40);
    size_t rows = 1;
    for (size_t k = 0; k < qrsMultiAnswerBoxPlain.size(); ++k) {
      const bool on = k < 2 || int(k) < n;
      // Box k goes to column k % perRow and row k / perRow. Example: a band 700 wide gives perRow
      // = 17, so box 17 starts the second row at left 8, top 48.
      const int32_t left = 8 + 40 * int32_t(k % size_t(perRow));
      const int32_t top = 8 + 40 * int32_t(k / size_t(perRow));
      qrsMultiAnswerBoxPlain[k]->Left = left;
      qrsMultiAnswerBoxPlain[k]->Top = top;
      qrlMultiAnswerPlain[k]->Left = left + LetterInset(*qrlMultiAnswerPlain[k]);
      qrlMultiAnswerPlain[k]->Top = top + 8;
      qrsMultiAnswerBoxPlain[k]->Enabled = qrlMultiAnswerPlain[k]->Enabled = on;
      // Only enabled boxes count toward the rows, so disabled boxes left over from a longer
      // earlier question do not add height.
      if (on) rows = std::max(rows, k / size_t(perRow) + 1);
    }
    // Each row past the first adds 40. Example: two rows give 48 + 40 = 88.
    band.Height = 48 + 40 * int32_t(rows - 1);
  };

  qrbSocratesAnswerBand = child("qrbSocratesAnswerBand", 48);
  qrsSocratesAnswerBox = &Shape(*qrbSocratesAnswerBand, qrsRectangle, 8, 6, 600, 36);
  qrbSocratesAnswerBand->BeforePrint = [this](TQRCustomBand& b, bool&) {
    // The box keeps its left inset on both sides. Example: a band 700 wide with the box at 8 gives
    // a width of 684.
    qrsSocratesAnswerBox->Width = b.Width() - 2 * qrsSocratesAnswerBox->Left;
  };

  qrbLongQAnswerBand = child("qrbLongQAnswerBand", 31);
  qrlLongQAnswerText = &TextBlock(*qrbLongQAnswerBand, 8, 8, 700, fsItalic);
  qrbLongQAnswerBand->BeforePrint = [this](TQRCustomBand& b, bool&) {
    // An answer space with a note above it; the band's height comes from FillAnswerSpace.
    FillAnswerSpace(b, *qrlLongQAnswerText);
  };

  // Holds the first four blank boxes in two rows of two. Row bands made by AddClozeAnswerRow carry
  // the rest, two per row, and all of them share the same three vectors.
  qrbClozeAnswerBand = child("qrbClozeAnswerBand", 48);
  for (size_t i = 0; i < 4; ++i) {
    // As tall as its number box, whose edges then fall on the answer box's own.
    qrsClozeBox.push_back(&Shape(*qrbClozeAnswerBand, qrsRectangle, 8, 4, 300, 33));
    qrsClozeNumberBox.push_back(&Shape(*qrbClozeAnswerBand, qrsRectangle, 8, 4, 33, 33));
    // The numbers 1 to 4 of these boxes; row boxes continue from 5.
    qrlClozeTitle.push_back(&Label(*qrbClozeAnswerBand, 20, 12, std::to_string(i + 1)));
  }
  qrbClozeAnswerBand->BeforePrint = [this](TQRCustomBand&, bool& p) {
    qrbClozeAnswerBandBeforePrint(p);
  };

  while (qrbClozeBands.size() < 3) AddClozeChoiceBand();

  // Five stem bands lettered A. to E. SetupSubquestionBands fills them per question and chains as
  // many as the question has.
  for (int k = 0; k < 5; ++k) {
    TQRChildBand* b = child("qrbSubquestionStem" + std::to_string(k + 1), 28);
    qrbSubquestionStems[size_t(k)] = b;
    qrlSubquestionNum[size_t(k)] = &Label(*b, 8, 6, std::string(1, char('A' + k)) + ".", fsBold);
    qrrSubquestionStem[size_t(k)] = &RichBlock(*b, 32, 6, 600);
    qrlSubquestionStemMark[size_t(k)] = &Label(*b, 680, 6, "", fsBold);
    // A stem band prints what SetupSubquestionBands filled in for it, nothing stale.
    b->BeforePrint = [this, k](TQRCustomBand&, bool& p) {
      auto* q = dynamic_cast<TDBLongQuestionWithSubquestions*>(CurrentQuestion.get());
      // A stem prints only on an exercise with stems (Mode 0 or 1) and only for a sub-question the
      // current question holds.
      p = (Mode == 0 || Mode == 1) && q && k < q->GetSubquestionCount();
    };
  }
  // The answer space that follows the last stem; SetupSubquestionBands links it, or leaves it out
  // in Mode 1.
  qrbSubquestionAnswerBand = child("qrbSubquestionAnswerBand", 31);
  qrlSubquestionAnswerText = &TextBlock(*qrbSubquestionAnswerBand, 8, 8, 700, fsItalic);
  qrbSubquestionAnswerBand->BeforePrint = [this](TQRCustomBand& b, bool&) {
    FillAnswerSpace(b, *qrlSubquestionAnswerText);
  };
}

void TfQRExercise::AddMultiChoiceBand() {
  // k is the new band's option index. The first band (index 0) has no suffix on its name and is 8
  // taller, with its contents 8 lower, because it follows the question directly.
  const int k = int(qrbMultiChoiceAnswerBands.size());
  TQRChildBand& b = ReportBody.AddBand<TQRChildBand>();
  b.Name = "qrbMultiChoiceAnswerBand" + (k == 0 ? std::string() : IndexToLetter(k));
  b.Height = k == 0 ? 48 : 40;
  qrbMultiChoiceAnswerBands.push_back(&b);
  qrsMultiAnswerBox.push_back(&Shape(b, qrsRectangle, 8, k == 0 ? 8 : 0, 33, 33));
  qrlMultiAnswer.push_back(&Label(b, 20, k == 0 ? 16 : 8, IndexToLetter(k)));
  qrrMultiAns.push_back(&RichBlock(b, 48, k == 0 ? 13 : 5, 600));
  b.BeforePrint = [this, k](TQRCustomBand&, bool& p) { qrbMultiChoiceBandBeforePrint(k, p); };
  // Each new band is linked after the previous one, so the chain follows option order.
  // qrbMultiChoiceBandBeforePrint cuts the chain after the question's last option.
  if (k > 0) qrbMultiChoiceAnswerBands[size_t(k - 1)]->SetLinkBand(&b);
}

void TfQRExercise::AddMultiChoicePlainBox() {
  // Places box k in one row, 40 apart. The plain band's handler moves it into its row and column
  // before each print.
  const int k = int(qrsMultiAnswerBoxPlain.size());
  TQRCustomBand& b = *qrbMultiChoiceAnswerBandPlain;
  qrsMultiAnswerBoxPlain.push_back(&Shape(b, qrsRectangle, 8 + 40 * k, 8, 33, 33));
  qrlMultiAnswerPlain.push_back(&Label(b, 20 + 40 * k, 16, IndexToLetter(k)));
}

void TfQRExercise::AddClozeChoiceBand() {
  // Each choice band holds three choices, so band k shows choices 3k+1 to 3k+3. The first band is
  // 8 taller and its contents 8 lower.
  const int k = int(qrbClozeBands.size());
  TQRChildBand& b = ReportBody.AddBand<TQRChildBand>();
  b.Name = "qrbClozeBand" + std::to_string(k + 1);
  b.Height = k == 0 ? 35 : 27;
  qrbClozeBands.push_back(&b);
  for (int j = 0; j < 3; ++j) {
    qriClozeBlip.push_back(&Shape(b, qrsCircle, 8 + 232 * j, k == 0 ? 12 : 4, 8, 8));
    // The blip before each choice is drawn as a filled circle.
    qriClozeBlip.back()->Brush = TLogBrush{BS_SOLID, 0, 0};
    qrrClozeChoice.push_back(&RichBlock(b, 24 + 232 * j, k == 0 ? 8 : 0, 200));
  }
  b.BeforePrint = [this, k](TQRCustomBand&, bool& p) { qrbClozeBandBeforePrint(k, p); };
  // Chains the new band after the previous one; qrbClozeBandBeforePrint cuts the chain after the
  // last choice.
  if (k > 0) qrbClozeBands[size_t(k - 1)]->SetLinkBand(&b);
}

void TfQRExercise::AddClozeAnswerRow() {
  // Two more blank boxes, appended to the vectors after the first band's four, so row r holds
  // boxes 4 + 2r and 5 + 2r. Their numbers continue from the count: the first row shows 5 and 6.
  TQRChildBand& b = ReportBody.AddBand<TQRChildBand>();
  b.Name = "qrbClozeAnswerRow" + std::to_string(qrbClozeAnswerRows.size() + 1);
  b.Height = 44;
  for (int j = 0; j < 2; ++j) {
    qrsClozeBox.push_back(&Shape(b, qrsRectangle, 8, 4, 300, 33));
    qrsClozeNumberBox.push_back(&Shape(b, qrsRectangle, 8, 4, 33, 33));
    qrlClozeTitle.push_back(&Label(b, 20, 12, std::to_string(qrlClozeTitle.size() + 1)));
  }
  // Kept unlinked here. qrbClozeAnswerBandBeforePrint links as many rows as the blanks need.
  qrbClozeAnswerRows.push_back(&b);
}

void TfQRExercise::AddMemoLine() {
  const size_t k = qrbMemoClozeBands.size();
  TQRChildBand& b = ReportBody.AddBand<TQRChildBand>();
  b.Name = "qrbMemoClozeBand" + std::to_string(k + 1);
  b.Height = 24;
  qrbMemoClozeBands.push_back(&b);
  qrlMemoClozeNum.push_back(&Label(b, 40, 4, "(" + std::to_string(k + 1) + ")"));
  qrrMemoClozeAnswer.push_back(&RichBlock(b, 80, 4, 500));
  // Each line's mark never wraps, so its width follows its text and it can be right-aligned.
  qrlSubquestionMark.push_back(&Label(b, 660, 4, ""));
  qrlSubquestionMark.back()->WordWrap = false;
}

void TfQRExercise::BuildMemoBands() {
  TQuickRep& r = ReportBody;
  qrbMemoBand = &r.AddBand<TQRChildBand>();
  qrbMemoBand->Name = "qrbMemoBand";
  qrbMemoBand->Height = 30;
  qrsMemoTopBar = &Line(*qrbMemoBand, 0, 2, 700);
  qrlMemoQNum = &Label(*qrbMemoBand, 0, 8, "", fsBold);
  qrlMemoClozeNum.push_back(&Label(*qrbMemoBand, 40, 8, "(1)"));
  qrrMemoAnswer = &RichBlock(*qrbMemoBand, 80, 8, 500);
  // Marks sit at the band's right edge, as wide as their text: never wrapped.
  qrlMemoMark = &Label(*qrbMemoBand, 660, 8, "");
  qrlMemoMark->WordWrap = false;
  // Pushed as element 0, so index k in the answer, mark and band vectors is line k+1.
  qrrMemoClozeAnswer.push_back(qrrMemoAnswer);
  qrlSubquestionMark.push_back(qrlMemoMark);
  qrbMemoClozeBands.push_back(qrbMemoBand);
  qrbMemoBand->BeforePrint = [this](TQRCustomBand&, bool& p) { qrbMemoBandBeforePrint(p); };
  while (qrbMemoClozeBands.size() < 5) AddMemoLine();
  // Carries a question's explanation; the memo handlers link it after the last line they use.
  qrbMemoExplanationBand = &r.AddBand<TQRChildBand>();
  qrbMemoExplanationBand->Name = "qrbMemoExplanationBand";
  qrbMemoExplanationBand->Height = 24;
  qrlMemoExplanation = &Label(*qrbMemoExplanationBand, 40, 4, "", fsBold);
  qrrMemoExplanation = &RichBlock(*qrbMemoExplanationBand, 140, 4, 500);
  qrbMemoExplanationBand->BeforePrint = [this](TQRCustomBand&, bool& p) {
    qrbMemoExplanationBandBeforePrint(p);
  };
}

void TfQRExercise::BuildAddendumBands() {
  TQuickRep& r = ReportBody;
  // One graphic band and one text band serve every addendum. LinkAddendumBand hangs the right one
  // under whichever band is printing an addendum.
  qrbGraphicBand = &r.AddBand<TQRChildBand>();
  qrbGraphicBand->Name = "qrbGraphicBand";
  qrbGraphicBand->Height = 45;
  qriGraphic = &qrbGraphicBand->Add<TQRImage>();
  qriGraphic->Stretch = true;
  qriGraphic->Top = 4;
  qrlGraphicName = &Label(*qrbGraphicBand, 0, 24, "", fsItalic | fsUnderline);
  qrlGraphicName->Alignment = taCenter;
  qrlGraphicName->AlignToBand = true;
  qrbGraphicBand->BeforePrint = [this](TQRCustomBand&, bool& p) { qrbGraphicBandBeforePrint(p); };
  qrbGraphicBand->AfterPrint = [this](TQRCustomBand&, bool) { GenericAttachmentAfterPrint(); };

  qrbTextBand = &r.AddBand<TQRChildBand>();
  qrbTextBand->Name = "qrbTextBand";
  qrbTextBand->Height = 40;
  qrlTextName = &Label(*qrbTextBand, 16, 2, "", fsItalic | fsUnderline);
  qrrTextPassage = &RichBlock(*qrbTextBand, 16, 20, 600);
  qrbTextBand->BeforePrint = [this](TQRCustomBand&, bool& p) { qrbTextBandBeforePrint(p); };
  qrbTextBand->AfterPrint = [this](TQRCustomBand&, bool) { GenericAttachmentAfterPrint(); };
}

// After a graphic or text passage: something stands on the page now, also when the addendum
// ran over a page break (the page it started left PageTop set).
void TfQRExercise::GenericAttachmentAfterPrint() {
  StepProgress();
  PageTop = false;
}

// --- the report ---

void TfQRExercise::ReportBodyBeforePrint() {
  // The transaction is started only if not already active, and ReportBodyAfterPrint commits it.
  if (!ibTrans.Active()) ibTrans.StartTransaction();
  // Addenda print at the end only in Modes 0 and 1, only when they are not printed together, and
  // only when addendum printing is not turned off.
  AddendaAtEnd = Mode < 2 && !AddendaTogether && !DontPrintAddendum;
  InAddendaSection = false;
  QuestionNumber = 0;
  // -1 so the first end-addendum need-data steps to index 0. -2 for the cluster index means no
  // cluster header has started its detail loop.
  EndAddendumIndex = -1;
  ClusterAddendumIndex = -2;
  // A null root leaves the question loop with no data, so the header's need-data reports nothing
  // more.
  CurrentOrder = RootOrder.get();
  if (CurrentOrder) CurrentOrder->First();
  PageTop = false;
  GraphicSeqNo = TextSeqNo = 0;
  // One step for the title and one for each question (the main detail's after-print).
  ProgressTotal_ = QuestionCount + 1;
  // Only addenda that print are steps: answer sheets and memoranda print none.
  if (AddendaAtEnd || (AddendaTogether && Mode < 2))
    ProgressTotal_ += int32_t(AddendumNames.size());
  ProgressDone_ = 0;
  // The defaults are created once and kept for later prints.
  if (!MarkDefaults)
    MarkDefaults = std::make_unique<TMarkAllocationContainer>(kDefaultMarkAllocation);
  // Margins and paper are reset from the printer on every print, before any band is laid out.
  SetupPaper();
  CategoryList.clear();
  if (qQuest.IsOpen()) qQuest.Close();
  qQuest.SQL.Clear();
  // Prepared once per print with a QuestionID parameter; LoadRow sets it and reopens the query for
  // each question.
  qQuest.SQL.Add(
      "SELECT \"QuestionID\", \"Type\", \"StemData\", \"FeedbackData\", \"MarkAllocation\"");
  qQuest.SQL.Add("FROM Questions WHERE \"QuestionID\" = :\"QuestionID\"");
  qQuest.Prepare();
}

void TfQRExercise::ReportBodyAfterPrint() {
  // The printout is complete: progress ends at 100 whatever the steps came to.
  ProgressDone_ = std::max(ProgressDone_ + 1, ProgressTotal_);
  ReportBody.QRPrinter().SetProgress(100);
  if (qQuest.IsOpen()) qQuest.Close();
  // Closes the transaction that ReportBodyBeforePrint started or found active.
  if (ibTrans.Active()) ibTrans.Commit();
}

void TfQRExercise::SetupPaper() {
  TQRPrinter& printer = ReportBody.QRPrinter();
  // Without an installed printer the layout from BuildForm, or from the last print, stays as it
  // is.
  if (!printer.PrinterInstalled()) return;
  printer.ReadPrinterSettings();
  // Only Letter and A4 are kept; any other paper size is switched to A4 before the settings are
  // applied.
  if (printer.PaperSize != DMPAPER_LETTER && printer.PaperSize != DMPAPER_A4)
    printer.PaperSize = DMPAPER_A4;
  printer.ApplyPrinterSettings();
  ReportBody.Page.SetPaperSize(printer.PaperSize);
  // The nominal paper size in millimetres, capping what the device reports.
  const double nominalW = printer.PaperSize == DMPAPER_LETTER ? 216 : 210;
  const double nominalH = printer.PaperSize == DMPAPER_LETTER ? 279.5 : 297;
  const TQRPrinterCaps caps = printer.PrinterCaps();
  TQRPage& page = ReportBody.Page;
  page[TQRPage::TopMargin] = page[TQRPage::BottomMargin] = 10;
  page[TQRPage::LeftMargin] = page[TQRPage::RightMargin] = 10;
  // A device that reports no resolution gives no unprintable edges to respect.
  if (caps.logPixelsX <= 0 || caps.logPixelsY <= 0) return;
  // Device pixels per millimetre on each axis.
  const double across = caps.logPixelsX / 25.4, down = caps.logPixelsY / 25.4;
  // Example: 600 pixels per inch gives about 23.62 per millimetre; a physical width of 5100 pixels
  // is about 215.9 mm, capped to 210 on A4.
  const double width = std::min(caps.physicalWidth / across, nominalW);
  const double height = std::min(caps.physicalHeight / down, nominalH);
  // The unprintable left and top edges in millimetres. Right and bottom are what is left after the
  // printable size, which the subtraction takes as millimetres.
  const double left = caps.physicalOffsetX / across, top = caps.physicalOffsetY / down;
  const double right = width - caps.horzSize - left, bottom = height - caps.vertSize - top;
  // Each margin is the unprintable edge on that side, but never less than 10. Example: a left
  // offset of 100 pixels at 600 per inch is about 4.2 mm, so the margin stays 10.
  page[TQRPage::LeftMargin] = std::max(10.0, left);
  page[TQRPage::TopMargin] = std::max(10.0, top);
  page[TQRPage::RightMargin] = std::max(10.0, right);
  page[TQRPage::BottomMargin] = std::max(10.0, bottom);
}

void TfQRExercise::StepProgress() {
  // Integer percent of the steps done, shown as 100 once the count reaches the total. Example: 3
  // of 12 gives 25.
  ++ProgressDone_;
  const int32_t percent =
      ProgressTotal_ > ProgressDone_ ? ProgressDone_ * 100 / ProgressTotal_ : 100;
  ReportBody.QRPrinter().SetProgress(percent);
}

void TfQRExercise::qrbTitleBeforePrint(bool&) {
  // Captions are set on every print from the current title, subject, marks and string table, and
  // each value or underline is placed 6 right of its caption.
  qrlTitle->Width = qrbTitle->Width();
  qrlTitle->SetText(Utf8ToUtf16(Title));
  qrlSubjectValue->SetText(Utf8ToUtf16(Subject));
  qrlTotalMarksValue->SetCaption(std::to_string(TotalMarks));
  qrlNameTitle->SetCaption(S(120));
  qrlSubjectTitle->SetCaption(S(121));
  qrlTotalMarksTitle->SetCaption(S(122));
  qrlClassTitle->SetCaption(S(123));
  qrlDateTitle->SetCaption(S(124));
  qrsNameUnderline->Left = qrlNameTitle->Left + qrlNameTitle->TextWidth() + 6;
  // The name underline ends 24 before the class caption and never gets a negative width.
  qrsNameUnderline->Width = std::max(0, qrlClassTitle->Left - 24 - qrsNameUnderline->Left);
  qrlSubjectValue->Left = qrlSubjectTitle->Left + qrlSubjectTitle->TextWidth() + 6;
  qrlTotalMarksValue->Left = qrlTotalMarksTitle->Left + qrlTotalMarksTitle->TextWidth() + 6;
  const int32_t w = qrbTitle->Width();
  qrlDateTitle->Left = qrlClassTitle->Left;  // as laid out: a memorandum may move it below
  qrsClassUnderline->Left = qrlClassTitle->Left + qrlClassTitle->TextWidth() + 6;
  qrsDateUnderline->Left = qrlDateTitle->Left + qrlDateTitle->TextWidth() + 6;
  // Name and class lines show only in Modes 0 and 2. In the other modes subject and marks move up
  // a row, to 32 and 56, and the band drops from 107 to 83.
  const bool learner = Mode == 0 || Mode == 2;
  qrlNameTitle->Enabled = qrsNameUnderline->Enabled = learner;
  qrlClassTitle->Enabled = qrsClassUnderline->Enabled = learner;
  if (learner) {
    qrsClassUnderline->Width = w - qrsClassUnderline->Left;
    qrsDateUnderline->Width = w - qrsDateUnderline->Left;
    qrlSubjectTitle->Top = qrlSubjectValue->Top = 56;
    qrlTotalMarksTitle->Top = qrlTotalMarksValue->Top = 80;
    qrlDateTitle->Top = 56;
    qrsDateUnderline->Top = 72;
    qrsdDate->Top = 56;
    qrbTitle->Height = 107;
  } else {
    qrsDateUnderline->Width = w - qrsDateUnderline->Left;
    qrlSubjectTitle->Top = qrlSubjectValue->Top = 32;
    qrlTotalMarksTitle->Top = qrlTotalMarksValue->Top = 56;
    qrlDateTitle->Top = 32;
    qrsDateUnderline->Top = 48;
    qrsdDate->Top = 32;
    qrbTitle->Height = 83;
  }
  // Mode 3 prints the date value in place of its underline. A value wider than the underline
  // pushes the date caption left by the difference; example: underline 150, value 180 moves it 30
  // left.
  if (Mode == 3) {
    qrsdDate->SetCaption(qrsdDate->Value());
    qrsdDate->Enabled = true;
    qrsDateUnderline->Enabled = false;
    const int32_t valueWidth = qrsdDate->TextWidth();
    if (valueWidth > qrsDateUnderline->Width)
      qrlDateTitle->Left -= valueWidth - qrsDateUnderline->Width;
    // The value sits 7 right of the caption, and the hidden underline takes its place and width.
    qrsdDate->Left = qrlDateTitle->Left + qrlDateTitle->TextWidth() + 7;
    qrsDateUnderline->Left = qrsdDate->Left;
    qrsDateUnderline->Width = valueWidth;
  } else {
    qrsdDate->Enabled = false;
    qrsDateUnderline->Enabled = true;
  }
  // Run last, because the wrap widths depend on the lefts set above.
  WrapTitleTexts();
}

void TfQRExercise::WrapTitleTexts() {
  // A long title wraps within the band, a long subject within the room left of the date label;
  // the lines they need beyond their first move everything below them down.
  auto wrap = [](TQRLabel& label, int32_t width) {
    // Fixed width with word wrap. The height is set to whole lines, and the lines beyond the first
    // are returned as extra height. Example: 3 lines of 19 give a height of 57 and return 38.
    label.SetAutoSize(false);
    label.WordWrap = true;
    // At least 1, so a negative room never becomes a negative width.
    label.Width = std::max<int32_t>(1, width);
    const int32_t lines = std::max<int32_t>(1, int32_t(label.Lines().size()));
    label.Height = label.LineHeight() * lines;
    return label.Height - label.LineHeight();
  };
  // Reset before the shift below, which moves every printable but the title. Without the reset
  // these tops would drift down on each print; qrbTitleBeforePrint resets the others.
  qrlNameTitle->Top = qrlClassTitle->Top = 32;
  qrsNameUnderline->Top = qrsClassUnderline->Top = 48;
  const int32_t titleExtra = wrap(*qrlTitle, qrbTitle->Width());
  const int32_t subjectExtra =
      wrap(*qrlSubjectValue, qrlDateTitle->Left - 8 - qrlSubjectValue->Left);
  // Everything below the title moves by the title's extra lines; only the total-marks row moves by
  // the subject's.
  for (auto& p : qrbTitle->Printables())
    if (p.get() != qrlTitle) p->Top += titleExtra;
  qrlTotalMarksTitle->Top += subjectExtra;
  qrlTotalMarksValue->Top += subjectExtra;
  // The band grows by both extras, on top of the height qrbTitleBeforePrint set.
  qrbTitle->Height += titleExtra + subjectExtra;
}

void TfQRExercise::qrbFooterBeforePrint(bool& print) {
  // Pages of the end-addenda section print no number unless AddendaPageNumbers asks for them.
  if (InAddendaSection && !AddendaPageNumbers) {
    print = false;
    return;
  }
  qrlPageNumber->Width = qrbFooter->Width();
  qrlPageNumber->SetCaption(S(127) + " " + std::to_string(ReportBody.PageNumber()));
}

// --- the question loop ---

void TfQRExercise::qrbAddendumClusterHeaderNeedData(bool& more) {
  // Reports no more unless a question is found below, so an empty order or the end of the tree
  // ends the loop.
  more = false;
  if (!CurrentOrder) return;
  // The first call (no question printed yet) stays on the first entry; each later call moves one
  // entry on.
  if (QuestionNumber > 0) CurrentOrder->Next();
  for (;;) {
    // Past the end of a cluster: back to the order holding it, one entry further.
    while (CurrentOrder->Eof() && CurrentOrder->Parent) {
      CurrentOrder = CurrentOrder->Parent;
      CurrentOrder->Next();
    }
    if (CurrentOrder->Eof()) return;
    // Entries of type -1 are clusters. The loop descends into them and starts at their first
    // entry, so nested clusters are entered in turn and an empty one is left through the climb
    // above.
    TQuestionPrintOrder* cluster =
        CurrentOrder->GetQuestionType() == -1 ? CurrentOrder->GetCluster() : nullptr;
    if (!cluster) break;
    CurrentOrder = cluster;
    CurrentOrder->First();
  }
  more = true;
  LoadRow();
  // A fresh cluster with addenda, in Mode 0 or 1, is measured as one group unless the page is
  // already fresh.
  if (Mode < 2 && CurrentOrder->Bof() && CurrentOrder->GetClusterAddendumCount() > 0 &&
      !ReportBody.AtPageTop())
    KeepClusterTogether();
}

void TfQRExercise::KeepClusterTogether() {
  // The cluster text, the cluster's addenda and its questions start a fresh page together when
  // they do not fit the room left but fit a fresh page. Each is measured as it will print, so
  // what their handlers count (question and addendum numbers) is put back afterwards.
  TQuestionPrintOrder& cluster = *CurrentOrder;
  // Scans for a nested cluster and rewinds before returning, so the loop carries on from the first
  // entry.
  for (cluster.First(); !cluster.Eof(); cluster.Next())
    if (cluster.GetQuestionType() == -1) {
      cluster.First();
      return;  // a cluster in the cluster: no group measured
    }
  // Saved because measuring runs the same BeforePrint handlers that count question, graphic and
  // text numbers and add categories.
  const int32_t number = QuestionNumber, graphics = GraphicSeqNo, texts = TextSeqNo;
  const size_t categories = CategoryList.size();
  cluster.First();
  // The heights come from ChainHeight on the header, each addendum detail and each question's main
  // detail.
  double need = ReportBody.ChainHeight(*qrbAddendumClusterHeader);
  for (int32_t i = 0; i < cluster.GetClusterAddendumCount(); ++i) {
    // Lets the detail handler measure addendum i: index 0 without a bar, later ones with one.
    ClusterAddendumIndex = i;
    need += ReportBody.ChainHeight(*qrbAddendumClusterDetail);
  }
  for (cluster.First(); !cluster.Eof(); cluster.Next()) {
    // Each question is loaded so that the measure of its main detail chain matches its own type
    // and answer bands.
    LoadRow();
    need += ReportBody.ChainHeight(*qrbMainDetail);
  }
  QuestionNumber = number;
  GraphicSeqNo = graphics;
  TextSeqNo = texts;
  // Drops the categories that the measuring pass added.
  CategoryList.resize(categories);
  // The header's BeforePrint sets the index again when it prints.
  ClusterAddendumIndex = -2;
  cluster.First();
  // Measuring left the cluster's last question loaded, so the first one is loaded again before it
  // prints.
  LoadRow();
  // MakeRoomFor is given the whole group's height.
  ReportBody.MakeRoomFor(need);
}

void TfQRExercise::LoadRow() {
  // The row fields are reset first, so a question id with no row in the table gives type 0, no
  // marks and no feedback.
  rowQuestionID_ = CurrentOrder->GetQuestionID();
  rowType_ = 0;
  rowMarks_ = 0;
  rowHasFeedback_ = false;
  rowFeedback_.clear();
  std::string stem;  // read here unless the print options handed it over
  const std::string* packed = &stem;
  if (qQuest.IsOpen()) qQuest.Close();
  qQuest.ParamByName("QuestionID").SetAsInteger(rowQuestionID_);
  qQuest.Open();
  if (!qQuest.Eof()) {
    rowType_ = qQuest.FieldByName("Type").AsInteger();
    rowMarks_ = qQuest.FieldByName("MarkAllocation").AsInteger();
    // A stem handed over in PackedStems is used instead of the stored blob.
    auto known = PackedStems.find(rowQuestionID_);
    if (known != PackedStems.end())
      packed = &known->second;
    else
      stem = ReadBlob(database_, &ibTrans, qQuest.FieldByName("StemData"));
    // Whether feedback exists is always recorded; its text is read only when a memorandum will
    // print it.
    rowHasFeedback_ = !qQuest.FieldByName("FeedbackData").IsNull();
    // Explanations print only on a memorandum that asks for them.
    if (rowHasFeedback_ && Mode == 3 && IncludeExplanations)
      rowFeedback_ = ReadBlob(database_, &ibTrans, qQuest.FieldByName("FeedbackData"));
  }
  // The question object of the row's type, loaded now so that every band of it sees it.
  CurrentQuestion = TDBQuestionBase::CreateForType(rowType_);
  // Reads from the PackedStems entry or from the local stem; with no row found that is an empty
  // stem.
  TReadOnlyMemoryStream blob(*packed);
  // The load result is kept in qrbMemoBandTag_: nonzero marks a failed load for
  // qrbMainDetailBeforePrint and qrbMemoBandBeforePrint.
  qrbMemoBandTag_ = CurrentQuestion->LoadFromBlob(blob);
  if (qrbMemoBandTag_ != 0) {
    // Nothing of a record that failed half-way prints: a bare question carries the error text,
    // so no answer band finds options or blanks to print and the marks are those of a question
    // that could not be read, as the total counted them.
    CurrentQuestion = TDBQuestionBase::CreateForType(0);
    CurrentQuestion->Stem.WriteBytes("Error reading question: " +
                                     QuestionErrorText(qrbMemoBandTag_));
    CurrentQuestion->Stem.SetPosition(0);
    // TextFormat 0, as set for the bare error stem.
    CurrentQuestion->TextFormat = 0;
  }
}

int32_t TfQRExercise::QuestionMarks() const {
  // A stored nonzero allocation wins. Otherwise the marks come from the question itself for types
  // 5 and 6, and from the defaults for types 1 to 4; any other type gives 0.
  int32_t m = rowMarks_;
  if (m != 0) return m;
  TDBQuestionBase* q = CurrentQuestion.get();
  switch (rowType_) {
    case 5:
      if (auto* l = dynamic_cast<TDBLongQuestion*>(q)) m = l->Marks;
      break;
    case 6:
      if (auto* s = dynamic_cast<TDBLongQuestionWithSubquestions*>(q)) m = s->GetTotalMarks();
      break;
    case 4:
      // The cast fails for the bare question that stands in after a load error, which then gets
      // the plain type-4 default.
      if (auto* c = dynamic_cast<TDBClozeQuestion*>(q))
        m = ClozeDefaultMarks(*c, *MarkDefaults);
      else
        m = MarkDefaults->GetMark(4);
      break;
    case 1:
    case 2:
    case 3:
      m = MarkDefaults->GetMark(rowType_);
      break;
    default:
      break;
  }
  return m;
}

void TfQRExercise::qrbMainDetailBeforePrint(bool&) {
  // Counted here, so the number is that of the question printing. KeepClusterTogether puts it back
  // after measuring.
  ++QuestionNumber;
  TQRCustomBand& band = *qrbMainDetail;
  const int32_t w = band.Width();
  // Everything optional starts hidden or in its base state, so nothing from the previous question
  // carries over.
  qrlAddendumReference->Enabled = false;
  qrlQuestionTitle->Enabled = Mode != 3;
  qrrMainQuestionStem->Enabled = Mode == 0 || Mode == 1;
  qrsQuestionTopBar->Enabled = Mode != 3;
  qrlCategoryDetail->Enabled = false;
  const bool failed = qrbMemoBandTag_ != 0;
  if (Mode == 2 && failed) {
    // An answer sheet shows no stems, but the error stands where the answer boxes would.
    qrrMainQuestionStem->Enabled = true;
    qrrMainQuestionStem->Top = 27;
    band.Height = qrrMainQuestionStem->Top + qrrMainQuestionStem->Height + 4;
  } else if (Mode == 2) {
    // Mode 2 without an error prints just the title line, and its answer band follows.
    band.Height = qrlQuestionTitle->Top + qrlQuestionTitle->Height + 4;
  } else if (Mode == 3) {
    // In Mode 3 the question band takes no room; the memo band linked below carries its line.
    band.Height = 0;
  } else {
    const int32_t graphic = CurrentOrder->GetGraphicAddendumIndex();
    const int32_t doc = CurrentOrder->GetDocAddendumIndex();
    auto name = [this](int32_t index) {
      return index >= 0 && size_t(index) < AddendumNames.size() ? AddendumNames[size_t(index)].Text
                                                                : std::string();
    };
    // A question that refers to a graphic or a text passage names them above its stem, unless
    // addenda print together, and the stem moves down to 44 to make room.
    if ((graphic >= 0 || doc >= 0) && !AddendaTogether) {
      qrlAddendumReference->Enabled = true;
      qrlAddendumReference->Left = 0;
      qrlAddendumReference->Width = w;
      qrlAddendumReference->Top = 27;
      qrrMainQuestionStem->Top = 44;
      // Both kinds use string 143 with the graphic's name then the text's; one kind uses string
      // 142. An index outside AddendumNames gives an empty name.
      if (graphic >= 0 && doc >= 0)
        qrlAddendumReference->SetCaption(FormatCaption(S(143), {name(graphic), name(doc)}));
      else
        qrlAddendumReference->SetCaption(
            FormatCaption(S(142), {name(graphic >= 0 ? graphic : doc)}));
      // The height includes the reference label as well as the stem.
      band.Height =
          qrrMainQuestionStem->Top + qrrMainQuestionStem->Height + qrlAddendumReference->Height + 4;
    } else {
      qrrMainQuestionStem->Top = 27;
      band.Height = qrrMainQuestionStem->Top + qrrMainQuestionStem->Height + 4;
    }
  }

  // Example: a type-3 question worth 4 gets string 125, its number, string 137 and "[4]"; type 6
  // uses string 164 instead of 140.
  if (Mode != 3) {
    qrsQuestionTopBar->Width = w;
    // Every question type carries its marks (type 6 the total of its sub-questions, under the
    // caption it shares with unknown types); only types outside 1-6 print without marks.
    std::string title = S(125) + " " + std::to_string(QuestionNumber) + ": ";
    if (rowType_ >= 1 && rowType_ <= 6)
      title += (rowType_ == 6 ? S(164) : S(134 + rowType_)) + "  [" +
               std::to_string(QuestionMarks()) + "]";
    else
      title += S(164);
    // Question ids in angle brackets, only when ShowQuestionIDs is set.
    if (ShowQuestionIDs) title += "  <" + std::to_string(rowQuestionID_) + ">";
    qrlQuestionTitle->SetCaption(title);
  }
  // The stem is loaded only when it will print, after its width is set for wrapping.
  if (qrrMainQuestionStem->Enabled) {
    qrrMainQuestionStem->Width = w;
    LoadText(*qrrMainQuestionStem, CurrentQuestion->Stem);
  }

  // The summary follows the last question: its last line does not leave the summary alone.
  if (IsLastQuestion()) band.Trailer = qrbSummary;
  // Clears every chain the previous question may have built: the main band loses its link and each
  // head of an answer chain is detached from whatever band held it.
  band.SetLinkBand(nullptr);
  for (TQRChildBand* b :
       {qrbMultiChoiceAnswerBands[0], qrbMultiChoiceAnswerBandPlain, qrbTrueFalseAnswerBand,
        qrbSocratesAnswerBand, qrbLongQAnswerBand, qrbClozeAnswerBand, qrbClozeBands[0],
        qrbMemoBand, qrbSubquestionAnswerBand})
    Unparent(b);
  // Mode 3 always links the memo line. In the other modes a question that failed to load gets no
  // answer bands.
  if (Mode == 3)
    band.SetLinkBand(qrbMemoBand);
  else if (!failed)
    LinkAnswerChain(rowType_);

  // Runs after the title is set, because it places itself against the title's width.
  if (ShowCategories) BuildCategoryLine();
}

bool TfQRExercise::IsLastQuestion() const {
  // No entry after the current one in its order, nor after the cluster entry in each order
  // that holds it.
  for (const TQuestionPrintOrder* o = CurrentOrder; o; o = o->Parent)
    if (o->Cursor + 1 < o->Count) return false;
  return true;
}

// Only categories of type 11 or 12 are listed. Each match is also added to CategoryList, which
// KeepClusterTogether trims back after measuring.
void TfQRExercise::BuildCategoryLine() {
  if (!CategoryStore) return;
  std::vector<TCategory*> found;
  if (genQuery.IsOpen()) genQuery.Close();
  genQuery.SQL.Clear();
  genQuery.SQL.Add("SELECT \"CategoryID\" FROM QuestionCategories");
  // The id is an integer formatted into the SQL, not a bound parameter.
  genQuery.SQL.Add("WHERE \"QuestionID\" = " + std::to_string(rowQuestionID_));
  genQuery.ExecQuery();
  for (; !genQuery.Eof(); genQuery.Next()) {
    TCategory* c = CategoryStore->FindCategory(genQuery.Fields(0).AsInteger());
    if (c && (c->CategoryType == 11 || c->CategoryType == 12)) {
      found.push_back(c);
      CategoryList.push_back(c);
    }
  }
  genQuery.Close();
  // Without matching categories the label stays hidden, as qrbMainDetailBeforePrint left it.
  if (found.empty()) return;
  qrlCategoryDetail->SetCaption(BuildCategorySummary(found));
  qrlCategoryDetail->Enabled = true;
  const int32_t w = qrbMainDetail->Width();
  // The label takes the band's right half unless the title reaches past it. Example: width 700 and
  // a title ending at 400 give left 408 and width 292.
  qrlCategoryDetail->Left = w / 2;
  qrlCategoryDetail->Width = w - qrlCategoryDetail->Left;
  const int32_t titleEnd = qrlQuestionTitle->Left + qrlQuestionTitle->TextWidth() + 8;
  if (titleEnd > qrlCategoryDetail->Left) {
    qrlCategoryDetail->Left = titleEnd;
    qrlCategoryDetail->Width = std::max(0, w - titleEnd);
  }
}

std::string TfQRExercise::SummaryText() const {
  // Strings 125 and 127 are used for a count of one, 126 and 128 otherwise. The page is the one
  // current when this runs.
  const int32_t page = ReportBody.PageNumber();
  return std::to_string(QuestionCount) + " " + S(QuestionCount == 1 ? 125 : 126) + ", " +
         std::to_string(page) + " " + S(page == 1 ? 127 : 128);
}

void TfQRExercise::qrbSummaryBeforePrint(bool&) {
  qrsSummaryTopBar->Width = qrbSummary->Width();
  qrlSummaryText->Width = qrbSummary->Width();
  // A first caption for layout; the label's OnPrint replaces it with the page it prints on.
  qrlSummaryText->SetCaption(SummaryText());
}

void TfQRExercise::qrbSummaryAfterPrint() {
  // The end addenda start on a new page, and the addenda section begins so the footer can drop its
  // page numbers.
  if (AddendaAtEnd && !AddendumNames.empty()) {
    ReportBody.NewPage();
    InAddendaSection = true;
  } else {
    PageTop = false;
  }
}

// --- addenda ---

void TfQRExercise::qrbAddendumClusterHeaderBeforePrint(bool& print) {
  // -2 first, so the detail loop does not run under a header that prints nothing.
  ClusterAddendumIndex = -2;
  if (!CurrentOrder || !CurrentOrder->Bof() || Mode >= 2 ||
      CurrentOrder->GetClusterAddendumCount() == 0) {
    // Prints only at a cluster's first entry, only in Mode 0 or 1, and only for a cluster with
    // addenda.
    print = false;
    return;
  }
  const int32_t w = qrbAddendumClusterHeader->Width();
  qrlClusterText->Width = qrsClusterTopBar->Width = w;
  // The first and last numbers of the cluster's questions. Example: 4 questions printed and a
  // cluster of 3 give "5" and "7".
  const std::string first = std::to_string(QuestionNumber + 1);
  const std::string last = std::to_string(QuestionNumber + CurrentOrder->Count);
  int graphics = 0, docs = 0;
  for (int32_t i = 0; i < CurrentOrder->GetClusterAddendumCount(); ++i) {
    // Objects of 1 or more count as graphics; everything else, an index outside the names
    // included, counts as a text passage.
    const int32_t index = CurrentOrder->GetClusterAddendum(i);
    const int32_t id = index >= 0 && size_t(index) < AddendumNames.size()
                           ? AddendumNames[size_t(index)].Object
                           : 0;
    (id >= 1 ? graphics : docs)++;
  }
  const int addenda = graphics + docs;
  int32_t id;
  // One question: 146 for several addenda, else 144 for a graphic or 145 for a text. Several
  // questions: one addendum gives 147 or 149; several give 148 for graphics only, 150 for texts
  // only and 151 for a mix.
  if (CurrentOrder->Count == 1)
    id = addenda > 1 ? 146 : graphics ? 144 : 145;
  else if (addenda == 1)
    id = graphics ? 147 : 149;
  else
    id = docs == 0 ? 148 : graphics == 0 ? 150 : 151;
  qrlClusterText->SetCaption(FormatCaption(S(id), {first, last}));
  // -1 so the detail's first need-data steps to addendum 0.
  ClusterAddendumIndex = -1;
}

void TfQRExercise::qrbAddendumClusterDetailNeedData(bool& more) {
  // -2 means the header did not print, so no addenda follow it.
  if (ClusterAddendumIndex == -2 || !CurrentOrder) {
    more = false;
    return;
  }
  ++ClusterAddendumIndex;
  // Runs over indexes 0 to count - 1.
  more = ClusterAddendumIndex < CurrentOrder->GetClusterAddendumCount();
}

void TfQRExercise::qrbAddendumClusterDetailBeforePrint(bool&) {
  TQRCustomBand& band = *qrbAddendumClusterDetail;
  // The first addendum follows the header directly, with no own height or bar. Each later one gets
  // an 8-high band with a bar inset 16 on both sides.
  if (ClusterAddendumIndex < 1) {
    band.Height = 0;
    qrsClusterDetailTopBar->Enabled = false;
  } else {
    qrsClusterDetailTopBar->Enabled = true;
    qrsClusterDetailTopBar->Left = 16;
    qrsClusterDetailTopBar->Width = band.Width() - 32;
    band.Height = 8;
  }
  const int32_t index = CurrentOrder->GetClusterAddendum(ClusterAddendumIndex);
  // Hangs the graphic or text band under this detail for the addendum's index.
  LinkAddendumBand(band, index);
}

void TfQRExercise::LinkAddendumBand(TQRCustomBand& below, int32_t index) {
  // Both shared bands are detached first, so only one addendum band hangs under the band that
  // prints now.
  Unparent(qrbGraphicBand);
  Unparent(qrbTextBand);
  below.SetLinkBand(nullptr);
  // An index outside the names has nothing to print.
  if (index < 0 || size_t(index) >= AddendumNames.size()) return;
  const int32_t id = AddendumNames[size_t(index)].Object;
  // The sign of the Object chooses the band: 1 or more is a graphic with that id; less than 1 is a
  // text with the id negated. Example: -7 prints text 7.
  if (id < 1) {
    below.SetLinkBand(qrbTextBand);
    CurrentAddendumID = -id;
  } else {
    below.SetLinkBand(qrbGraphicBand);
    CurrentAddendumID = id;
  }
}

void TfQRExercise::qrbEndAddendumNeedData(bool& more) {
  // Only in the end-addenda layout; otherwise the band has no data.
  if (!AddendaAtEnd) {
    more = false;
    return;
  }
  // Starts at -1, so the indexes run 0 to size - 1.
  ++EndAddendumIndex;
  more = EndAddendumIndex < int32_t(AddendumNames.size());
}

void TfQRExercise::qrbEndAddendumBeforePrint(bool& print) {
  if (!AddendaAtEnd) {
    print = false;
    return;
  }
  // With NewPages each addendum starts a page, unless the page is still fresh.
  if (!PageTop && NewPages) ReportBody.NewPage();
  // The bar separates an addendum from content above it, so a fresh page gets none.
  qrsEndAddendumTopBar->Enabled = !PageTop;
  PageTop = false;
  qrsEndAddendumTopBar->Width = qrbEndAddendum->Width();
  // Prints the addendum's name as its title, then hangs its graphic or text band below.
  qrlAddendumTitle->SetCaption(AddendumNames.at(size_t(EndAddendumIndex)).Text);
  LinkAddendumBand(*qrbEndAddendum, EndAddendumIndex);
}

bool TfQRExercise::OpenPool() {
  const int result = Package.Open(ResourcePoolTable, false);
  // A pool that is already open counts as success.
  return result == pkOK || result == pkAlreadyOpen;
}

void TfQRExercise::qrbGraphicBandBeforePrint(bool&) {
  TQRCustomBand& band = *qrbGraphicBand;
  // Counted on each print, also during measuring, where KeepClusterTogether puts the count back.
  ++GraphicSeqNo;
  const int32_t bw = band.Width();
  qriGraphic->Width = bw;
  qriGraphic->Picture.Clear();
  const bool loaded =
      OpenPool() && Package.LoadGraphic(uint32_t(CurrentAddendumID), qriGraphic->Picture) == pkOK;
  // The package item is looked up only after a successful load, so a failed open or load reaches
  // the broken-link branch.
  const int index = loaded ? Package.IndexOfFileID(uint32_t(CurrentAddendumID)) : -1;
  TPackageIDXItem* item = index >= 0 ? Package.GetItem(index) : nullptr;
  // Without an item the band prints only the broken-link notice, 20 high.
  if (!item) {
    qriGraphic->Enabled = false;
    qrlGraphicName->Enabled = true;
    qrlGraphicName->Top = 2;
    qrlGraphicName->SetCaption("BROKEN LINK");
    band.Height = 20;
    return;
  }
  qriGraphic->Enabled = true;
  int32_t w = item->GetWidth(), h = item->GetHeight();
  const TQRPage& page = ReportBody.Page;
  // Both page margins summed, times 3.8, kept as pixels off the room for the picture. Example:
  // margins of 10 and 10 give 76.
  const int32_t n = int32_t(
      std::lround((page[TQRPage::TopMargin] + page[TQRPage::BottomMargin]) * 10 / 100 * 38));
  // The height limit also keeps 50 spare and never falls below 1.
  const int32_t limit = std::max(1, ReportBody.Height() - n - 50);
  // Halves both sides together until the picture fits the band width and the limit, which keeps
  // its proportions. Example: 1600 by 1200 in a band 700 wide gives 800 by 600, then 400 by 300.
  while (w > bw || h > limit) {
    w /= 2;
    h /= 2;
  }
  // Centred across the band, with the caption 4 below it.
  qriGraphic->Left = (bw - w) / 2;
  qriGraphic->Width = w;
  qriGraphic->Height = h;
  qrlGraphicName->Top = qriGraphic->Top + h + 4;
  qrlGraphicName->Width = bw;
  band.Height = qrlGraphicName->Top + qrlGraphicName->Height + 2;
  qrlGraphicName->Enabled = true;
  // Number and name use string 153; number only uses 152; name only prints the item's caption;
  // with neither the caption is hidden and the band ends 2 below the picture.
  if (GraphicNumbering && GraphicNaming)
    qrlGraphicName->SetCaption(
        FormatCaption(S(153), {std::to_string(GraphicSeqNo), item->Caption}));
  else if (GraphicNumbering)
    qrlGraphicName->SetCaption(FormatCaption(S(152), {std::to_string(GraphicSeqNo)}));
  else if (GraphicNaming)
    qrlGraphicName->SetCaption(item->Caption);
  else {
    qrlGraphicName->Enabled = false;
    band.Height = qriGraphic->Top + h + 2;
  }
}

void TfQRExercise::qrbTextBandBeforePrint(bool&) {
  TQRCustomBand& band = *qrbTextBand;
  // Counted as for graphics, and put back after measuring in the same way.
  ++TextSeqNo;
  qrlTextName->Top = 2;
  TMemoryStream passage;
  const bool loaded =
      OpenPool() && Package.ExtractDocument(uint32_t(CurrentAddendumID), passage) == pkOK;
  const int index = loaded ? Package.IndexOfFileID(uint32_t(CurrentAddendumID)) : -1;
  TPackageIDXItem* item = index >= 0 ? Package.GetItem(index) : nullptr;
  // A missing item prints only the broken-link notice, with the passage cleared and hidden.
  if (!item) {
    qrlTextName->Enabled = true;
    qrlTextName->SetCaption("BROKEN LINK");
    SetText(*qrrTextPassage, "");
    qrrTextPassage->Enabled = false;
    band.Height = 20;
    return;
  }
  // The passage is loaded from the start of the extracted stream and wraps 16 in from each side.
  LoadText(*qrrTextPassage, passage);
  qrrTextPassage->Enabled = true;
  qrrTextPassage->Top = 20;
  qrrTextPassage->Width = band.Width() - 32;
  qrlTextName->Enabled = true;
  // Number and name use string 155, number only 154, name only the caption; with neither the
  // passage moves up to 2.
  if (TextNumbering && TextNaming)
    qrlTextName->SetCaption(FormatCaption(S(155), {std::to_string(TextSeqNo), item->Caption}));
  else if (TextNumbering)
    qrlTextName->SetCaption(FormatCaption(S(154), {std::to_string(TextSeqNo)}));
  else if (TextNaming)
    qrlTextName->SetCaption(item->Caption);
  else {
    qrlTextName->Enabled = false;
    qrrTextPassage->Top = 2;
  }
  band.Height = qrrTextPassage->Top + qrrTextPassage->Height + 4;
}

// --- answer bands ---

void TfQRExercise::LinkAnswerChain(int32_t type) {
  // Called only outside Mode 3. Mode 0 gets boxes and answer spaces. Mode 1 gets only option and
  // choice lists and sub-question stems. Mode 2 gets the boxes without stems. Types outside 1 to 6
  // get nothing.
  TQRCustomBand& main = *qrbMainDetail;
  const bool sheet = Mode == 0, bare = Mode == 1, answers = Mode == 2;
  switch (type) {
    case 1:
      if (sheet || answers) main.SetLinkBand(qrbTrueFalseAnswerBand);
      break;
    case 2:
      // Options with boxes or letters in Modes 0 and 1; a row of letter boxes on the Mode 2 sheet.
      if (sheet || bare) main.SetLinkBand(qrbMultiChoiceAnswerBands[0]);
      if (answers) main.SetLinkBand(qrbMultiChoiceAnswerBandPlain);
      break;
    case 3:
      if (sheet || answers) main.SetLinkBand(qrbSocratesAnswerBand);
      break;
    case 4:
      // Blank boxes in Modes 0 and 2; in Mode 0 qrbClozeAnswerBandBeforePrint links the choices
      // after them. Mode 1 lists the choices alone.
      if (sheet || answers) main.SetLinkBand(qrbClozeAnswerBand);
      if (bare) main.SetLinkBand(qrbClozeBands[0]);
      break;
    case 5:
      if (sheet || answers) main.SetLinkBand(qrbLongQAnswerBand);
      break;
    case 6:
      // Mode 1 shows the stems without an answer space.
      SetupSubquestionBands(bare ? nullptr : qrbSubquestionAnswerBand);
      break;
    default:
      break;
  }
}

void TfQRExercise::SetupSubquestionBands(TQRChildBand* answerBand) {
  auto* q = dynamic_cast<TDBLongQuestionWithSubquestions*>(CurrentQuestion.get());
  // At most five sub-questions, the number of stem bands.
  const int n = q ? std::min(q->GetSubquestionCount(), 5) : 0;
  // Stem A is always linked: its own BeforePrint keeps it from printing when it has no
  // sub-question or the mode shows no stems.
  qrbMainDetail->SetLinkBand(qrbSubquestionStems[0]);
  TQRChildBand* last = qrbSubquestionStems[0];
  // Outside Modes 0 and 1 nothing is chained, so the answer band goes straight after stem A, which
  // does not print.
  for (int i = 0; i < n && (Mode == 0 || Mode == 1); ++i) {
    const size_t k = size_t(i);
    TQRChildBand& band = *qrbSubquestionStems[k];
    LoadText(*qrrSubquestionStem[k], q->GetSubStem(i));
    const int32_t marks = q->GetSubMarks(i);
    qrlSubquestionStemMark[k]->SetCaption(marks ? std::to_string(marks) : "-");
    // The mark is right-aligned in the band, "-" for none, and the stem text fills the room
    // between the letter and the mark.
    qrlSubquestionStemMark[k]->Left = band.Width() - qrlSubquestionStemMark[k]->TextWidth();
    qrrSubquestionStem[k]->Left =
        qrlSubquestionNum[k]->Left + qrlSubquestionNum[k]->TextWidth() + 8;
    qrrSubquestionStem[k]->Width = std::max(
        1, band.Width() - qrrSubquestionStem[k]->Left - qrlSubquestionStemMark[k]->TextWidth() - 8);
    if (i > 0) {
      last->SetLinkBand(&band);
      last = &band;
    }
  }
  last->SetLinkBand(answerBand);
  // Stem bands past the chain stand alone.
  for (size_t k = 0; k < 5; ++k) {
    bool inChain = false;
    // Walks the chain from the main band and detaches any stem band not in it, so stems chained
    // for a longer earlier question do not hang on.
    for (TQRCustomBand* b = qrbMainDetail->LinkBand(); b;
         b = static_cast<TQRChildBand*>(b)->LinkBand())
      if (b == qrbSubquestionStems[k]) inChain = true;
    if (!inChain) {
      Unparent(qrbSubquestionStems[k]);
      qrbSubquestionStems[k]->SetLinkBand(nullptr);
    }
  }
}

void TfQRExercise::FillAnswerSpace(TQRCustomBand& band, TQRLabel& note) {
  // The note asks for an answer "in the space below": the band leaves that space under it.
  constexpr int32_t kAnswerSpace = 120;
  // The note fills the band from its left to the right edge and is sized to whole lines, at least
  // one.
  note.Width = band.Width() - note.Left;
  note.SetCaption(AnswerSpaceNote);
  note.Height = note.LineHeight() * std::max<int32_t>(1, int32_t(note.Lines().size()));
  // Example: a note at 8 with two lines of 16 gives a band 8 + 32 + 120 = 160 high.
  band.Height = note.Top + note.Height + kAnswerSpace;
}

void TfQRExercise::qrbMultiChoiceBandBeforePrint(int k, bool& print) {
  const size_t i = size_t(k);
  TQRChildBand& band = *qrbMultiChoiceAnswerBands[i];
  auto* q = dynamic_cast<TDBMultipleChoiceQuestion*>(CurrentQuestion.get());
  const int n = q ? q->GetOptionCount() : 0;
  const std::string letter = IndexToLetter(k);
  // Mode 0 puts the letter in a box. Other modes print "A)" inline before the option, with a
  // shorter band.
  if (Mode == 0) {
    qrsMultiAnswerBox[i]->Enabled = true;
    qrlMultiAnswer[i]->SetCaption(letter);
    qrlMultiAnswer[i]->Top = k == 0 ? 16 : 8;
    qrlMultiAnswer[i]->Left = qrsMultiAnswerBox[i]->Left + LetterInset(*qrlMultiAnswer[i]);
    qrrMultiAns[i]->Top = k == 0 ? 13 : 5;
    qrrMultiAns[i]->Left = 48;
    band.Height = k == 0 ? 48 : 40;
  } else {
    qrsMultiAnswerBox[i]->Enabled = false;
    qrlMultiAnswer[i]->SetCaption(letter + ")");
    qrlMultiAnswer[i]->Top = k == 0 ? 4 : 0;
    qrlMultiAnswer[i]->Left = 8;
    qrrMultiAns[i]->Top = k == 0 ? 4 : 0;
    // The option text starts 13 right of the letter's width.
    qrrMultiAns[i]->Left = qrlMultiAnswer[i]->TextWidth() + 13;
    band.Height = k == 0 ? 25 : 17;
  }
  qrrMultiAns[i]->Width = band.Width() - qrrMultiAns[i]->Left;
  // Only the options the question has: a chain reached past them prints nothing.
  if (k >= n) {
    print = false;
    band.SetLinkBand(nullptr);
    return;
  }
  // Options are numbered from 1, so band k shows option k + 1.
  LoadText(*qrrMultiAns[i], q->GetOption(k + 1));
  // Every option prints: past E the bands go on with F, G ... as the options need them.
  if (n >= k + 2) {
    while (qrbMultiChoiceAnswerBands.size() <= i + 1) AddMultiChoiceBand();
    band.SetLinkBand(qrbMultiChoiceAnswerBands[i + 1]);
  } else {
    band.SetLinkBand(nullptr);
  }
}

void TfQRExercise::qrbClozeAnswerBandBeforePrint(bool& print) {
  TQRChildBand& band = *qrbClozeAnswerBand;
  auto* q = dynamic_cast<TDBClozeQuestion*>(CurrentQuestion.get());
  // Questions that are not cloze give no blanks, so the band does not print.
  const int n = q ? q->GetBlankCount() : 0;
  // Every blank gets its box: past the band's four, two more per row band.
  const size_t rows = n > 4 ? size_t(n - 3) / 2 : 0;
  while (qrbClozeAnswerRows.size() < rows) AddClozeAnswerRow();
  // Example: 5 or 6 blanks need one row band, 7 or 8 two, 4 or fewer none.
  band.Height = 48;
  const int32_t bw = band.Width();
  // Two columns: left boxes at 8, right boxes 8 past the middle, each half the width less 32
  // between them.
  const int32_t boxWidth = (bw - 32) / 2;
  for (size_t i = 0; i < qrsClozeBox.size(); ++i) {
    qrsClozeBox[i]->Width = boxWidth;
    qrsClozeBox[i]->Left = i % 2 ? bw / 2 + 8 : 8;
    // In the band: rows at 4 and 8 below the first; in a row band at 4.
    qrsClozeBox[i]->Top = i < 2 || i >= 4 ? 4 : 4 + qrsClozeBox[0]->Height + 8;
    qrsClozeNumberBox[i]->Left = qrsClozeBox[i]->Left;
    qrsClozeNumberBox[i]->Top = qrsClozeBox[i]->Top;
    qrlClozeTitle[i]->Left = qrsClozeBox[i]->Left + 12;
    qrlClozeTitle[i]->Top = qrsClozeNumberBox[i]->Top + 8;
    // Box 1 always shows. Its number box and number show only when the blanks keep their order,
    // not when AnyOrder is set.
    const bool on = i == 0 || int(i) < n;
    const bool numbered = on && q && !q->AnyOrder;
    qrsClozeBox[i]->Enabled = on;
    qrsClozeNumberBox[i]->Enabled = qrlClozeTitle[i]->Enabled = numbered;
  }
  // A second row of the band's own boxes is needed from the third blank, which makes the band 88
  // high.
  if (n > 2) band.Height = 88;
  print = n > 0;
  TQRCustomBand* last = &band;
  // The needed row bands are chained after the band; rows left from a question with more blanks
  // are detached.
  for (size_t r = 0; r < qrbClozeAnswerRows.size(); ++r) {
    if (r < rows) {
      last->SetLinkBand(qrbClozeAnswerRows[r]);
      last = qrbClozeAnswerRows[r];
    } else {
      Unparent(qrbClozeAnswerRows[r]);
    }
  }
  // The answer sheet stops after the boxes; Mode 0 lists the choices after them.
  last->SetLinkBand(Mode == 2 ? nullptr : qrbClozeBands[0]);
}

void TfQRExercise::qrbClozeBandBeforePrint(int k, bool& print) {
  TQRChildBand& band = *qrbClozeBands[size_t(k)];
  auto* q = dynamic_cast<TDBClozeQuestion*>(CurrentQuestion.get());
  const int c = q ? q->GetOptionCount() : 0;
  // Example: band 2 shows choices 7 to 9.
  const int first = 3 * k;  // 0-based index of the band's first choice
  // Three equal columns, each choice starting 24 right of its blip.
  const int32_t column = band.Width() / 3;
  for (int j = 0; j < 3; ++j) {
    const size_t i = size_t(first + j);
    qriClozeBlip[i]->Left = 8 + column * j;
    qrrClozeChoice[i]->Left = 24 + column * j;
    qrrClozeChoice[i]->Width = column - 24;
    const bool on = c > first + j;
    // The first blip shows whenever the band prints; the other two only beside a choice.
    qriClozeBlip[i]->Enabled = j == 0 || on;
    qrrClozeChoice[i]->Enabled = on;
    if (on) LoadText(*qrrClozeChoice[i], q->GetOption(first + j + 1));
  }
  // The band has a choice of its own only when it was reached: band 1 with none prints nothing.
  // Every choice prints: past the ninth the bands go on as the choices need them.
  print = c > first;
  // Example: with 10 choices bands 0, 1 and 2 each link on, and band 3 is added for choice 10
  // alone.
  if (c > first + 3) {
    while (qrbClozeBands.size() <= size_t(k + 1)) AddClozeChoiceBand();
    band.SetLinkBand(qrbClozeBands[size_t(k + 1)]);
  } else {
    band.SetLinkBand(nullptr);
  }
}

// --- memorandum ---

void TfQRExercise::qrbMemoBandBeforePrint(bool&) {
  TQRChildBand& band = *qrbMemoBand;
  const int32_t bw = band.Width();
  qrsMemoTopBar->Width = bw;

  // The marks are the title's; a cloze question adds its share per blank.
  const int32_t m = QuestionMarks();
  int32_t share = m;
  bool perBlank = false;
  TDBQuestionBase* base = CurrentQuestion.get();
  auto* cloze = dynamic_cast<TDBClozeQuestion*>(base);
  if (rowType_ == 4 && cloze) {
    if (rowMarks_ != 0) {
      perBlank = cloze->SplitMarks;
      if (perBlank && cloze->GetBlankCount() > 0) share = m / cloze->GetBlankCount();
    } else {
      share = MarkDefaults->GetMark(4);
      perBlank = MarkDefaults->MarksPerBlank && MarkDefaults->PerBlankShare;
    }
  }
  // The total fills the first placeholder; the share goes to the next one, if string 169 holds
  // one.
  qrlMemoMark->SetCaption(
      perBlank ? FormatCaption("%d (" + S(169) + ")", {std::to_string(m), std::to_string(share)})
               : std::to_string(m));
  // Right-aligned on the label's own width, which follows its unwrapped text.
  qrlMemoMark->Left = bw - qrlMemoMark->Width;

  // Unlinks every extra memo line and hides its mark, and detaches the explanation band, so
  // nothing from the previous question's chain carries over.
  band.SetLinkBand(nullptr);
  for (size_t k = 1; k < qrbMemoClozeBands.size(); ++k) {
    qrbMemoClozeBands[k]->SetLinkBand(nullptr);
    Unparent(qrbMemoClozeBands[k]);
    qrlSubquestionMark[k]->Enabled = false;
  }
  Unparent(qrbMemoExplanationBand);
  qrlMemoQNum->SetCaption(std::to_string(QuestionNumber) + ".");
  TQRLabel& label = *qrlMemoClozeNum[0];
  const int32_t afterNumber = qrlMemoQNum->Left + qrlMemoQNum->TextWidth() + 5;

  // A question that failed to load shows only its error after the number. The return comes before
  // any link, so no explanation follows.
  if (qrbMemoBandTag_ != 0) {
    SetText(*qrrMemoAnswer, "");
    qrrMemoAnswer->Enabled = false;
    label.SetAutoSize(true);
    label.AutoStretch = false;
    label.SetCaption("Error Reading Question: " + QuestionErrorText(qrbMemoBandTag_));
    label.Left = afterNumber;
    label.Enabled = true;
    return;
  }
  // A cloze line starts with its tag, "(1)" or the any-order note, and the answer text follows it.
  if (rowType_ == 4) {
    label.SetAutoSize(true);
    label.AutoStretch = false;
    label.Left = afterNumber;
    label.SetCaption(cloze && cloze->AnyOrder ? "[ " + S(170) + " ]  (*)" : "(1)");
    qrrMemoAnswer->Left = label.Left + label.TextWidth() + 5;
    label.Enabled = qrrMemoAnswer->Enabled = true;
  } else if (rowType_ == 5) {
    qrrMemoAnswer->Left = afterNumber;
    qrrMemoAnswer->Enabled = true;
    label.Enabled = false;
  } else {
    // Other types print their answer in the label, stretched over the room left of the mark.
    label.SetAutoSize(false);
    label.AutoStretch = true;
    label.Left = afterNumber;
    label.Width = std::max(1, qrlMemoMark->Left - 5 - label.Left);
    label.Enabled = true;
    qrrMemoAnswer->Enabled = false;
  }
  // Non-cloze answers take the explanation straight after this band. For a cloze the blank loop
  // below moves it to the end of its lines, so a cloze with no blanks has none.
  if (rowType_ != 4) band.SetLinkBand(qrbMemoExplanationBand);
  qrrMemoAnswer->Width = std::max(1, bw - qrrMemoAnswer->Left - qrlMemoMark->Width - 5);

  switch (rowType_) {
    case 1:
      // The casts follow rowType_, which LoadRow used to create the question; a failed load
      // returned above.
      label.SetCaption(S(static_cast<TDBTrueFalseQuestion*>(base)->CorrectAnswer ? 140 : 141));
      break;
    case 2: {
      const auto* q = static_cast<TDBMultipleChoiceQuestion*>(base);
      // CorrectOption counts from 1; 0 prints an empty answer.
      label.SetCaption(q->CorrectOption ? IndexToLetter(q->CorrectOption - 1) : "");
      break;
    }
    case 3: {
      // Several answers are joined with carriage returns, one per line.
      std::string text;
      for (const std::string& a : static_cast<TDBSocratesQuestion*>(base)->Answers)
        text += (text.empty() ? "" : "\r") + a;
      label.SetCaption(text);
      break;
    }
    case 4: {
      SetText(*qrrMemoAnswer, "");
      // Blanks and their choices are numbered from 1.
      const int blanks = cloze->GetBlankCount();
      // Without blanks the line keeps the question's number and marks, with nothing to list.
      if (blanks == 0) label.SetCaption("");
      // Every blank gets its line.
      while (qrbMemoClozeBands.size() < size_t(blanks)) AddMemoLine();
      TQRChildBand* previous = qrbMemoBand;
      for (int b = 1; b <= blanks; ++b) {
        const int choice = cloze->GetBlankAnswer(b);
        // With AnyOrder every blank is tagged "(*)"; otherwise with its number.
        const std::string tag = cloze->AnyOrder ? "(*)" : "(" + std::to_string(b) + ")";
        TQRRichTextEx& answer = *qrrMemoClozeAnswer[size_t(b - 1)];
        // A blank whose choice the question does not hold prints empty.
        if (choice >= 1 && choice <= cloze->GetOptionCount())
          LoadText(answer, cloze->GetOption(choice));
        else
          SetText(answer, "");
        // Blank 1 uses this band's own answer block, so only the explanation link is needed.
        if (b == 1) {
          band.SetLinkBand(qrbMemoExplanationBand);
          continue;
        }
        TQRLabel& number = *qrlMemoClozeNum[size_t(b - 1)];
        number.SetCaption(tag);
        number.Left = label.Left + label.TextWidth() - number.TextWidth();
        answer.Left = qrrMemoAnswer->Left;
        answer.Width = qrrMemoAnswer->Width;
        answer.Enabled = true;
        // Each new line is appended to the chain and the explanation moves to its end.
        previous->SetLinkBand(qrbMemoClozeBands[size_t(b - 1)]);
        previous = qrbMemoClozeBands[size_t(b - 1)];
        previous->SetLinkBand(qrbMemoExplanationBand);
      }
      break;
    }
    case 5: {
      LoadText(*qrrMemoAnswer, static_cast<TDBLongQuestion*>(base)->ModelAnswer);
      break;
    }
    case 6: {
      auto* q = static_cast<TDBLongQuestionWithSubquestions*>(base);
      SetText(*qrrMemoAnswer, "");
      // At most five sub-questions, the number of memo lines made at build time.
      const int n = std::min(q->GetSubquestionCount(), 5);
      // Without sub-questions the line keeps the question's number under the type's caption.
      if (n == 0) label.SetCaption(S(164));
      for (int i = 0; i < n; ++i) SetupSubquestionMemoLine(i, q->GetSubAnswer(i));
      break;
    }
    default:
      // Unknown types print string 164 in place of an answer.
      label.SetCaption(S(164));
      break;
  }
}

void TfQRExercise::SetupSubquestionMemoLine(int i, TStream& answer) {
  const size_t k = size_t(i);
  auto* q = static_cast<TDBLongQuestionWithSubquestions*>(CurrentQuestion.get());
  // Line i uses the memo band's own label, answer block and mark when i is 0.
  TQRLabel& label = *qrlMemoClozeNum[k];
  TQRRichTextEx& text = *qrrMemoClozeAnswer[k];
  LoadText(text, answer);
  label.Left = qrlMemoClozeNum[0]->Left;
  label.SetCaption(std::string(1, char('A' + i)) + ".");
  // The label took a stretching caption in qrbMemoBandBeforePrint, so the first line turns it back
  // into an auto-sized letter, with answers 24 to its right.
  if (i == 0) {
    // The first line's label was a stretching answer label: now it is the letter.
    label.SetAutoSize(true);
    label.AutoStretch = false;
    qrrMemoAnswer->Left = label.Left + 24;
    qrrMemoAnswer->Width =
        std::max(1, qrbMemoBand->Width() - qrrMemoAnswer->Left - qrlMemoMark->Width - 5);
  }
  text.Left = qrrMemoAnswer->Left;
  text.Width = qrrMemoAnswer->Width;
  text.Enabled = true;
  TQRLabel& mark = *qrlSubquestionMark[k];
  const int32_t marks = q->GetSubMarks(i);
  // "-" stands for a sub-question without marks. The mark is right-aligned on its own width.
  mark.SetCaption(marks ? std::to_string(marks) : "-");
  mark.Left = qrbMemoBand->Width() - mark.Width;
  mark.Enabled = true;
  TQRChildBand* band = qrbMemoClozeBands[k];
  // Each line follows the one before, and the explanation is linked after the newest line.
  if (i > 0) qrbMemoClozeBands[k - 1]->SetLinkBand(band);
  band->SetLinkBand(qrbMemoExplanationBand);
}

void TfQRExercise::qrbMemoExplanationBandBeforePrint(bool& print) {
  print = false;
  // Prints only on a memorandum that includes explanations, and only for a question with feedback;
  // LoadRow read rowFeedback_ under the same conditions.
  if (Mode != 3 || !IncludeExplanations || !rowHasFeedback_) return;
  TQRChildBand& band = *qrbMemoExplanationBand;
  qrlMemoExplanation->SetCaption(S(134));
  // The text starts 8 right of the caption from string 134 and ends 8 short of the band's edge.
  qrrMemoExplanation->Left = qrlMemoExplanation->Left + qrlMemoExplanation->TextWidth() + 8;
  qrrMemoExplanation->Width = std::max(1, band.Width() - 8 - qrrMemoExplanation->Left);
  TDBQuestionFeedBack feedback;
  TReadOnlyMemoryStream blob(rowFeedback_);
  const int result = feedback.LoadFromBlob(blob);
  // A feedback blob that fails to load prints its error in place of the text.
  if (result != 0) {
    SetText(*qrrMemoExplanation, "ERROR READING Explanation: " + QuestionErrorText(result));
    print = true;
    return;
  }
  // An explanation without text prints no band.
  feedback.FeedbackText2.SetPosition(0);
  // Judged on the plain text, so rich text with no visible characters counts as empty.
  print = !RichTextPlain(feedback.FeedbackText2.ReadAll()).empty();
  LoadText(*qrrMemoExplanation, feedback.FeedbackText2);
}
