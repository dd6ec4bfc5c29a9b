/*
 * Writes the form XObjects, the pages and the page tree, and manages the life of a page. AddPage
 * closes the previous page and starts a new one with its page metafile. Later metafile playback
 * attaches forms named /IF<n>, and AddPageForm names shared forms /Frm<n>. TPDFPage::Save writes
 * the played forms, the annotations and patterns, then a resources object, a content object and
 * the page object, and afterwards drops what the page held. TPDFPages::Save writes every page that
 * is not yet written, then /Pages, which lists each page's reference. The helpers in the anonymous
 * namespace write the resource entries that forms and pages share.
 */
#include "PDFPages.h"

#include <cmath>

#include "EmfRecorder.h"
#include "Encoding.h"
#include "Exception.h"
#include "PDFImages.h"

namespace {

// The resource entries every canvas owner writes the same way: fonts and images.
void SaveFontEntries(TPDFEngine& e, const TPDFCanvas& canvas) {
  // A canvas that used no fonts writes no /Font entry at all; otherwise each font it used becomes
  // /Alias followed by its object reference.
  if (canvas.FontsUsed().empty()) return;
  e.SaveToStream("/Font <<");
  for (auto* font : canvas.FontsUsed())
    e.SaveToStream("/" + font->Alias() + " " + RefStr(font->ObjectID()));
  e.SaveToStream(">>");
}

// Lists the procedure sets by what the canvas used: text plus colour images gives "/ProcSet [/PDF
// /Text /ImageC ]", a canvas with none of them "/ProcSet [/PDF ]".
std::string ProcSet(const TPDFCanvas& canvas) {
  std::string s = "/ProcSet [/PDF ";
  if (canvas.TextUsed()) s += "/Text ";
  if (canvas.GrayImageUsed()) s += "/ImageB ";
  if (canvas.ColorImageUsed()) s += "/ImageC ";
  return s + "]";
}

// Each used image is named /Img<n> by its position n in the canvas's ImagesUsed list and points at
// the document image that entry indexes; images is dereferenced for every entry, so it must be set
// whenever the canvas used an image. The caller writes the surrounding /XObject dictionary.
void SaveImageEntries(TPDFEngine& e, const TPDFCanvas& canvas, TPDFImages* images) {
  for (size_t n = 0; n < canvas.ImagesUsed().size(); ++n)
    e.SaveToStream("/Img" + IStr(int64_t(n)) + " " +
                   RefStr(images->Image(canvas.ImagesUsed()[n]).GetID()));
}

// The canvas gives its pattern entries as one ready string, written only when it is non-empty.
void SavePatternEntries(TPDFEngine& e, const TPDFCanvas& canvas) {
  if (std::string patterns = canvas.PatternEntries(); !patterns.empty()) e.SaveToStream(patterns);
}

}  // namespace

// ---- forms -------------------------------------------------------------------------------

TPDFForm::TPDFForm(TPDFEngine* engine, TPDFCanvasFonts* fonts, TPDFImages* images)
    : TPDFCanvas(engine, fonts, images) {
  ForgetTextState();
}

// The fields are assigned directly, not through SetWidth or SetHeight.
void TPDFForm::CopyGeometry(const TPDFCanvas& from) {
  width_ = from.Width();
  height_ = from.Height();
  resolution_ = from.Resolution();
  scale_ = from.Scale();
}

