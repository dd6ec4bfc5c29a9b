#pragma once
// The banded report: a report lays its bands out top to bottom onto pages of the report
// printer. Report positions are millimetres from the paper's top-left corner; band and printable
// sizes are screen pixels (96 per inch), as forms lay them out.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QRPrinter.h"

class TQuickRep;
class TQRCustomBand;
class TQRSubDetail;

constexpr double kScreenPixelsPerInch = 96.0;
// The lines of a text that must fit on a page for the text to start there when it continues on
// the next one (fewer when the text is shorter).
constexpr int kQRStartLines = 3;
inline double PixelsToMM(double px) {
  return px * 25.4 / kScreenPixelsPerInch;
}
inline double MMToPixels(double mm) {
  return mm * kScreenPixelsPerInch / 25.4;
}

// Something printed on a band. The band owns it.
class TQRPrintable {
 public:
  explicit TQRPrintable(TQRCustomBand& parent);
  virtual ~TQRPrintable() = default;
  TQRPrintable(const TQRPrintable&) = delete;
  TQRPrintable& operator=(const TQRPrintable&) = delete;

  TQRCustomBand& ParentBand() const { return *band_; }
  TQuickRep& ParentReport() const;
  TQRPrinter& QRPrinter() const;

  bool Enabled = true;
  int32_t Left = 0, Top = 0, Width = 100, Height = 20;  // screen pixels within the band
  int32_t Tag = 0;                                      // free for the report's handlers
  // The last print reached the end: a printable that stretches over a page break leaves this
  // False, and the band prints it again on the next page, where it continues.
  bool PrintFinished = true;

  // Draws onto the printer's page canvas; x, y: the band's top-left corner on the page, mm.
  // Starts afresh when PrintFinished is set, else continues where the last print stopped. A
  // printable that leaves PrintFinished False must have printed something when its band stood
  // at the top of a page, so that every page makes progress.
  virtual void Print(double x, double y) = 0;
  // Before the band prints: how much the printable would grow the band (mm), and whether it
  // must start on a new page. startOfPage: the band would stand at the top of the page.
  virtual double Growth() { return 0; }
  // The least the band must grow for the printable to start on a page: for text that may
  // continue over a page break the growth its first lines need (kQRStartLines), for anything
  // else all of Growth().
  virtual double StartGrowth() { return Growth(); }
  virtual void MeasureForNewPage(double x, double y, bool& newPage, bool startOfPage) {
    (void)x, (void)y, (void)newPage, (void)startOfPage;
  }

 protected:
  double LeftMM() const { return PixelsToMM(Left); }
  double TopMM() const { return PixelsToMM(Top); }

 private:
  TQRCustomBand* band_;
};

enum class TQRBandType { rbTitle, rbPageHeader, rbDetail, rbPageFooter, rbSubDetail, rbChild };

class TQRChildBand;

class TQRCustomBand {
 public:
  TQRCustomBand(TQuickRep& report, TQRBandType type);
  virtual ~TQRCustomBand();
  TQRCustomBand(const TQRCustomBand&) = delete;
  TQRCustomBand& operator=(const TQRCustomBand&) = delete;

  TQRBandType BandType() const { return type_; }
  // The band as a sub-detail band, or null (asked of every band for every record printed).
  virtual TQRSubDetail* AsSubDetail() { return nullptr; }
  TQuickRep& ParentReport() const { return *report_; }
  std::string Name;

  bool Enabled = true;
  int32_t Height = 40;  // screen pixels
  int32_t Tag = 0;      // free for the report's handlers
  // The report's width between the margins, screen pixels.
  int32_t Width() const;

  // The child printed after this band; null for none. Setting it makes this the child's parent.
  TQRChildBand* LinkBand() const { return link_; }
  void SetLinkBand(TQRChildBand* child);

