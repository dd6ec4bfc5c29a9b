#pragma once
// Pages, form XObjects and the collections that write them. A page is a canvas with a size, a
// rotation, annotations and the forms that played metafiles became; the page collection makes
// pages, closes them and writes the page tree.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PDFAnnotations.h"
#include "PDFCanvas.h"
#include "PDFTypes.h"

class TPDFPages;
class TMetafile;
class TCanvas;
class TEmfRecorder;

// A canvas written as a form XObject. Metafiles played onto a page become forms.
class TPDFForm : public TPDFCanvas {
 public:
  TPDFForm(TPDFEngine* engine, TPDFCanvasFonts* fonts, TPDFImages* images);
  // Takes over size, resolution and scale of the canvas it will be drawn on.
  void CopyGeometry(const TPDFCanvas& from);
  void Save() override;
  // The form matrix a b c d e f.
  double Matrix[6] = {1, 0, 0, 1, 0, 0};
  // Points the bounding box reaches past the form's size on every side: a played metafile
  // may draw outside the bounds its header claims, and the preview shows that drawing.
  int BBoxMargin = 0;
};

// Paper sizes by index, height and width in points.
struct TPDFPaperSize {
  int Height;
  int Width;
};
inline constexpr TPDFPaperSize kPDFPaperSizes[] = {
    {792, 612},  {842, 595}, {1190, 842}, {1008, 612}, {728, 516},  {649, 459}, {792, 595},
    {1031, 728}, {595, 419}, {936, 612},  {756, 522},  {1031, 728}, {708, 499}, {459, 323},
    {623, 312},  {540, 279}, {639, 279},  {684, 297},  {747, 324}};

class TPDFPage : public TPDFCanvas {
 public:
  TPDFPage(TPDFEngine* engine, TPDFCanvasFonts* fonts, TPDFPages* pages);
  ~TPDFPage() override;

  // As for any canvas; then a page metafile follows the new size (unless PageMetafileUsed),
  // its drawing so far dropped with the canvas on it.
  void SetHeight(int value) override;
  void SetWidth(int value) override;

  // Paper by index of kPDFPaperSizes; "Out of range" for other indexes, "Page in progress"
  // once something was drawn.
  void SetPageSize(int index);
  // 0 none, 1 = 90, 2 = 180, 3 = 270 degrees.
  void SetRotation(int rotation);
  int Rotation() const { return rotation_; }
  // Index of a document image shown as the page's thumbnail; -1 none.
  int Thumbnail = -1;

  // A link over a rectangle in user units to a URL.
  void AddLink(double x1, double y1, double x2, double y2, const std::string& url);
  void AddAnnotation(std::unique_ptr<TPDFAnnotation> annotation);
  const std::vector<std::unique_ptr<TPDFAnnotation>>& Annotations() const { return annotations_; }

  // Metafile playback goes through a form: NewPlayedForm gives one with this page's size and
  // resolution for the converter to draw on; AttachPlayedForm keeps it and draws it on the
  // page as /IF<n>. Neither marks the page as in progress.
  std::unique_ptr<TPDFForm> NewPlayedForm();
  void AttachPlayedForm(std::unique_ptr<TPDFForm> form);
  // As above, placing the form as a metafile drawn at (x, y) user units with the given scale
  // factors, after it was shrunk by ratio to fit the reference screen: the form's matrix then
  // maps its content there. A form with no width or height is dropped; returns whether it was
  // attached.
  bool AttachPlayedForm(std::unique_ptr<TPDFForm> form, double x, double y, double xScale,
                        double yScale, double ratio = 1);
  int PlayedFormCount() const { return int(playedForms_.size()); }

  // Forms of the document's collection that this page draws itself, named /Frm<n> in its
  // resources; returns n. The page does not own them.
  int AddPageForm(TPDFForm& form);
  int PageFormCount() const { return int(pageForms_.size()); }

  // The page's own metafile, for callers that draw on the page as on a device: it exists from
  // CreatePageCanvas (every new page gets one) until the page is closed; converted into the
  // page content when the page is closed with the page canvas used. Null when there is none.
  TCanvas* MetafileCanvas() const;
  bool HasPageMetafile() const { return metafile_.present; }
  // Size of the page metafile in pixels of the reference device.
  int PageMetafileWidth() const { return metafile_.width; }
  int PageMetafileHeight() const { return metafile_.height; }
  // Set by a caller that sized the page metafile itself: size changes leave it alone.
  bool PageMetafileUsed = false;