void TPDFForm::Save() {
  // The content is closed first so that ContentText below is final.
  CloseContent();
  TPDFEngine& e = *engine_;
  // Pattern objects are written before StartObj opens this form's object.
  SavePatterns();
  e.StartObj(GetID());
  e.SaveToStream("/Type /XObject");
  e.SaveToStream("/Subtype /Form");
  std::string matrix = "/Matrix [";
  // Coefficients a b c d go through AppendCoefficient and the translation e f through AppendFloat,
  // each followed by a space.
  for (int i = 0; i < 6; ++i) {
    if (i < 4)
      AppendCoefficient(matrix, Matrix[i]);
    else
      AppendFloat(matrix, Matrix[i]);
    matrix += ' ';
  }
  e.SaveToStream(matrix + "]");
  // The box grows by BBoxMargin on every side: a 595 by 842 form with margin 14400 gives [-14400
  // -14400 14995 15242], and with margin 0 it is exactly the form's size.
  e.SaveToStream("/BBox [" + IStr(-BBoxMargin) + " " + IStr(-BBoxMargin) + " " +
                 IStr(int64_t(width_) + BBoxMargin) + " " + IStr(int64_t(height_) + BBoxMargin) +
                 "]");
  e.SaveToStream("/Resources <<");
  e.SaveToStream(ProcSet(*this));
  SaveFontEntries(e, *this);
  if (!ImagesUsed().empty()) {
    e.SaveToStream("/XObject <<");
    SaveImageEntries(e, *this, images_);
    e.SaveToStream(">>");
  }
  SavePatternEntries(e, *this);
  e.SaveToStream(">>");
  e.SaveStreamData(GetID(), ContentText(), e.Compression == ctFlate);
}

void TPDFForms::Save() {
  for (auto& form : items_) form->Save();
}

void TPDFGStates::Save() {
  for (auto& state : items_) state->Save();
}

// ---- pages -------------------------------------------------------------------------------

TPDFPage::TPDFPage(TPDFEngine* engine, TPDFCanvasFonts* fonts, TPDFPages* pages)
    : TPDFCanvas(engine, fonts, pages ? pages->Images() : nullptr), pages_(pages) {
  // Index 1 of kPDFPaperSizes: 842 points high by 595 wide.
  SetPageSize(1);
}

void TPDFPage::SetPageSize(int index) {
  if (pageInProgress_) throw Exception("Page in progress");
  // Valid indexes are 0 to 18, one for each entry of kPDFPaperSizes.
  if (index < 0 || size_t(index) >= std::size(kPDFPaperSizes)) throw Exception("Out of range");
  height_ = kPDFPaperSizes[index].Height;
  width_ = kPDFPaperSizes[index].Width;
}

void TPDFPage::SetRotation(int rotation) {
  // Save writes /Rotate as rotation times 90, and only for a non-zero rotation.
  if (rotation < 0 || rotation > 3) throw Exception("Out of range");
  rotation_ = rotation;
}

void TPDFPage::AddAnnotation(std::unique_ptr<TPDFAnnotation> annotation) {
  annotations_.push_back(std::move(annotation));
}

void TPDFPage::AddLink(double x1, double y1, double x2, double y2, const std::string& url) {
  if (!pages_ || !pages_->Actions()) throw Exception("No action collection for links");
  // The rectangle's corners go through ToX and ToY before the link annotation is made.
  AddAnnotation(MakeUrlLink(engine_, *pages_->Actions(), ToX(x1), ToY(y1), ToX(x2), ToY(y2), url));
}

bool TPDFPage::TextShownWanted() const {
  return pages_ && pages_->AutoCreateURL;
}

void TPDFPage::TextShown(double x, double y, std::u16string_view text) {
  if (!TextShownWanted()) return;
  // Only ASCII A to Z are lowered, one char16_t for one, so positions found in lower are valid in
  // text, and the link keeps its original case.
  std::u16string lower(text);
  for (auto& c : lower)
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  const double asc = GetAscent();
  const double top = y;
  // The link box runs from y to a bottom that is y minus FontSize times scale_ when
  // TextFromBaseLine is set, and otherwise y plus the ascent times scale_.
  const double bottom = TextFromBaseLine ? y - FontSize() * scale_ : y + asc * scale_;
  for (std::u16string_view prefix : {u"http://", u"ftp://", u"mailto:"}) {
    size_t from = 0;
    while (from < lower.size()) {
      const size_t at = lower.find(prefix, from);
      if (at == std::u16string::npos) break;
      // A prefix counts only at the start or after a space; one glued to a preceding character is
      // skipped, and the search resumes just past it.
      if (at != 0 && lower[at - 1] != u' ') {
        from = at + prefix.size();
        continue;
      }
      size_t end = lower.find(u' ', at);
      if (end == std::u16string::npos) end = lower.size();
      const std::u16string_view link = text.substr(at, end - at);
      // The left edge is x plus the width of the text before the link; the corners are rounded
      // with nearbyint before AddLink.
      const double left = x + WideTextWidth(text.substr(0, at));
      const double right = left + WideTextWidth(link);
      AddLink(std::nearbyint(left), std::nearbyint(top), std::nearbyint(right),
              std::nearbyint(bottom), Utf16ToUtf8(link));
      from = end;
    }
  }
}

