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
  return top_ + PixelsToMM(Height) + std::max(expanded_, mm) <= limit + kEpsilon;
}

void TQRCustomBand::ExpandBy(double mm) {
  expanded_ = std::max(expanded_, mm);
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
  pending_.clear();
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
    if (pageNumber_ > 1 || Options.FirstPageHeader) PrintPageBand(*header);
  atPageTop_ = true;
}

void TQuickRep::EndPage(bool last) {
  TQRCustomBand* footer = FindBand(TQRBandType::rbPageFooter);
  if (footer && (!last || Options.LastPageFooter)) {
    inFooter_ = true;
    try {
      PrintPageBand(*footer);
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
    if (auto* sub = bands_[i]->AsSubDetail(); sub && sub->Master == master) PrintSubDetail(*sub);
}

void TQuickRep::PrintSubDetail(TQRSubDetail& band) {
  // A band that heads records of its own starts on the page of the first band they print.
  bool heads = false;
  for (auto& b : bands_)
    if (auto* sub = b->AsSubDetail(); sub && sub->Master == &band) heads = true;
  if (band.OnNeedData) {
    bool more = true;
    band.OnNeedData(band, more);
    while (more) {
      CheckCancel();
      PrintBand(band, heads);
      PrintRecordsOf(&band);
      FlushPending();
      more = false;
      band.OnNeedData(band, more);
    }
  } else if (band.PrintIfEmpty) {
    PrintBand(band, heads);
    PrintRecordsOf(&band);
    FlushPending();
  }
}

void TQuickRep::PrintBand(TQRCustomBand& band, bool defer) {
  std::vector<TChainEntry> chain = PrepareChain(band);
  if (!pending_.empty()) {
    chain.insert(chain.begin(), pending_.begin(), pending_.end());
    pending_.clear();
  }
  if (defer)
    pending_ = std::move(chain);
  else
    PrintChain(chain);
}

void TQuickRep::FlushPending() {
  if (pending_.empty()) return;
  const std::vector<TChainEntry> chain = std::move(pending_);
  pending_.clear();
  PrintChain(chain);
}

std::vector<TQuickRep::TChainEntry> TQuickRep::PrepareChain(TQRCustomBand& band) {
  std::vector<TChainEntry> chain;
  // A chain that loops back on itself would print for ever: no chain is longer than the bands.
  size_t steps = 0;
  for (TQRCustomBand* b = &band; b; b = b->LinkBand()) {
    if (b != &band && ++steps > bands_.size())
      throw Exception("Report: the chain of child bands loops");
    CheckCancel();
    if (!b->Enabled) continue;
    b->Trailer = nullptr;
    bool print = true;
    if (b->BeforePrint) b->BeforePrint(*b, print);
    chain.push_back({b, print});
  }
  return chain;
}

TQuickRep::TBandNeed TQuickRep::Need(TQRCustomBand& band) const {
  double growth = 0, start = 0;
  for (auto& p : band.Printables())
    if (p->Enabled) {
      growth = std::max(growth, p->Growth());
      start = std::max(start, p->StartGrowth());
    }
  const double height = PixelsToMM(band.Height);
  return {height + growth, height + std::min(start, growth)};
}

TQuickRep::TChainNeed TQuickRep::Need(const std::vector<TChainEntry>& chain) const {
  TChainNeed need;
  TQRCustomBand* trailer = nullptr;
  for (const TChainEntry& e : chain) {
    if (e.print) need.whole += Need(*e.band).whole;
    if (e.band->Trailer) trailer = e.band->Trailer;
  }
  need.trailer = trailer && trailer->Enabled ? PixelsToMM(trailer->Height) : 0;
  return need;
}

double TQuickRep::ChainHeight(TQRCustomBand& band) {
  if (!generating_) throw Exception("Report: ChainHeight outside generation");
  const TChainNeed need = Need(PrepareChain(band));
  return need.whole + need.trailer;
}

void TQuickRep::MakeRoomFor(double mm) {
  if (!generating_) throw Exception("Report: MakeRoomFor outside generation");
  if (!atPageTop_ && mm > AvailableSpace() + kEpsilon && mm <= FreshPageSpace() + kEpsilon)
    NewPage();
}

void TQuickRep::PrintChain(const std::vector<TChainEntry>& chain) {
  std::vector<size_t> printing;
  bool together = false;
  for (size_t i = 0; i < chain.size(); ++i) {
    if (chain[i].print) printing.push_back(i);
    together = together || chain[i].band->KeepTogether;
  }
  const TChainNeed total = Need(chain);
  const double trailerHeight = total.trailer;
  // Keep-with-next: the chain's first band stands on the page where the first line of what
  // follows it starts (bands of no height in between pass it on); the last band stands where
  // the trailer starts.
  std::vector<double> keep(chain.size(), 0);
  if (!printing.empty()) {
    keep[printing.back()] = trailerHeight;
    const size_t head = printing.front();
    double following = 0;
    for (size_t k = 1; k < printing.size(); ++k) {
      const size_t j = printing[k];
      const TBandNeed need = Need(*chain[j].band);
      // A band that does not split is part of the keep whole, with its own keep when it is the
      // last; one that splits keeps only its first lines.
      const bool whole = need.start >= need.whole - kEpsilon;
      following += whole ? need.whole : need.start;
      if (whole && k + 1 == printing.size()) following += trailerHeight;
      if (need.whole > kEpsilon || !whole) break;
    }
    if (printing.size() > 1) keep[head] = following;
  }
  // A chain kept together moves whole to a fresh page that holds it, with its trailer when that
  // fits too; one that fits only without it prints whole and lets the trailer go to the next.
  if (together && !printing.empty()) {
    const double fresh = FreshPageSpace();
    if (total.whole + total.trailer <= fresh + kEpsilon) {
      MakeRoomFor(total.whole + total.trailer);
    } else if (total.whole <= fresh + kEpsilon) {
      MakeRoomFor(total.whole);
      keep[printing.back()] = 0;
    }
  }
  for (size_t i = 0; i < chain.size(); ++i) {
    TQRCustomBand& band = *chain[i].band;
    if (chain[i].print)
      PrintOne(band, keep[i]);
    else if (band.AfterPrint)
      band.AfterPrint(band, false);
  }
}

void TQuickRep::PrintPageBand(TQRCustomBand& band) {
  CheckCancel();
  if (!band.Enabled) return;
  bool print = true;
  if (band.BeforePrint) band.BeforePrint(band, print);
  if (!print) {
    if (band.AfterPrint) band.AfterPrint(band, false);
    return;
  }
  PrintOne(band, 0);
}

void TQuickRep::PrintOne(TQRCustomBand& band, double keep) {
  CheckCancel();
  const bool header = band.BandType() == TQRBandType::rbPageHeader;
  const bool footer = band.BandType() == TQRBandType::rbPageFooter;
  const double x = Page[TQRPage::LeftMargin];
  const double height = PixelsToMM(band.Height);
  if (footer) {
    y_ = Page[TQRPage::Length] - Page[TQRPage::BottomMargin] - height;
  } else if (!header && !atPageTop_) {
    // A band that fits here prints here, unless what must follow it does not while both fit a
    // fresh page. One that does not fit moves whole when a fresh page holds it; otherwise it
    // will run over a page break anyway and starts here when its first lines fit, so that no
    // page is left blank in front of a text that continues.
    const TBandNeed need = Need(band);
    const double room = AvailableSpace(), fresh = FreshPageSpace();
    bool newPage;
    if (need.whole <= room + kEpsilon)
      newPage = need.whole + keep > room + kEpsilon && need.whole + keep <= fresh + kEpsilon;
    else if (need.whole <= fresh + kEpsilon)
      newPage = true;
    else
      newPage = need.start > room + kEpsilon;
    if (newPage) NewPage();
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
