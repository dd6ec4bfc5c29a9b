/*
 * Keeps the process-wide printer device and preview factory, and runs TQRPrinter's generation
 * cycle. BeginDoc resets the state and marks the printer busy. Each NewPage finishes the open page
 * recorder and stores its bytes before opening the next, and EndDoc stores the last page unless
 * cancelled. StorePage keeps pages in memory until MemoryLimit would be crossed, then moves them
 * all into an unlinked temporary file and appends every later page there. PageBytes and GetPage
 * read either form back.
 */
#include "QRPrinter.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "EmfRecorder.h"
#include "Exception.h"

namespace {
std::mutex gMutex;
std::shared_ptr<TQRPrinterDevice> gDevice;
TQRPreviewFactory gPreview;
}  // namespace

void SetQRPrinterDevice(std::shared_ptr<TQRPrinterDevice> device) {
  std::lock_guard lock(gMutex);
  gDevice = std::move(device);
}
// A copy of the shared pointer is returned, so a device replaced meanwhile stays alive through the
// caller's use.
std::shared_ptr<TQRPrinterDevice> QRPrinterDevice() {
  std::lock_guard lock(gMutex);
  return gDevice;
}
void RegisterPreviewClass(TQRPreviewFactory factory) {
  std::lock_guard lock(gMutex);
  gPreview = std::move(factory);
}
const TQRPreviewFactory& PreviewClass() {
  return gPreview;
}

namespace {
class TEmfPage : public TQRPageRecorder {
 public:
  TEmfPage(const TDeviceInfo& device, const TRect& frame) : recorder_(device, frame) {}
  TCanvas& Canvas() override { return recorder_; }
  std::string Finish() override { return recorder_.Finish(); }

 private:
  TEmfRecorder recorder_;
};
}  // namespace
std::unique_ptr<TQRPageRecorder> MakeEmfPageRecorder(const TDeviceInfo& device,
                                                     const TRect& frame) {
  return std::make_unique<TEmfPage>(device, frame);
}