int TPDFPage::AddPageForm(TPDFForm& form) {
  // Forms are matched by address, so adding the same form again returns its first index: adding A,
  // B, A gives 0, 1, 0.
  for (size_t n = 0; n < pageForms_.size(); ++n)
    if (pageForms_[n] == &form) return int(n);
  pageForms_.push_back(&form);
  return int(pageForms_.size()) - 1;
}

std::unique_ptr<TPDFForm> TPDFPage::NewPlayedForm() {
  // The form shares the page's fonts and images and copies its geometry.
  auto form = std::make_unique<TPDFForm>(engine_, fonts_, images_);
  form->CopyGeometry(*this);
  form->BBoxMargin = 14400;  // 200 inches: whatever a picture reaches on any page
  return form;
}

void TPDFPage::AttachPlayedForm(std::unique_ptr<TPDFForm> form) {
  // Text is ended first so that the Do operator is not written inside a text object.
  EndText();
  // The name uses the count before the form is stored, so the first form is /IF0, matching the
  // /IF<n> names Save writes from playedForms_.
  AppendLine("q /IF" + IStr(int64_t(playedForms_.size())) + " Do Q");
  playedForms_.push_back(std::move(form));
}

bool TPDFPage::AttachPlayedForm(std::unique_ptr<TPDFForm> form, double x, double y, double xScale,
                                double yScale, double ratio) {
  // A null or empty form is freed here with its unique_ptr, and false is returned.
  if (!form || form->Width() == 0 || form->Height() == 0) return false;
  // The form's top goes y below the page's top, both heights in the points their own
  // coordinates count from (not rounded through user units: an A4 page of 1123 pixels is 842
  // points, and a round trip would move the whole drawing half a point up). Reading the heights
  // leaves the page's size open: playing a metafile does not mark it as drawn on.
  const double a = SafeDiv(xScale, ratio, xScale), d = SafeDiv(yScale, ratio, yScale);
  // The matrix scales without rotation or skew: a and d are the scale factors after SafeDiv with
  // ratio.
  form->Matrix[0] = a;
  form->Matrix[1] = form->Matrix[2] = 0;
  form->Matrix[3] = d;
  form->Matrix[4] = SafeDiv(x, scale_);
  // f places the form's top at the page's top less the y offset: an 842-point page with a
  // 400-point form, d of 1 and no y offset gives f = 442.
  form->Matrix[5] = double(height_) - double(form->Height()) * d - SafeDiv(y, scale_);
  AttachPlayedForm(std::move(form));
  return true;
}

