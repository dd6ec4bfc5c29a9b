// The page's own metafile: a recording canvas a caller may draw on as on a device, sized with
// the page and converted into the page content when the page is closed with it used.
#include <string>
#include <vector>

#include "EmfRecorder.h"
#include "Exception.h"
#include "Graphics.h"
#include "PDFEMFParser.h"
#include "PDFPages.h"

namespace {

const TPDFEMFParseOptions& OptionsOf(TPDFPages* pages) {
  static const TPDFEMFParseOptions kDefaults;
  return pages ? pages->EMFOptions() : kDefaults;
}

}  // namespace

TPDFPage::~TPDFPage() = default;

TCanvas* TPDFPage::MetafileCanvas() const {
  return metafileCanvas_.get();
}

void TPDFPage::CreatePageMetafile() {
  if (metafile_.present) throw Exception("Canvas for this page already created");
  metafile_.present = true;
  FollowPageSize();
}

void TPDFPage::NewMetafileCanvas() {
  const TPDFEMFParseOptions& options = OptionsOf(pages_);
  const int dpiX = options.LogPixelsX > 0 ? options.LogPixelsX : 96;
  const int dpiY = options.LogPixelsY > 0 ? options.LogPixelsY : 96;
  // The picture frame is the whole page, so the converter sees the page's size whatever was
  // drawn.
  const TRect frame{0, 0, MulDiv(metafile_.width, 2540, dpiX) - 1,
                    MulDiv(metafile_.height, 2540, dpiY) - 1};
  metafileCanvas_ = std::make_unique<TEmfRecorder>(
      TDeviceInfo{dpiX, dpiY, metafile_.width, metafile_.height}, frame);
}

void TPDFPage::SetHeight(int value) {
  const int before = height_;
  TPDFCanvas::SetHeight(value);
  if (height_ != before) FollowPageSize();
}

void TPDFPage::SetWidth(int value) {
  const int before = width_;
  TPDFCanvas::SetWidth(value);
  if (width_ != before) FollowPageSize();
}

void TPDFPage::FollowPageSize() {
  if (!metafile_.present || PageMetafileUsed) return;
  const TPDFEMFParseOptions& options = OptionsOf(pages_);
  metafile_.height = MulDiv(height_, options.LogPixelsY, 72);
  metafile_.width = MulDiv(width_, options.LogPixelsX, 72);
  NewMetafileCanvas();
}

void TPDFPage::ClosePage(bool convert) {
  EndText();
  if (!metafile_.present) return;
  // Unless it is converted the page metafile is discarded unread, so it is not serialised.
  std::string emf = convert && metafileCanvas_ ? metafileCanvas_->Finish() : std::string();
  metafileCanvas_.reset();
  metafile_ = {};
  PageMetafileUsed = false;
  if (convert && !emf.empty()) ConvertPageMetafile(emf);
}

void TPDFPage::ConvertPageMetafile(const std::string& emf) {
  const TPDFEMFParseOptions& options = OptionsOf(pages_);
  TEMWParser parser(this, resolution_, images_, options);
  parser.LoadMetafile(emf);
  int width = 0, height = 0;
  parser.GetMetafileSize(width, height);
  if (width < 1 || height < 1) return;
  // Both drawings are closed in their own graphics state, so neither one's clip, colour or
  // text state reaches into the other whichever comes first.
  EndText();
  while (GStateDepth() > 1) GStateRestore();
  // Each drawing without the content's first line, its opening "q".
  const size_t first = ContentText().find("\r\n") + 2;
  std::string direct = TakeContentFrom(first);
  RestartContent();
  GStateSave();
  parser.Execute();
  EndText();
  while (GStateDepth() > 1) GStateRestore();
  std::string converted = TakeContentFrom(first);
  RestartContent();
  auto put = [this](const std::string& lines, bool wrap) {
    if (wrap) AppendLine("q");
    AppendContent(lines);
    if (wrap) AppendLine("Q");
  };
  if (options.CanvasOver) {
    put(converted, false);
    put(direct, true);
  } else {
    put(direct, true);
    put(converted, false);
  }
}

void TPDFPages::CreatePageCanvas() {
  if (!current_) throw Exception("Generation PDF file not activated");
  current_->CreatePageMetafile();
  PageCanvasUsed = false;
}