  // Converts an enhanced metafile into a form drawn on the page with its top-left corner at
  // (x, y) user units, scaled by the factors. A metafile with an empty size draws nothing.
  // Leaves the page's size open, as a form does not draw on the page canvas.
  void PlayMetaFile(const TMetafile& metafile, double x, double y, double xScale, double yScale);
  void PlayMetaFile(const TMetafile& metafile) { PlayMetaFile(metafile, 0, 0, 1, 1); }

  // Ends the drawing of the page and drops its page metafile; with convert, the metafile's
  // drawing first joins the content (over it, or under it with the EMF option CanvasOver).
  // The content stays until Save.
  void ClosePage(bool convert = false);
  // Writes the played forms, the annotations, the resources, the content and the page.
  void Save() override;
  bool Saved() const { return saved_; }

 protected:
  void TextShown(double x, double y, std::u16string_view text) override;
  bool TextShownWanted() const override;

 private:
  std::vector<std::unique_ptr<TPDFAnnotation>> annotations_;
  friend class TPDFPages;
  // Makes the page metafile at the page's size; "Canvas for this page already created".
  void CreatePageMetafile();
  // Sizes the page metafile to the page (unless PageMetafileUsed), with a new canvas on it.
  void FollowPageSize();
  void NewMetafileCanvas();
  void ConvertPageMetafile(const std::string& emf);

  std::vector<std::unique_ptr<TPDFForm>> playedForms_;
  std::vector<TPDFForm*> pageForms_;
  struct TPageMetafile {
    bool present = false;
    int width = 0, height = 0;  // pixels of the reference device
  } metafile_;
  std::unique_ptr<TEmfRecorder> metafileCanvas_;
  TPDFPages* pages_;
  int rotation_ = 0;
  bool saved_ = false;
};

class TPDFPages : public TPDFManager {
 public:
  TPDFPages(TPDFEngine* engine, TPDFCanvasFonts* fonts, TPDFImages* images = nullptr,
            TPDFActions* actions = nullptr);
  ~TPDFPages() override;

  void SetImages(TPDFImages* images) { images_ = images; }
  void SetActions(TPDFActions* actions) { actions_ = actions; }
  TPDFImages* Images() const { return images_; }
  TPDFActions* Actions() const { return actions_; }
  TPDFCanvasFonts* Fonts() const { return fonts_; }

  void Clear() override;
  int GetCount() override { return int(pages_.size()); }
  // Writes every page not yet written, then the page tree.
  void Save() override;

  // Closes the current page and starts a new one, which becomes current, with its page
  // metafile.
  TPDFPage& AddPage();
  // Closes the current page, converting its page metafile when PageCanvasUsed is set.
  void ClosePage();
  // Gives the current page its page metafile and the canvas on it; "Canvas for this page
  // already created" when it has one.
  void CreatePageCanvas();
  TPDFPage& GetPage(int index);
  TPDFPage* CurrentPage() const { return current_; }
  int CurrentIndex() const { return currentIndex_; }
  // Writes page i now (OnePass); a page is written once.
  void SavePage(int index);

  bool AutoCreateURL = false;
  // Set by a caller that drew on the current page's metafile canvas.
  bool PageCanvasUsed = false;
  TPDFEMFParseOptions& EMFOptions() { return emfOptions_; }

 private:
  TPDFCanvasFonts* fonts_;
  TPDFImages* images_;
  TPDFActions* actions_;
  TPDFPage* current_ = nullptr;
  int currentIndex_ = -1;
  TPDFEMFParseOptions emfOptions_;
  std::vector<std::unique_ptr<TPDFPage>> pages_;
};

// Free-standing forms and graphics states of the document. Nothing in this program adds to
// them; they write what they hold.
class TPDFForms : public TPDFManager {
 public:
  using TPDFManager::TPDFManager;
  void Clear() override { items_.clear(); }
  int GetCount() override { return int(items_.size()); }
  void Save() override;
  void Add(std::unique_ptr<TPDFForm> form) { items_.push_back(std::move(form)); }

 private:
  std::vector<std::unique_ptr<TPDFForm>> items_;
};

class TPDFGStates : public TPDFManager {
 public:
  using TPDFManager::TPDFManager;
  void Clear() override { items_.clear(); }
  int GetCount() override { return int(items_.size()); }
  void Save() override;
  void Add(std::unique_ptr<TPDFObject> state) { items_.push_back(std::move(state)); }

 private:
  std::vector<std::unique_ptr<TPDFObject>> items_;
};
