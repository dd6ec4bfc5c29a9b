#pragma once
// The report printer: the page canvas while a report generates, the conversion from report
// millimetres to device pixels, progress, and the finished pages, each an enhanced metafile.
// Pages stay in memory until they grow large, then move to an unlinked temporary file. The
// physical printer and the preview window are the UI's: they plug in through TQRPrinterDevice
// and TQRPreviewInterface.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Canvas.h"
#include "Graphics.h"

class TQRPrinter;
class TQuickRep;

// Paper sizes by the platform's codes.
enum : int32_t { DMPAPER_LETTER = 1, DMPAPER_A4 = 9 };

// What the UI's printer reports about itself, as a device context's capabilities would.
struct TQRPrinterCaps {
  int32_t logPixelsX = 600, logPixelsY = 600;
  int32_t physicalWidth = 0, physicalHeight = 0;     // device pixels
  int32_t physicalOffsetX = 0, physicalOffsetY = 0;  // device pixels
  int32_t horzSize = 0, vertSize = 0;                // printable area, millimetres
};

// The system's default printer, implemented by the UI (Qt PrintSupport).
class TQRPrinterDevice {
 public:
  virtual ~TQRPrinterDevice() = default;
  // The print system knows at least one printer (asked afresh; the UI bounds the wait).
  virtual bool Installed() const = 0;
  // What the device last learned of Installed(), without asking: laying out a printout never
  // waits on the print system.
  virtual bool KnownInstalled() const { return Installed(); }
  // A job can start: a printer is installed, or the user chose to print to a file.
  virtual bool Ready() const { return Installed(); }
  // Why Installed() or Ready() said no, as the user is told it.
  virtual std::string Unavailable() const { return "There is no printer installed."; }
  virtual int32_t PaperSize() const = 0;
  virtual void SetPaperSize(int32_t code) = 0;
  virtual TQRPrinterCaps Caps() const = 0;
  // The printer set-up dialog; false when cancelled. pageCount: the finished printout's pages,
  // whose range the dialog offers; 0 (no printout yet) offers none.
  virtual bool Setup(int32_t pageCount) = 0;
  // Prints every finished page of the printer.
  virtual void PrintPages(TQRPrinter& printer) = 0;
};
// The device every report printer uses; none until the UI sets one.
void SetQRPrinterDevice(std::shared_ptr<TQRPrinterDevice> device);
std::shared_ptr<TQRPrinterDevice> QRPrinterDevice();

// One page being recorded: its canvas, then its bytes.
class TQRPageRecorder {
 public:
  virtual ~TQRPageRecorder() = default;
  virtual TCanvas& Canvas() = 0;
  virtual std::string Finish() = 0;
};
// Makes the recorder of a page: the device (resolution, size in pixels) and the paper in 0.01 mm.
using TQRPageFactory =
    std::function<std::unique_ptr<TQRPageRecorder>(const TDeviceInfo& device, const TRect& frame)>;
// The standard factory: each page an enhanced metafile.
std::unique_ptr<TQRPageRecorder> MakeEmfPageRecorder(const TDeviceInfo& device, const TRect& frame);

enum TQRPrinterStatus : int32_t { mpReady = 0, mpBusy = 1, mpFinished = 2 };

class TQRPrinter {
 public:
  TQRPrinter();
  ~TQRPrinter();
  TQRPrinter(const TQRPrinter&) = delete;
  TQRPrinter& operator=(const TQRPrinter&) = delete;

  // --- the physical printer (nothing happens without an installed device) ---
  void ReadPrinterSettings();
  void ApplyPrinterSettings();
  int32_t PaperSize = DMPAPER_A4;
  // A printer is installed as far as the device knows without asking the print system.
  bool PrinterInstalled() const;
  // A job can start (see TQRPrinterDevice::Ready).
  bool PrinterReady() const;
  // Why no job can start (after PrinterReady() said so).
  std::string PrinterUnavailable() const;
  TQRPrinterCaps PrinterCaps() const;
  // The set-up dialog, offered even without an installed printer: it can print to a file.
  void PrintSetup();
  // Hands the pages to the printer device; refused while generating. Throws the device's
  // Unavailable() when no job can start.
  void Print();

  // --- generation ---
  // Resolution of the page canvas in pixels per inch.
  int32_t Resolution = 600;
  // Unprintable offsets of the page canvas, millimetres: report positions are measured from
  // the paper's corner, the canvas from its printable area.
  double LeftOffset = 0, TopOffset = 0;
  double XFactor() const { return Resolution / 25.4; }  // device pixels per millimetre
  double YFactor() const { return Resolution / 25.4; }
  int32_t XPos(double mm) const;
  int32_t YPos(double mm) const;
  // Replaces the standard metafile pages (tests record pages on their own canvases).
  TQRPageFactory PageFactory;

  void BeginDoc(double paperWidthMM, double paperLengthMM);
  void NewPage();
  void EndDoc();
  // Drops the pages of an unfinished generation; the report stops at its next band.
  void Cancel();
  bool Cancelled() const { return cancelled_; }
  // The canvas of the page being generated; throws when no page is open.
  TCanvas& Canvas();
  TQRPrinterStatus Status() const { return status_; }
  std::string Title;  // UTF-8
  // The report that generates into this printer (the preview reads its window settings).
  TQuickRep* Master = nullptr;

  int32_t Progress() const { return progress_; }
  void SetProgress(int32_t percent);

  // --- the finished pages ---
  int32_t PageCount() const { return int32_t(pages_.size()); }
  // Page index from 1; null when there is no such page. The caller owns the metafile.
  std::unique_ptr<TMetafile> GetPage(int32_t index) const;
  // The bytes of a page as recorded.
  std::string PageBytes(int32_t index) const;
  // Pages beyond this many bytes in memory go to a temporary file.
  int64_t MemoryLimit = int64_t(64) << 20;
  bool PagesOnDisk() const { return spill_ != nullptr; }

  // --- the preview ---
  std::function<void(int32_t page)> OnPageAvailable;
  std::function<void(int32_t percent)> OnProgressUpdate;
  // The preview window closed: generation stops.
  void ClosePreview() { Cancel(); }

 private:
  struct TPageSlot {
    std::string bytes;    // in memory
    int64_t offset = -1;  // in the spill file
    int64_t size = 0;
  };
  class TSpillFile;
  void StorePage(std::string bytes);

  TQRPrinterStatus status_ = mpReady;
  bool cancelled_ = false;
  int32_t progress_ = 0;
  double paperWidth_ = 0, paperLength_ = 0;
  std::unique_ptr<TQRPageRecorder> page_;
  std::vector<TPageSlot> pages_;
  int64_t inMemory_ = 0;
  std::unique_ptr<TSpillFile> spill_;
};

// The preview window of the UI: registered once, created for each preview.
class TQRPreviewInterface {
 public:
  virtual ~TQRPreviewInterface() = default;
  // Shows the preview of the printer while it generates; returns at once.
  virtual void Show(TQRPrinter& printer) = 0;
  virtual void ShowModal(TQRPrinter& printer) = 0;
  // After generation: returns once the window has closed.
  virtual void WaitClosed() {}
};
using TQRPreviewFactory = std::function<std::unique_ptr<TQRPreviewInterface>()>;
void RegisterPreviewClass(TQRPreviewFactory factory);
const TQRPreviewFactory& PreviewClass();