  // Only while the band prints: whether it can grow by mm on this page, and growing it. Side by
  // side printables each ask for their own growth: the band grows by the largest.
  bool CanExpandBy(double mm) const;
  void ExpandBy(double mm);
  double Expanded() const { return expanded_; }
  // Where the band stands on the page while it prints, mm.
  double PrintTop() const { return top_; }

  // A band that prints right after this band's chain (a summary after the last record), set by
  // a handler while the chain is set up: the chain's last band then stands on the page where
  // that band starts, so that it never starts a page alone. Null for none.
  TQRCustomBand* Trailer = nullptr;

  // The band and the rest of the chain it prints in start on a fresh page when they do not fit
  // the room left but a fresh page holds them whole; a chain taller than a page breaks band by
  // band, as any other.
  bool KeepTogether = false;

  std::function<void(TQRCustomBand& sender, bool& print)> BeforePrint;
  std::function<void(TQRCustomBand& sender, bool printed)> AfterPrint;

  // The printables, in the order they print. The band owns them.
  template <class T, class... Args>
  T& Add(Args&&... args) {
    auto p = std::make_unique<T>(*this, std::forward<Args>(args)...);
    T& ref = *p;
    printables_.push_back(std::move(p));
    return ref;
  }
  const std::vector<std::unique_ptr<TQRPrintable>>& Printables() const { return printables_; }

 private:
  friend class TQuickRep;
  friend class TQRChildBand;
  TQuickRep* report_;
  TQRBandType type_;
  TQRChildBand* link_ = nullptr;
  std::vector<std::unique_ptr<TQRPrintable>> printables_;
  double top_ = 0, expanded_ = 0;
};

class TQRBand : public TQRCustomBand {
 public:
  TQRBand(TQuickRep& report, TQRBandType type) : TQRCustomBand(report, type) {}
};

class TQRChildBand : public TQRCustomBand {
 public:
  explicit TQRChildBand(TQuickRep& report) : TQRCustomBand(report, TQRBandType::rbChild) {}
  ~TQRChildBand() override;
  // The band this one follows; setting it links this child below that band.
  TQRCustomBand* ParentBand() const { return parent_; }
  void SetParentBand(TQRCustomBand* parent);

 private:
  friend class TQRCustomBand;
  friend class TQuickRep;
  TQRCustomBand* parent_ = nullptr;
};

// A band printed once per record of its master (the report or another sub-detail); its own
// sub-details print after each of its records.
class TQRSubDetail : public TQRCustomBand {
 public:
  explicit TQRSubDetail(TQuickRep& report) : TQRCustomBand(report, TQRBandType::rbSubDetail) {}
  TQRSubDetail* AsSubDetail() override { return this; }
  // Null: the report.
  TQRSubDetail* Master = nullptr;
  bool PrintIfEmpty = false;
  // The record loop: more is True before the first call, False before each later one; the band
  // prints a record while the handler leaves it True.
  std::function<void(TQRSubDetail& sender, bool& more)> OnNeedData;
};

struct TQRPage {
  int32_t PaperSize = DMPAPER_A4;
  // Millimetres. Setting PaperSize to Letter or A4 sets the width and length.
  std::array<double, 6> Values{10, 297, 10, 210, 10, 10};
  enum Index {
    BottomMargin = 0,
    Length = 1,
    TopMargin = 2,
    Width = 3,
    LeftMargin = 4,
    RightMargin = 5
  };
  double& operator[](int i) { return Values.at(size_t(i)); }
  double operator[](int i) const { return Values.at(size_t(i)); }
  void SetPaperSize(int32_t code);
};

struct TQROptions {
  bool FirstPageHeader = true;
  bool LastPageFooter = true;
};

class TQuickRep {
 public:
  TQuickRep();
  ~TQuickRep();
  TQuickRep(const TQuickRep&) = delete;
  TQuickRep& operator=(const TQuickRep&) = delete;

  TQRPage Page;
  TQROptions Options;
  bool PrintIfEmpty = true;
  TQRPrinter& QRPrinter() { return printer_; }
  // The preview window's size in screen pixels and whether it opens maximised.
  int32_t PreviewWidth = 500, PreviewHeight = 500;
  bool PreviewMaximized = false;