// An unlinked temporary file holding pages that no longer fit in memory; gone with its handle.
class TQRPrinter::TSpillFile {
 public:
  // An empty TMPDIR falls back to /tmp. mkstemp fills in XXXXXX and creates the file; unlinking it
  // at once leaves the data reachable only through fd_, so the file goes when the descriptor
  // closes.
  TSpillFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/zp-pages-XXXXXX";
    fd_ = mkstemp(path.data());
    if (fd_ < 0)
      throw EFOpenError("Report pages: cannot create a temporary file in " + path + ": " +
                        std::strerror(errno));
    unlink(path.c_str());
  }
  ~TSpillFile() { close(fd_); }
  TSpillFile(const TSpillFile&) = delete;
  TSpillFile& operator=(const TSpillFile&) = delete;

  // Writes at the tracked end, looping over short writes and retrying on EINTR. On a failed write
  // it throws with size_ unchanged, so earlier offsets stay valid.
  int64_t Append(const std::string& bytes) {
    const int64_t at = size_;
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(at + int64_t(done)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        throw EWriteError(std::string("Report pages: temporary file write failed: ") +
                          std::strerror(errno));
      done += size_t(n);
    }
    size_ += int64_t(bytes.size());
    return at;
  }
  // Reads exactly size bytes; an early end of file throws instead of returning less.
  std::string Read(int64_t offset, int64_t size) const {
    std::string bytes(size_t(size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n =
          pread(fd_, bytes.data() + done, bytes.size() - done, off_t(offset + int64_t(done)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        throw EReadError(std::string("Report pages: temporary file read failed: ") +
                         (n == 0 ? "unexpected end" : std::strerror(errno)));
      done += size_t(n);
    }
    return bytes;
  }

 private:
  int fd_ = -1;
  int64_t size_ = 0;
};

TQRPrinter::TQRPrinter() = default;
TQRPrinter::~TQRPrinter() = default;

void TQRPrinter::ReadPrinterSettings() {
  // KnownInstalled keeps settings from waiting on the print system.
  if (auto device = QRPrinterDevice(); device && device->KnownInstalled())
    PaperSize = device->PaperSize();
}
void TQRPrinter::ApplyPrinterSettings() {
  if (auto device = QRPrinterDevice(); device && device->KnownInstalled())
    device->SetPaperSize(PaperSize);
}
bool TQRPrinter::PrinterInstalled() const {
  auto device = QRPrinterDevice();
  return device && device->KnownInstalled();
}
TQRPrinterCaps TQRPrinter::PrinterCaps() const {
  auto device = QRPrinterDevice();
  return device && device->KnownInstalled() ? device->Caps() : TQRPrinterCaps{};
}
bool TQRPrinter::PrinterReady() const {
  auto device = QRPrinterDevice();
  return device && device->Ready();
}
std::string TQRPrinter::PrinterUnavailable() const {
  auto device = QRPrinterDevice();
  return device ? device->Unavailable() : std::string("There is no printer installed.");
}
void TQRPrinter::PrintSetup() {
  // Only a finished printout offers its page range; before that the dialog gets 0.
  if (auto device = QRPrinterDevice()) device->Setup(status_ == mpFinished ? PageCount() : 0);
}
void TQRPrinter::Print() {
  // A call while busy returns silently. status_ ends as mpFinished whether printing succeeds or
  // throws, and BeginDoc is refused while the device prints.
  if (status_ == mpBusy) return;
  auto device = QRPrinterDevice();
  if (!device) throw Exception("There is no printer installed.");
  if (!device->Ready()) throw Exception(device->Unavailable());
  status_ = mpBusy;
  try {
    device->PrintPages(*this);
  } catch (...) {
    status_ = mpFinished;
    throw;
  }
  status_ = mpFinished;
}

int32_t TQRPrinter::XPos(double mm) const {
  // At 600 dpi (23.622 px/mm) with LeftOffset 5, XPos(15) is round(10 × 23.622) = 236.
  return int32_t(std::lround((mm - LeftOffset) * XFactor()));
}
int32_t TQRPrinter::YPos(double mm) const {
  return int32_t(std::lround((mm - TopOffset) * YFactor()));
}

void TQRPrinter::BeginDoc(double paperWidthMM, double paperLengthMM) {
  // Refused while busy. Otherwise it clears the pages, the spill file and the cancel flag of the
  // previous run.
  if (status_ == mpBusy) throw Exception("Report printer: already generating");
  pages_.clear();
  spill_.reset();
  inMemory_ = 0;
  page_.reset();
  cancelled_ = false;
  progress_ = 0;
  paperWidth_ = paperWidthMM;
  paperLength_ = paperLengthMM;
  status_ = mpBusy;
}

void TQRPrinter::NewPage() {
  if (status_ != mpBusy) throw Exception("Report printer: not generating");
  // The open page is finished first, so pages are stored in order.
  if (page_) StorePage(page_->Finish());
  TDeviceInfo device;
  device.dpiX = device.dpiY = Resolution;
  // Measured through XPos so that the offsets nearly cancel: A4 at 600 dpi is about 4961 by 7016
  // pixels.
  device.widthPx = XPos(paperWidth_) - XPos(0);
  device.heightPx = YPos(paperLength_) - YPos(0);
  // The frame in 0.01 mm with inclusive edges.
  const TRect frame{0, 0, int32_t(std::lround(paperWidth_ * 100)) - 1,
                    int32_t(std::lround(paperLength_ * 100)) - 1};
  page_ = PageFactory ? PageFactory(device, frame) : MakeEmfPageRecorder(device, frame);
}

void TQRPrinter::EndDoc() {
  if (status_ != mpBusy) return;
  // A cancelled run drops only the open page; pages already stored remain.
  if (page_ && !cancelled_) StorePage(page_->Finish());
  page_.reset();
  status_ = mpFinished;
}

void TQRPrinter::Cancel() {
  // Only sets the flag. The report checks it and stops, and EndDoc then drops the open page.
  cancelled_ = true;
}

TCanvas& TQRPrinter::Canvas() {
  if (!page_) throw Exception("Report printer: no page is being generated");
  return page_->Canvas();
}

void TQRPrinter::SetProgress(int32_t percent) {
  // Clamped to 0..100: SetProgress(150) reports 100.
  progress_ = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  if (OnProgressUpdate) OnProgressUpdate(progress_);
}

void TQRPrinter::StorePage(std::string bytes) {
  TPageSlot slot;
  slot.size = int64_t(bytes.size());
  // The switch happens once. Earlier pages move to the file, and swapping with an empty string
  // frees their buffers, not just their contents.
  if (!spill_ && inMemory_ + slot.size > MemoryLimit) {
    // Move every page so far to the file, so that memory stays bounded from here on.
    spill_ = std::make_unique<TSpillFile>();
    for (TPageSlot& s : pages_) {
      s.offset = spill_->Append(s.bytes);
      std::string().swap(s.bytes);
    }
    inMemory_ = 0;
  }
  if (spill_)
    slot.offset = spill_->Append(bytes);
  else {
    inMemory_ += slot.size;
    slot.bytes = std::move(bytes);
  }
  pages_.push_back(std::move(slot));
  // The new count is also the 1-based index of the page just stored.
  if (OnPageAvailable) OnPageAvailable(PageCount());
}

std::string TQRPrinter::PageBytes(int32_t index) const {
  if (index < 1 || index > PageCount()) return {};
  const TPageSlot& slot = pages_[size_t(index - 1)];
  // An offset of -1 marks an in-memory page. A slot has an offset only after spill_ exists.
  return slot.offset >= 0 ? spill_->Read(slot.offset, slot.size) : slot.bytes;
}

std::unique_ptr<TMetafile> TQRPrinter::GetPage(int32_t index) const {
  if (index < 1 || index > PageCount()) return nullptr;
  // A fresh metafile loaded from the stored bytes; the caller owns it.
  auto metafile = std::make_unique<TMetafile>();
  metafile->LoadFromBytes(PageBytes(index));
  return metafile;
}
