// The page's own metafile canvas and the page forms, through a whole document: what a caller
// draws on the page metafile reaches the page (under or over the direct drawing by the
// CanvasOver option) only when the page canvas was used, the metafile follows the page's size,
// and a form of the document's collection drawn by the page is listed as /Frm<n>. Checked in
// qpdf's reading of the structure and in the renderings of poppler, mupdf and Ghostscript.
#include <gtest/gtest.h>

#include "CanvasFixture.h"
#include "EmfRecorder.h"
#include "PDFDocument.h"

using namespace pdftest;
using namespace canvastest;

namespace {

const TColor kRed = RGBColor(255, 0, 0);

// A red square on the page metafile, from (x, y) to (x + 80, y + 80) pixels of a 96 dpi device.
void DrawOnMetafile(TPDFPage& page, int x, int y) {
  ASSERT_NE(page.MetafileCanvas(), nullptr);
  page.MetafileCanvas()->FillRect({x, y, x + 80, y + 80}, TLogBrush{BS_SOLID, kRed});
}

// A blue square drawn on the page itself, in points (the document's resolution is 72).
void DrawDirect(TPDFPage& page) {
  page.SetColor(TPDFColor::RGB(0, 0, 1));
  page.Rectangle(60, 60, 150, 150);
  page.Fill();
}

enum TSeen { White, Red, Blue, Green, Other };
TSeen Seen(const TBitmap& b, int x, int y) {
  const TColor c = b.Pixel(x, y);
  const int r = ColorRed(c), g = ColorGreen(c), bl = ColorBlue(c);
  if (r > 200 && g > 200 && bl > 200) return White;
  if (r > 200 && g < 60 && bl < 60) return Red;
  if (r < 60 && g < 60 && bl > 200) return Blue;
  if (r < 60 && g > 100 && bl < 60) return Green;
  return Other;
}

}  // namespace

TEST(PDFPages, PageMetafileCanvasAndPageForms) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  TTempDir dir;
  const std::string file = dir.File("pagecanvas.pdf");
  TPDFDocument doc;
  doc.SetFileName(file);
  doc.BeginDoc();
  TPDFPages& pages = doc.Pages();

  // 1: the metafile's drawing goes over the direct drawing; a page form beside them.
  TPDFPage* page = &doc.CurrentPage();
  ASSERT_TRUE(page->HasPageMetafile());
  EXPECT_EQ(page->PageMetafileWidth(), 793);  // A4 at 96 pixels an inch
  EXPECT_EQ(page->PageMetafileHeight(), 1123);
  EXPECT_EQ(ErrorOf([&] { pages.CreatePageCanvas(); }), "Canvas for this page already created");
  DrawOnMetafile(*page, 40, 40);  // 30 to 90 points
  DrawDirect(*page);
  auto owned = std::make_unique<TPDFForm>(&doc.Engine(), pages.Fonts(), &doc.Images());
  TPDFForm& form = *owned;
  doc.Forms().Add(std::move(owned));
  form.CopyGeometry(*page);
  form.SetColor(TPDFColor::RGB(0, 0.6, 0));
  form.Rectangle(200, 200, 260, 260);
  form.Fill();
  const int n = page->AddPageForm(form);
  EXPECT_EQ(page->AddPageForm(form), n);  // one entry however often it is added
  page->AppendLine("q /Frm" + IStr(n) + " Do Q");
  pages.PageCanvasUsed = true;

  // 2: with CanvasOver the direct drawing lies over the metafile's.
  doc.NewPage();
  page = &doc.CurrentPage();
  EXPECT_FALSE(pages.PageCanvasUsed);
  DrawOnMetafile(*page, 40, 40);
  DrawDirect(*page);
  pages.PageCanvasUsed = true;
  doc.EMFOptions().CanvasOver = true;

  // 3: a smaller page: its metafile follows the size; a drawing in its far corner arrives.
  doc.NewPage();
  page = &doc.CurrentPage();
  page->SetWidth(300);
  page->SetHeight(400);
  EXPECT_EQ(page->PageMetafileWidth(), 400);
  EXPECT_EQ(page->PageMetafileHeight(), 533);
  DrawOnMetafile(*page, 300, 430);  // 225 to 285 points across, 322.5 to 382.5 down
  pages.PageCanvasUsed = true;

  // 4: a page metafile drawn on but not used stays out of the page.
  doc.NewPage();
  DrawOnMetafile(doc.CurrentPage(), 40, 40);
  doc.EndDoc();
  ExpectQpdfClean(file);

  // Every reader at hand shows the same.
  for (const char* reader : {"pdftoppm", "mutool", "gs"}) {
    if (!HaveTool(reader)) continue;
    SCOPED_TRACE(reader);
    const TBitmap p1 = Render(reader, file, 1, dir), p2 = Render(reader, file, 2, dir),
                  p3 = Render(reader, file, 3, dir), p4 = Render(reader, file, 4, dir);
    ASSERT_EQ(p1.Width(), 595);
    EXPECT_EQ(Seen(p1, 45, 45), Red);
    EXPECT_EQ(Seen(p1, 80, 80), Red);  // both drawn here: the metafile's on top
    EXPECT_EQ(Seen(p1, 140, 140), Blue);
    EXPECT_EQ(Seen(p1, 230, 230), Green);
    EXPECT_EQ(Seen(p2, 45, 45), Red);
    EXPECT_EQ(Seen(p2, 80, 80), Blue);  // the direct drawing on top
    EXPECT_EQ(Seen(p2, 140, 140), Blue);
    ASSERT_EQ(p3.Width(), 300);
    EXPECT_EQ(Seen(p3, 255, 350), Red);
    EXPECT_EQ(Seen(p3, 200, 350), White);
    EXPECT_EQ(Seen(p4, 45, 45), White);
  }

  TToolResult r =
      RunTool("qpdf --json --json-key=qpdf " + Quote(file) + " | /usr/bin/python3 -c " + Quote(R"(
import json, sys
d = json.load(sys.stdin)["qpdf"][1]
get = lambda r: d["obj:" + r]["value"]
root = get(d["trailer"]["value"]["/Root"])
kids = get(root["/Pages"])["/Kids"]
res = get(get(kids[0])["/Resources"])
xo = res["/XObject"]
form = d["obj:" + xo["/Frm0"]]["stream"]["dict"]
print(len(kids), sorted(xo), form["/Subtype"], form["/BBox"])
)"));
  EXPECT_EQ(r.out, "4 ['/Frm0'] /Form [0, 0, 595, 842]\n") << r.out;
}
