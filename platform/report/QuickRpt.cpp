#include "QuickRpt.h"

#include <algorithm>
#include <cmath>

namespace {
// Positions compare with a tolerance, so that a band that fits exactly is not pushed over.
constexpr double kEpsilon = 1e-6;
}  // namespace

// --- printables ---

TQRPrintable::TQRPrintable(TQRCustomBand& parent) : band_(&parent) {}

TQuickRep& TQRPrintable::ParentReport() const {
  return band_->ParentReport();
}
TQRPrinter& TQRPrintable::QRPrinter() const {
  return band_->ParentReport().QRPrinter();
}

// --- bands ---

TQRCustomBand::TQRCustomBand(TQuickRep& report, TQRBandType type) : report_(&report), type_(type) {}

TQRCustomBand::~TQRCustomBand() {
  if (link_ && link_->parent_ == this) link_->parent_ = nullptr;
}

int32_t TQRCustomBand::Width() const {
  const TQRPage& page = report_->Page;
  return int32_t(std::lround(
      MMToPixels(page[TQRPage::Width] - page[TQRPage::LeftMargin] - page[TQRPage::RightMargin])));
}

void TQRCustomBand::SetLinkBand(TQRChildBand* child) {
  if (child == link_) return;
  if (link_ && link_->parent_ == this) link_->parent_ = nullptr;
  link_ = nullptr;
  if (!child) return;
  if (child->parent_ && child->parent_->link_ == child) child->parent_->link_ = nullptr;
  child->parent_ = this;
  link_ = child;
}

bool TQRCustomBand::CanExpandBy(double mm) const {
  const TQRPage& page = report_->Page;
  const double limit = page[TQRPage::Length] - page[TQRPage::BottomMargin] - report_->FooterSpace();
  return top_ + PixelsToMM(Height) + expanded_ + mm <= limit + kEpsilon;
}

void TQRCustomBand::ExpandBy(double mm) {
  if (mm > 0) expanded_ += mm;
}

TQRChildBand::~TQRChildBand() {
  if (parent_ && parent_->link_ == this) parent_->link_ = nullptr;
}

void TQRChildBand::SetParentBand(TQRCustomBand* parent) {
  if (parent == parent_) return;
  if (parent_ && parent_->link_ == this) parent_->link_ = nullptr;
  parent_ = nullptr;
  if (parent) parent->SetLinkBand(this);
}

void TQRPage::SetPaperSize(int32_t code) {
  PaperSize = code;
  if (code == DMPAPER_A4) {
    Values[Width] = 210;
    Values[Length] = 297;
  } else if (code == DMPAPER_LETTER) {
    Values[Width] = 215.9;
    Values[Length] = 279.4;
  }
}

// --- the report ---

TQuickRep::TQuickRep() {
  printer_.Master = this;
}
TQuickRep::~TQuickRep() {
  // Children unlink themselves from parents that may already be gone: clear the links first.
  for (auto& band : bands_) band->link_ = nullptr;
  for (auto& band : bands_)
    if (auto* child = dynamic_cast<TQRChildBand*>(band.get())) child->parent_ = nullptr;
}

int32_t TQuickRep::Height() const {
  return int32_t(std::lround(MMToPixels(Page[TQRPage::Length])));
}
int32_t TQuickRep::PageWidth() const {
  return int32_t(std::lround(MMToPixels(Page[TQRPage::Width])));
}

TQRCustomBand* TQuickRep::FindBand(TQRBandType type) const {
  for (auto& band : bands_)
    if (band->BandType() == type) return band.get();
  return nullptr;
}

double TQuickRep::FooterSpace() const {
  TQRCustomBand* footer = FindBand(TQRBandType::rbPageFooter);
  return footer && footer->Enabled ? PixelsToMM(footer->Height) : 0;
}

double TQuickRep::AvailableSpace() const {
  return Page[TQRPage::Length] - Page[TQRPage::BottomMargin] - FooterSpace() - y_;
}

double TQuickRep::FreshPageSpace() const {
  TQRCustomBand* header = FindBand(TQRBandType::rbPageHeader);
  const double headerSpace = header && header->Enabled ? PixelsToMM(header->Height) : 0;
  return Page[TQRPage::Length] - Page[TQRPage::BottomMargin] - FooterSpace() -
         Page[TQRPage::TopMargin] - headerSpace;
}

void TQuickRep::CheckCancel() const {
  if (printer_.Cancelled()) throw EQRCancelled();
}

void TQuickRep::Prepare() {
  if (generating_) throw Exception("Report: already generating");
  generating_ = true;
  pageNumber_ = 0;
  // Text left over from a generation that failed part-way does not carry into this one.
  for (auto& band : bands_)
    for (auto& p : band->Printables()) p->PrintFinished = true;
  try {
    // The report's handler may set up the paper, so the printer starts after it.
    if (BeforePrint) BeforePrint(*this);
    printer_.BeginDoc(Page[TQRPage::Width], Page[TQRPage::Length]);
    StartPage();
    // By index: handlers may add bands while the report generates.
    for (size_t i = 0; i < bands_.size(); ++i)
      if (bands_[i]->BandType() == TQRBandType::rbTitle) PrintBand(*bands_[i]);
    // The report has no data set of its own: one record, its detail bands and sub-details.
    for (size_t i = 0; i < bands_.size(); ++i)
      if (bands_[i]->BandType() == TQRBandType::rbDetail) PrintBand(*bands_[i]);
    PrintRecordsOf(nullptr);
    EndPage(true);
    if (AfterPrint) AfterPrint(*this);
    printer_.EndDoc();
  } catch (const EQRCancelled&) {
    printer_.EndDoc();
  } catch (...) {
    printer_.Cancel();
    printer_.EndDoc();
    generating_ = false;
    throw;
  }
  generating_ = false;
}

