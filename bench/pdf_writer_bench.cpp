// The same 200-page document written by our PDF writer, by cairo's PDF surface and by libharu:
// about 50 lines of mixed Latin text per page in two embedded TrueType faces, and on every
// tenth page a JPEG picture and some vector drawing. Prints time and file size of each writer
// and the ratios of median times over interleaved rounds, all measured in this run.
#include <cstdio>
// jpeglib.h needs FILE declared first.
#include <cairo-pdf.h>
#include <cairo.h>
#include <hpdf.h>
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Encoding.h"
#include "Graphics.h"
#include "Interleaved.h"
#include "PDFDocument.h"
#include "PDFImages.h"
#include "PDFPages.h"
#include "Streams.h"

namespace {

// Page geometry is in points, with y measured downward from the top of the page. Our writer and
// cairo use y as is; libharu flips it with 842 - y.
constexpr int kPages = 200;
constexpr int kLines = 50;
constexpr double kTop = 40, kLeft = 40, kLineStep = 15, kFontSize = 10;
// Pixel size of the generated JPEG. Every writer draws it scaled into a 200x150 box.
constexpr int kImageW = 400, kImageH = 300;

// Deterministic lines of mixed Latin text in Windows-1252.
std::vector<std::string> MakeLines() {
  // The escapes are Windows-1252 bytes. Adjacent literals end an escape before a letter that would
  // otherwise be read as more hex digits: "stra\xDF" "e" keeps the e separate.
  static const char* const kWords[] = {"question",
                                       "r\xE9ponse",
                                       "Aufgabe",
                                       "M\xFCller",
                                       "stra\xDF"
                                       "e",
                                       "na\xEFve",
                                       "fa\xE7"
                                       "ade",
                                       "se\xF1or",
                                       "\xE9l\xE8ve",
                                       "exercise",
                                       "fraction",
                                       "\xFC"
                                       "ber",
                                       "geometry",
                                       "caf\xE9",
                                       "r\xF4le",
                                       "S\xE3o",
                                       "Paulo",
                                       "\x80"
                                       "12,50",
                                       "equation",
                                       "triangle",
                                       "co\xF6perate",
                                       "\xC5ngstr\xF6m",
                                       "pi\xF1"
                                       "ata",
                                       "(a+b)",
                                       "x\xB2",
                                       "\xBD",
                                       "answer",
                                       "marks",
                                       "grade"};
  const int n = int(std::size(kWords));
  std::vector<std::string> lines;
  unsigned seed = 12345;
  // kPages * kLines = 10000 lines in page order; the writers pick line l of page p at p*kLines +
  // l.
  for (int i = 0; i < kPages * kLines; ++i) {
    std::string line;
    // The word count, 9 to 13, comes from the seed left by the previous line. The first line
    // starts at 12345, and 12345 % 5 = 0, so it has 9 words.
    int words = 9 + int(seed % 5);
    for (int w = 0; w < words; ++w) {
      // Each word is chosen by bits 16 and up of the stepped seed, modulo the word count, so every
      // run and every writer gets identical text.
      seed = seed * 1103515245u + 12345u;
      if (w) line += ' ';
      line += kWords[(seed >> 16) % unsigned(n)];
    }
    lines.push_back(line);
  }
  return lines;
}

// A colour gradient encoded with libjpeg: every writer embeds these same bytes.
std::string MakeJpeg() {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = kImageW;
  c.image_height = kImageH;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  // Red rises left to right, green top to bottom, and blue wraps every 256 along x+y. At x=200,
  // y=150 the row holds 127, 127, 94.
  std::vector<unsigned char> row(kImageW * 3);
  while (c.next_scanline < c.image_height) {
    int y = int(c.next_scanline);
    for (int x = 0; x < kImageW; ++x) {
      row[size_t(x) * 3] = (unsigned char)(x * 255 / kImageW);
      row[size_t(x) * 3 + 1] = (unsigned char)(y * 255 / kImageH);
      row[size_t(x) * 3 + 2] = (unsigned char)((x + y) % 256);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), size);
  free(buf);
  return out;
}

struct TInput {
  // Windows-1252 lines serve our writer and libharu's WinAnsiEncoding fonts. utf8 holds the same
  // lines converted for cairo_show_text, which takes UTF-8.
  std::vector<std::string> lines;  // 1252
  std::vector<std::string> utf8;
  std::string jpeg;
  // Font file paths from fontconfig; only libharu uses them.
  std::string sansFile, serifFile;
};

// Even lines use the sans face and odd lines the serif face, so every line switches font.
const char* Face(int line) {
  return line % 2 ? "Liberation Serif" : "Liberation Sans";
}

void WriteOurs(const TInput& in, const std::string& path) {
  TPDFDocument doc;
  doc.SetFileName(path);
  doc.SetOnePass(true);
  doc.BeginDoc();
  TJPEGImage jpeg;
  jpeg.LoadFromBytes(in.jpeg);
  // The JPEG is added to the document once, on page 0, and its index is reused by every later
  // tenth page.
  int image = -1;
  for (int p = 0; p < kPages; ++p) {
    if (p) doc.NewPage();
    TPDFPage& page = doc.CurrentPage();
    for (int l = 0; l < kLines; ++l) {
      page.SetFont(Face(l), 0, kFontSize);
      page.TextOut(kLeft, kTop + l * kLineStep, 0, in.lines[size_t(p * kLines + l)]);
    }
    if (p % 10 == 0) {
      if (image < 0) image = doc.Images().AddImage(jpeg, ikJPEG);
      page.ShowImage(image, 300, 500, 200, 150, 0);
      page.SetColorStroke(TPDFColor::RGB(0.8, 0.1, 0.1));
      page.SetColor(TPDFColor::RGB(0.1, 0.3, 0.8));
      // 260 and 640 are 60+200 and 520+120, the far corner of the 200x120 box the other writers
      // give by width and height. Likewise the ellipse's 80..240 and 660..760 bound radii 80 and
      // 50 around (160,710).
      page.Rectangle(60, 520, 260, 640);
      page.FillAndStroke();
      page.Ellipse(80, 660, 240, 760);
      page.Stroke();
      page.MoveTo(40, 790);
      page.LineTo(550, 790);
      page.Stroke();
    }
  }
  doc.EndDoc();
}

void WriteCairo(const TInput& in, const std::string& path) {
  // 595x842 points, the A4 page size, matching the page size libharu sets.
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  // cairo draws pictures from pixels; the JPEG bytes ride along as mime data and are embedded
  // as they are.
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kImageW, kImageH);
  auto* jpegCopy = new std::string(in.jpeg);
  cairo_surface_set_mime_data(
      img, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(jpegCopy->data()),
      jpegCopy->size(), [](void* p) { delete static_cast<std::string*>(p); }, jpegCopy);
  for (int p = 0; p < kPages; ++p) {
    // The source is reset to black on every page, because the drawing on every tenth page leaves
    // it red.
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (int l = 0; l < kLines; ++l) {
      cairo_select_font_face(cr, Face(l), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, kFontSize);
      cairo_move_to(cr, kLeft, kTop + l * kLineStep);
      cairo_show_text(cr, in.utf8[size_t(p * kLines + l)].c_str());
    }
    if (p % 10 == 0) {
      cairo_save(cr);
      cairo_translate(cr, 300, 500);
      // The 400x300 image is scaled by 0.5 into 200x150 at (300,500). save and restore keep that
      // transform off the drawing that follows.
      cairo_scale(cr, 200.0 / kImageW, 150.0 / kImageH);
      cairo_set_source_surface(cr, img, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_rectangle(cr, 60, 520, 200, 120);
      cairo_set_source_rgb(cr, 0.1, 0.3, 0.8);
      // fill_preserve keeps the path, so the second colour strokes the same rectangle, as
      // FillAndStroke does in our writer.
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
      cairo_stroke(cr);
      cairo_save(cr);
      // A unit circle scaled 80 by 50 traces the ellipse. The restore happens before the stroke,
      // so the line width is not stretched by the scale.
      cairo_translate(cr, 160, 710);
      cairo_scale(cr, 80, 50);
      cairo_arc(cr, 0, 0, 1, 0, 2 * 3.141592653589793);
      cairo_restore(cr);
      cairo_stroke(cr);
      cairo_move_to(cr, 40, 790);
      cairo_line_to(cr, 550, 790);
      cairo_stroke(cr);
    }
    cairo_show_page(cr);
  }
  cairo_surface_destroy(img);
  cairo_destroy(cr);
  // finish writes the file out; its status is checked only after that.
  cairo_surface_finish(surface);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cairo failed");
  cairo_surface_destroy(surface);
}

void WriteHaru(const TInput& in, const std::string& path) {
  HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
  if (!pdf) throw std::runtime_error("libharu: HPDF_New failed");
  // Compression is set for all streams so file sizes are compared with compressed content on every
  // side.
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  // HPDF_TRUE embeds the TrueType file. The returned name is then used to open the font with
  // WinAnsiEncoding, which takes the 1252 lines byte for byte.
  const char* sansName = HPDF_LoadTTFontFromFile(pdf, in.sansFile.c_str(), HPDF_TRUE);
  const char* serifName = HPDF_LoadTTFontFromFile(pdf, in.serifFile.c_str(), HPDF_TRUE);
  HPDF_Font sans = HPDF_GetFont(pdf, sansName, "WinAnsiEncoding");
  HPDF_Font serif = HPDF_GetFont(pdf, serifName, "WinAnsiEncoding");
  HPDF_Image image = nullptr;
  for (int p = 0; p < kPages; ++p) {
    HPDF_Page page = HPDF_AddPage(pdf);
    HPDF_Page_SetWidth(page, 595);
    HPDF_Page_SetHeight(page, 842);
    for (int l = 0; l < kLines; ++l) {
      HPDF_Page_BeginText(page);
      HPDF_Page_SetFontAndSize(page, l % 2 ? serif : sans, kFontSize);
      HPDF_Page_TextOut(page, kLeft, 842 - (kTop + l * kLineStep),
                        in.lines[size_t(p * kLines + l)].c_str());
      HPDF_Page_EndText(page);
    }
    if (p % 10 == 0) {
      if (!image)
        image = HPDF_LoadJpegImageFromMem(pdf, reinterpret_cast<const HPDF_BYTE*>(in.jpeg.data()),
                                          HPDF_UINT(in.jpeg.size()));
      // The y argument is the image's bottom edge: its top is at 500 from the page top, so its
      // bottom is at 650, giving 842 - 650 = 192.
      HPDF_Page_DrawImage(page, image, 300, 842 - 650, 200, 150);
      HPDF_Page_SetRGBFill(page, 0.1f, 0.3f, 0.8f);
      HPDF_Page_SetRGBStroke(page, 0.8f, 0.1f, 0.1f);
      // The bottom-left corner is 842 - 640 = 202, and the height of 120 reaches 322 = 842 - 520,
      // the same box as the other writers draw.
      HPDF_Page_Rectangle(page, 60, 842 - 640, 200, 120);
      HPDF_Page_FillStroke(page);
      HPDF_Page_Ellipse(page, 160, 842 - 710, 80, 50);
      HPDF_Page_Stroke(page);
      HPDF_Page_MoveTo(page, 40, 842 - 790);
      HPDF_Page_LineTo(page, 550, 842 - 790);
      HPDF_Page_Stroke(page);
    }
  }
  HPDF_STATUS st = HPDF_SaveToFile(pdf, path.c_str());
  // The document is freed before the status is checked, so a failed save still releases it.
  HPDF_Free(pdf);
  if (st != HPDF_OK) throw std::runtime_error("libharu: save failed");
}

// The file fontconfig gives for a face (libharu loads fonts by file).
std::string FontFile(const std::string& face) {
  // The format %{file} makes fc-match print only the path, with no trailing newline, so the output
  // is used as is. Empty output raises.
  std::string cmd = "fc-match -f '%{file}' '" + face + "'";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  if (out.empty()) throw std::runtime_error("no font file for " + face);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // argv[1] gives the round count, at least 1 (a non-number gives 0, which becomes 1), with 15 by
  // default. argv[2] gives the output directory.
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::string dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
  TInput in;
  in.lines = MakeLines();
  for (auto& l : in.lines) in.utf8.push_back(Win1252ToUtf8(l));
  in.jpeg = MakeJpeg();
  in.sansFile = FontFile("Liberation Sans");
  in.serifFile = FontFile("Liberation Serif");

  // A third argument names one writer to run alone (for profiling).
  std::string only = argc > 3 ? argv[3] : "";
  std::vector<TWorkload> loads = {
      {"zephlin", [&] { WriteOurs(in, dir + "/bench-zephlin.pdf"); }},
      {"cairo", [&] { WriteCairo(in, dir + "/bench-cairo.pdf"); }},
      {"libharu", [&] { WriteHaru(in, dir + "/bench-libharu.pdf"); }},
  };
  if (!only.empty()) {
    // Only the workload whose name matches exactly is kept; an unknown name exits with status 2.
    std::erase_if(loads, [&](const TWorkload& w) { return w.name != only; });
    if (loads.empty()) return 2;
  }
  std::vector<TTiming> t = RunInterleaved(loads, rounds);
  std::printf("%d pages, %d lines each, %d interleaved rounds; files in %s\n", kPages, kLines,
              rounds, dir.c_str());
  PrintTimings(t);
  for (auto& w : loads) {
    // Sizes are read after timing, from the files that the final round wrote.
    auto size = std::filesystem::file_size(dir + "/bench-" + w.name + ".pdf");
    std::printf("%-10s %12lld bytes\n", w.name.c_str(), (long long)size);
  }
  // The first remaining writer is set against each of the others; with one writer left, no ratio
  // is printed.
  for (size_t i = 1; i < t.size(); ++i) PrintRatio(t[0], t[i]);
  return 0;
}