  // The bands, in the order they stand in the report. The report owns them. Handlers may add
  // bands while the report generates (a band's own address never changes).
  template <class T = TQRBand, class... Args>
  T& AddBand(Args&&... args) {
    auto b = std::make_unique<T>(*this, std::forward<Args>(args)...);
    T& ref = *b;
    bands_.push_back(std::move(b));
    return ref;
  }
  const std::vector<std::unique_ptr<TQRCustomBand>>& Bands() const { return bands_; }

  std::function<void(TQuickRep& sender)> BeforePrint;
  std::function<void(TQuickRep& sender)> AfterPrint;
  std::function<void(TQuickRep& sender)> OnStartPage;

  // Generates every page into the printer. Throws what a handler throws, with the printer
  // left finished and the partial pages dropped.
  void Prepare();
  // Generates the pages while the registered preview shows them; returns when it has closed.
  void Preview();

  // While generating: the current page (from 1), ending it, and the room left on it (mm).
  int32_t PageNumber() const { return pageNumber_; }
  void NewPage();
  double AvailableSpace() const;
  // The paper's length and width in screen pixels.
  int32_t Height() const;
  int32_t PageWidth() const;
  // Space reserved at the bottom of the page for the page footer, mm.
  double FooterSpace() const;
  // True until something is printed below the page header.
  bool AtPageTop() const { return atPageTop_; }
  // The room a fresh page has for bands, mm.
  double FreshPageSpace() const;
  // While generating: sets up the band's chain as printing it would (every BeforePrint of it
  // runs) and returns the room it needs whole, its trailer included, mm. Prints nothing: a
  // handler measures records ahead with it and restores what their handlers changed.
  double ChainHeight(TQRCustomBand& band);
  // What prints next needs mm whole: a fresh page now when that does not fit the room left but
  // fits a fresh page (nothing at the top of a page).
  void MakeRoomFor(double mm);

 private:
  void StartPage();
  void EndPage(bool last);
  struct TChainEntry {
    TQRCustomBand* band;
    bool print;
  };
  // A band and its linked chain: every BeforePrint first, so that the chain's heights are known
  // before the first band finds its page. With defer, the chain waits for the next one (a
  // sub-detail that heads records of its own keeps with the first of them).
  void PrintBand(TQRCustomBand& band, bool defer = false);
  std::vector<TChainEntry> PrepareChain(TQRCustomBand& band);
  void PrintChain(const std::vector<TChainEntry>& chain);
  void FlushPending();
  // What the band needs on its page: all of it, and the least to start (mm).
  struct TBandNeed {
    double whole = 0, start = 0;
  };
  TBandNeed Need(TQRCustomBand& band) const;
  // Prints one prepared band; keep: what must follow it on the same page (mm).
  void PrintOne(TQRCustomBand& band, double keep);
  void PrintPageBand(TQRCustomBand& band);
  void PrintRecordsOf(TQRSubDetail* master);
  void PrintSubDetail(TQRSubDetail& band);
  TQRCustomBand* FindBand(TQRBandType type) const;
  // What the printing bands of a chain need whole, mm, and the height of the trailer its last
  // band keeps with (0 for none).
  struct TChainNeed {
    double whole = 0, trailer = 0;
  };
  TChainNeed Need(const std::vector<TChainEntry>& chain) const;
  void CheckCancel() const;

  TQRPrinter printer_;
  std::vector<std::unique_ptr<TQRCustomBand>> bands_;
  int32_t pageNumber_ = 0;
  double y_ = 0;  // mm from the paper's top
  bool atPageTop_ = true;
  bool generating_ = false;
  bool inFooter_ = false;
  std::vector<TChainEntry> pending_;
};

// Thrown inside generation when the preview closed; the report stops quietly.
class EQRCancelled : public Exception {
 public:
  EQRCancelled() : Exception("Report generation cancelled") {}
};