void TQuickRep::Preview() {
  std::unique_ptr<TQRPreviewInterface> view;
  if (const TQRPreviewFactory& factory = PreviewClass()) view = factory();
  if (view) view->Show(printer_);
  Prepare();
  if (view) view->WaitClosed();
}

void TQuickRep::StartPage() {
  printer_.NewPage();
  ++pageNumber_;
  y_ = Page[TQRPage::TopMargin];
  if (OnStartPage) OnStartPage(*this);
  if (TQRCustomBand* header = FindBand(TQRBandType::rbPageHeader))
    if (pageNumber_ > 1 || Options.FirstPageHeader) PrintBand(*header);
  atPageTop_ = true;
}

void TQuickRep::EndPage(bool last) {
  TQRCustomBand* footer = FindBand(TQRBandType::rbPageFooter);
  if (footer && (!last || Options.LastPageFooter)) {
    inFooter_ = true;
    try {
      PrintBand(*footer);
    } catch (...) {
      inFooter_ = false;
      throw;
    }
    inFooter_ = false;
  }
}

void TQuickRep::NewPage() {
  if (!generating_) throw Exception("Report: NewPage outside generation");
  if (inFooter_) return;  // a footer cannot break its own page
  CheckCancel();
  EndPage(false);
  StartPage();
}

void TQuickRep::PrintRecordsOf(TQRSubDetail* master) {
  for (size_t i = 0; i < bands_.size(); ++i)
    if (auto* sub = dynamic_cast<TQRSubDetail*>(bands_[i].get()); sub && sub->Master == master)
      PrintSubDetail(*sub);
}

void TQuickRep::PrintSubDetail(TQRSubDetail& band) {
  if (band.OnNeedData) {
    bool more = true;
    band.OnNeedData(band, more);
    while (more) {
      CheckCancel();
      PrintBand(band);
      PrintRecordsOf(&band);
      more = false;
      band.OnNeedData(band, more);
    }
  } else if (band.PrintIfEmpty) {
    PrintBand(band);
    PrintRecordsOf(&band);
  }
}

void TQuickRep::PrintBand(TQRCustomBand& band) {
  PrintOne(band);
  const bool pageBand =
      band.BandType() == TQRBandType::rbPageHeader || band.BandType() == TQRBandType::rbPageFooter;
  if (pageBand) return;
  // A chain that loops back on itself would print for ever: no chain is longer than the bands.
  size_t steps = 0;
  for (TQRChildBand* child = band.LinkBand(); child; child = child->LinkBand()) {
    if (++steps > bands_.size()) throw Exception("Report: the chain of child bands loops");
    PrintOne(*child);
  }
}

void TQuickRep::PrintOne(TQRCustomBand& band) {
  CheckCancel();
  if (!band.Enabled) return;
  bool print = true;
  if (band.BeforePrint) band.BeforePrint(band, print);
  if (!print) {
    if (band.AfterPrint) band.AfterPrint(band, false);
    return;
  }
  const bool header = band.BandType() == TQRBandType::rbPageHeader;
  const bool footer = band.BandType() == TQRBandType::rbPageFooter;
  const double x = Page[TQRPage::LeftMargin];
  const double height = PixelsToMM(band.Height);
  if (footer) {
    y_ = Page[TQRPage::Length] - Page[TQRPage::BottomMargin] - height;
  } else if (!header && !atPageTop_) {
    // A band that does not fit starts the next page; at the top of a page it prints anyway.
    double growth = 0;
    bool newPage = false;
    for (auto& p : band.Printables())
      if (p->Enabled) {
        growth = std::max(growth, p->Growth());
        p->MeasureForNewPage(x, y_, newPage, false);
      }
    // A band that would not fit on a fresh page either starts here and continues over the
    // break, so no page is left empty in front of it.
    const double need = height + growth, room = AvailableSpace();
    if (newPage || (need > room + kEpsilon &&
                    (need <= FreshPageSpace() + kEpsilon || height > room + kEpsilon)))
      NewPage();
  }
  // A printable that never finishes would fill the disk with pages: stop it with an error.
  constexpr int kMaxContinuations = 10000;
  for (int pass = 0;; ++pass) {
    const bool first = pass == 0;
    if (pass > kMaxContinuations)
      throw Exception("Report: band " + band.Name + " still unfinished after " +
                      std::to_string(kMaxContinuations) + " pages");
    band.top_ = y_;
    band.expanded_ = 0;
    for (auto& p : band.Printables())
      if (p->Enabled && (first || !p->PrintFinished)) p->Print(x, y_);
    y_ += height + band.expanded_;
    if (header || footer) break;
    atPageTop_ = false;
    bool finished = true;
    for (auto& p : band.Printables())
      if (p->Enabled && !p->PrintFinished) finished = false;
    if (finished) break;
    NewPage();
  }
  band.expanded_ = 0;
  if (band.AfterPrint) band.AfterPrint(band, true);
}