void TPDFPage::Save() {
  // A page already written, for example through SavePage, is skipped when the collection saves all
  // its pages.
  if (saved_) return;
  CloseContent();
  TPDFEngine& e = *engine_;
  // Played forms and annotations are written before the page's own objects, so they are in the
  // file when the resources and /Annots refer to them.
  for (auto& form : playedForms_) form->Save();
  for (auto& annotation : annotations_) annotation->Save();
  SavePatterns();

  // The resources and the content take fresh object numbers from the engine; the page object uses
  // its own ID and is written last.
  const int resources = e.GetNextID();
  e.StartObj(resources);
  e.SaveToStream(ProcSet(*this));
  SaveFontEntries(e, *this);
  // The /XObject dictionary appears when any image, page form or played form is used, with the
  // names /Img<n>, /Frm<n> and /IF<n>.
  if (!ImagesUsed().empty() || !pageForms_.empty() || !playedForms_.empty()) {
    e.SaveToStream("/XObject <<");
    SaveImageEntries(e, *this, images_);
    for (size_t n = 0; n < pageForms_.size(); ++n)
      e.SaveToStream("/Frm" + IStr(int64_t(n)) + " " + RefStr(pageForms_[n]->GetID()));
    for (size_t n = 0; n < playedForms_.size(); ++n)
      e.SaveToStream("/IF" + IStr(int64_t(n)) + " " + RefStr(playedForms_[n]->GetID()));
    e.SaveToStream(">>");
  }
  SavePatternEntries(e, *this);
  e.CloseObj();

  const int content = e.GetNextID();
  e.StartObj(content);
  e.SaveStreamData(content, ContentText(), e.Compression == ctFlate);

  e.StartObj(GetID());
  e.SaveToStream("/Type /Page");
  // A page must belong to a collection to be saved, because its parent is that collection's
  // object.
  e.SaveToStream("/Parent " + RefStr(pages_->GetID()));
  e.SaveToStream("/MediaBox [0 0 " + IStr(width_) + " " + IStr(height_) + "]");
  // The thumbnail is written only when its index names an existing document image; -1 or an
  // out-of-range index writes none.
  if (Thumbnail >= 0 && images_ && Thumbnail < images_->GetCount())
    e.SaveToStream("/Thumb " + RefStr(images_->Image(Thumbnail).GetID()));
  if (rotation_ > 0) e.SaveToStream("/Rotate " + IStr(rotation_ * 90));
  e.SaveToStream("/Resources " + RefStr(resources));
  e.SaveToStream("/Contents [" + RefStr(content) + "]");
  if (!annotations_.empty()) {
    std::string annots = "/Annots [";
    for (auto& annotation : annotations_) annots += RefStr(annotation->GetID()) + " ";
    e.SaveToStream(annots + "]");
  }
  e.CloseObj();
  saved_ = true;
  // The written page keeps only its number; drop what it no longer needs.
  playedForms_.clear();
  pageForms_.clear();
  annotations_.clear();
  ClearContent();
}

TPDFPages::TPDFPages(TPDFEngine* engine, TPDFCanvasFonts* fonts, TPDFImages* images,
                     TPDFActions* actions)
    : TPDFManager(engine), fonts_(fonts), images_(images), actions_(actions) {}

TPDFPages::~TPDFPages() = default;

// After clearing there is no current page, the index is -1, and a set PageCanvasUsed is forgotten.
void TPDFPages::Clear() {
  pages_.clear();
  current_ = nullptr;
  currentIndex_ = -1;
  PageCanvasUsed = false;
}

TPDFPage& TPDFPages::AddPage() {
  // The previous page is closed first, converting its metafile if PageCanvasUsed is set, before
  // the new page becomes current.
  if (!pages_.empty()) ClosePage();
  pages_.push_back(std::make_unique<TPDFPage>(engine_, fonts_, this));
  current_ = pages_.back().get();
  currentIndex_ = int(pages_.size()) - 1;
  // A brand-new page has no page metafile yet, so this cannot hit "already created"; it also
  // resets PageCanvasUsed.
  CreatePageCanvas();
  return *current_;
}

void TPDFPages::ClosePage() {
  // With no current page, only the flag is reset.
  if (current_) current_->ClosePage(PageCanvasUsed);
  PageCanvasUsed = false;
}

TPDFPage& TPDFPages::GetPage(int index) {
  if (index < 0 || size_t(index) >= pages_.size()) throw Exception("Out of range");
  return *pages_[size_t(index)];
}

void TPDFPages::SavePage(int index) {
  GetPage(index).Save();
}

void TPDFPages::Save() {
  // Pages already written are skipped by their saved flag; /Kids lists every page in insertion
  // order, and /Count is their number.
  for (auto& page : pages_) page->Save();
  TPDFEngine& e = *engine_;
  e.StartObj(GetID());
  e.SaveToStream("/Type /Pages");
  e.SaveToStream("/Kids [");
  for (auto& page : pages_) e.SaveToStream(RefStr(page->GetID()) + " ");
  e.SaveToStream("]");
  e.SaveToStream("/Count " + IStr(int64_t(pages_.size())));
  e.CloseObj();
}
