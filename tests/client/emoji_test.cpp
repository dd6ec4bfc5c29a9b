// A printout whose title holds colour emoji, on a machine whose fonts include a colour-emoji face
// (Noto Color Emoji: bitmaps in CBDT tables, no outlines). The fonts are a fontconfig of the
// test's own (Liberation, DejaVu and the emoji face), which the font service reads once per
// process, so the printout is made in a child run of this program with that configuration: its
// preview page drawn as the preview window draws it, and the saved PDF of it. The emoji face is
// the only one with the memo emoji, so a fallback that takes it hands the painters its bitmaps.
#include <QImage>
#include <cstdlib>
#include <fstream>

#include "../exreport/ExerciseReportFixture.h"
#include "PageCells.h"
#include "PdfExport.h"
#include "QRPrinter.h"

namespace {

const char kTitle[] = "Τεστ Ελληνικά 📝 Ωμέγα ✓";
const char kEmojiFont[] = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// The child's part: only run when the parent starts it with the test's fonts.
class ColourEmoji : public ExerciseReport {};

TEST_F(ColourEmoji, DISABLED_TitlePrintsOnThePreviewAndInThePdf) {
  strings->SetLanguage(1);
  std::unique_ptr<TfQRExercise> report = Make(Pick({1}), 0);
  report->Title = kTitle;
  report->Prepare();
  TQRPrinter& printer = report->ReportBody.QRPrinter();
  ASSERT_GT(printer.PageCount(), 0);
  const QImage preview = PreviewPage(TEmfFile(printer.PageBytes(1)));

  const fs::path dir = g_bank->dir / "emoji";
  fs::create_directories(dir);
  const std::string pdf = (dir / "title.pdf").string();
  {
    TPDFDocument document;
    document.SetFileName(pdf);
    ExportReportToPdf(document, &printer);
  }
  // The letters around the emoji read back; the emoji face is not among the PDF's fonts.
  const std::string text = RunToolStdout("pdftotext -f 1 -l 1 " + Quote(pdf) + " -").out;
  EXPECT_NE(text.find("Τεστ Ελληνικά"), std::string::npos) << text;
  EXPECT_NE(text.find("Ωμέγα ✓"), std::string::npos) << text;
  const TToolResult fonts = RunTool("pdffonts " + Quote(pdf));
  ASSERT_EQ(fonts.status, 0) << fonts.out;
  EXPECT_EQ(fonts.out.find("Emoji"), std::string::npos) << fonts.out;

  // The page alike on the preview and in the PDF.
  ASSERT_EQ(RunTool("pdftoppm -r 96 -png -f 1 -l 1 -singlefile " + Quote(pdf) + " " +
                    Quote((dir / "title").string()))
                .status,
            0);
  const QImage saved = QImage(QString::fromStdString((dir / "title.png").string()))
                           .convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(saved.isNull());
  const TCellDiff cells = CompareCells(preview, saved), ink = CompareInk(preview, saved);
  EXPECT_LE(cells.worst, kTolerance) << "at " << cells.x << "," << cells.y;
  EXPECT_LE(ink.worst, kInkTolerance) << "at " << ink.x << "," << ink.y;
}

}  // namespace

// The parent: the child run with the fonts above must finish with its test passed, not abort.
TEST(ColourEmojiFont, NeverReachesThePainters) {
  if (!fs::exists(kEmojiFont)) GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
  if (!HaveTool("pdftoppm") || !HaveTool("pdffonts")) GTEST_SKIP() << "poppler is not installed";
  const fs::path dir = fs::path(testing::TempDir()) / ("emoji_fonts_" + std::to_string(getpid()));
  fs::create_directories(dir / "cache");
  const fs::path conf = dir / "fonts.conf";
  std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                         "<fontconfig>\n"
                         "  <dir>/usr/share/fonts/truetype/liberation2</dir>\n"
                         "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                         "  <dir>"
                      << fs::path(kEmojiFont).parent_path().string()
                      << "</dir>\n"
                         "  <cachedir>"
                      << (dir / "cache").string()
                      << "</cachedir>\n"
                         "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
                         "</fontconfig>\n";
  const TToolResult child =
      RunTool("FONTCONFIG_FILE=" + Quote(conf.string()) + " " +
              Quote(fs::read_symlink("/proc/self/exe").string()) +
              " --gtest_also_run_disabled_tests --gtest_filter=ColourEmoji.DISABLED_*");
  EXPECT_EQ(child.status, 0) << child.out;
  EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
  fs::remove_all(dir);
}
