// The document component end to end: its states and errors, one-pass and buffered output,
// information and catalog entries, encryption, outlines and names over real pages, and the
// clean-up after a failure. Every file it makes goes through qpdf --check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CanvasFixture.h"
#include "PDFDocument.h"
#include "PDFImages.h"
#include "PDFNames.h"
#include "PDFOutline.h"
#include "PDFPages.h"
#include "PdfTools.h"

using namespace pdftest;

namespace {

// Draws something on the current page so that its content is not empty.
void DrawBox(TPDFDocument& doc, int n) {
  TPDFPage& page = doc.CurrentPage();
  page.Rectangle(72 + n, 72, 200 + n, 150);
  page.Stroke();
}

std::string PdfInfo(const std::string& path, const std::string& extra = "") {
  TToolResult r = RunTool("pdfinfo " + extra + " " + Quote(path));
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

// An object that fails when written, to break EndDoc half-way.
class TFailingObject : public TPDFObject {
 public:
  using TPDFObject::TPDFObject;
  void Save() override { throw Exception("disk on fire"); }
};

// A stream that refuses every write.
class TFullStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
};

}  // namespace

TEST(PDFDocument, StateErrors) {
  TTempDir dir;
  TPDFDocument doc;
  doc.AutoLaunch = true;
  int launched = 0;
  doc.Launcher = [&](const std::string&) { ++launched; };
  EXPECT_EQ(ErrorOf([&] { doc.NewPage(); }), "Generation PDF file not activated");
  EXPECT_EQ(ErrorOf([&] { doc.CurrentPage(); }), "Generation PDF file not activated");
  doc.EndDoc();  // idle: writes nothing, launches nothing
  EXPECT_EQ(launched, 0);
  doc.SetFileName(dir.File("state.pdf"));
  doc.BeginDoc();
  EXPECT_TRUE(doc.Printing());
  EXPECT_EQ(ErrorOf([&] { doc.BeginDoc(); }), "Generation PDF file in progress");
  EXPECT_EQ(ErrorOf([&] { doc.SetFileName("x.pdf"); }), "Generation PDF file in progress");
  EXPECT_EQ(ErrorOf([&] { doc.SetOnePass(true); }), "Generation PDF file in progress");
  EXPECT_EQ(ErrorOf([&] { doc.SetSecurity({}); }), "Generation PDF file in progress");
  EXPECT_EQ(doc.FileName(), dir.File("state.pdf"));
  // A resolution of zero would divide every coordinate by zero.
  EXPECT_EQ(ErrorOf([&] { doc.SetResolution(0); }), "Resolution must be positive");
  // Compression and resolution may change while printing.
  doc.SetCompression(ctNone);
  doc.SetResolution(96);
  DrawBox(doc, 0);
  doc.EndDoc();
  EXPECT_FALSE(doc.Printing());
  EXPECT_EQ(launched, 1);
  ExpectQpdfClean(dir.File("state.pdf"));
  EXPECT_EQ(ReadFileBytes(dir.File("state.pdf")).find("/FlateDecode"), std::string::npos);
}

// Pages, one-pass or at the end, and the information dictionary as pdfinfo reads it. The same
// component makes every file, so each must start from a clean state.
TEST(PDFDocument, PagesAndInfoInBothModes) {
  if (!HaveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo is not installed";
  TTempDir dir;
  TPDFDocument doc;
  TPDFDocInfo info;
  info.Title = "Grade 7 (Maths)";
  info.Author = "A. Teacher";
  info.Subject = "Fractions \x80 caf\xE9 \x93q\x94";
  info.Keywords = "test, pdf";
  info.Creator = "Zephlin tests";
  info.Producer = "ignored";
  doc.SetDocumentInfo(info);
  EXPECT_EQ(doc.DocumentInfo().Producer, "zrPDFLib 4.x (Zephlin Print)");
  struct Case {
    const char* name;
    bool onePass;
    int pages;
  } cases[] = {{"onepass-1", true, 1},
               {"onepass-5", true, 5},
               {"buffered-3", false, 3},
               {"buffered-1", false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.File(std::string(c.name) + ".pdf");
    doc.SetFileName(path);
    doc.SetOnePass(c.onePass);
    doc.BeginDoc();
    for (int i = 0; i < c.pages; ++i) {
      if (i) doc.NewPage();
      DrawBox(doc, i);
    }
    doc.EndDoc();
    ExpectQpdfClean(path);
    std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes.substr(0, 10), "%PDF-1.4\r\n");
    EXPECT_NE(bytes.find("\r\n1 0 obj"), std::string::npos) << "numbering restarts at 1";
    std::string out = PdfInfo(path);
    EXPECT_NE(out.find("Pages:           " + std::to_string(c.pages) + "\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Title:           Grade 7 (Maths)"), std::string::npos) << out;
    EXPECT_NE(out.find("Author:          A. Teacher"), std::string::npos) << out;
    // Non-ASCII 1252 text arrives as the same characters.
    EXPECT_NE(
        out.find("Subject:         Fractions \xE2\x82\xAC caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("Keywords:        test, pdf"), std::string::npos) << out;
    EXPECT_NE(out.find("Creator:         Zephlin tests"), std::string::npos) << out;
    EXPECT_NE(out.find("Producer:        zrPDFLib 4.x (Zephlin Print)"), std::string::npos) << out;
    EXPECT_NE(out.find("Page size:       595 x 842 pts (A4)"), std::string::npos) << out;
  }
}

// The creation date is the component's, in local time with its offset from UTC, so readers
// know the moment it was made: pdfinfo reads the same ISO time back.
TEST(PDFDocument, CreationDateCarriesTheUtcOffset) {
  if (!HaveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo is not installed";
  TTempDir dir;
  const char* oldTz = getenv("TZ");
  const std::string savedTz = oldTz ? oldTz : "";
  struct Case {
    const char* tz;  // POSIX zone strings need no zone database
    const char* raw;
    const char* iso;
  } cases[] = {{"XST-5:30", "(D:20210304050607+05'30')", "2021-03-04T05:06:07+05:30"},
               {"NST3:30", "(D:20210304050607-03'30')", "2021-03-04T05:06:07-03:30"},
               {"UTC0", "(D:20210304050607+00'00')", "2021-03-04T05:06:07Z"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    tzset();
    std::tm tm{};
    tm.tm_year = 2021 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 4;
    tm.tm_hour = 5;
    tm.tm_min = 6;
    tm.tm_sec = 7;
    tm.tm_isdst = -1;
    TPDFDocument doc;
    TPDFDocInfo info = doc.DocumentInfo();
    info.CreationDate = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    doc.SetDocumentInfo(info);
    const std::string path = dir.File("date.pdf");
    doc.SetFileName(path);
    doc.BeginDoc();
    doc.EndDoc();
    EXPECT_NE(ReadFileBytes(path).find(std::string("/CreationDate ") + c.raw), std::string::npos);
    ExpectQpdfClean(path);
    const std::string out = PdfInfo(path, "-isodates");
    EXPECT_NE(out.find(std::string("CreationDate:    ") + c.iso + "\n"), std::string::npos) << out;
  }
  if (oldTz)
    setenv("TZ", savedTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(PDFDocument, OutputStreamModeTouchesNoFile) {
  TTempDir dir;
  std::string path = dir.File("keep.pdf");
  WriteFileBytes(path, "old");
  TPDFDocument doc;
  TMemoryStream sink;
  doc.OutputStream = &sink;
  doc.AutoLaunch = true;
  int launched = 0;
  doc.Launcher = [&](const std::string&) { ++launched; };
  doc.SetFileName(path);
  doc.Abort();
  EXPECT_EQ(ReadFileBytes(path), "old");
  doc.BeginDoc();
  DrawBox(doc, 0);
  doc.EndDoc();
  EXPECT_EQ(ReadFileBytes(path), "old");
  EXPECT_EQ(launched, 0);
  ASSERT_GT(sink.Size(), 0);
  EXPECT_EQ(sink.Data().substr(0, 8), "%PDF-1.4");
  std::string copy = dir.File("copy.pdf");
  WriteFileBytes(copy, sink.Data());
  ExpectQpdfClean(copy);
}

// Abort removes the partial file of the document in progress and nothing else: not a file
// that was there before, not a finished export, not a pipe or another file that took the name.
TEST(PDFDocument, AbortDeletesOnlyThePartialFileItCreated) {
  TTempDir dir;
  std::string path = dir.File("aborted.pdf");
  TPDFDocument doc;
  doc.SetFileName(path);
  WriteFileBytes(path, "an old export");
  doc.Abort();  // nothing in progress: the old file stays
  EXPECT_EQ(ReadFileBytes(path), "an old export");
  EXPECT_TRUE(doc.Aborted());
  doc.BeginDoc();
  EXPECT_FALSE(doc.Aborted());
  DrawBox(doc, 0);
  EXPECT_TRUE(FileExists(path));
  doc.Abort();
  EXPECT_FALSE(FileExists(path));
  EXPECT_FALSE(doc.Printing());

  // A finished file is the user's: a later Abort keeps it.
  doc.BeginDoc();
  doc.EndDoc();
  doc.Abort();
  ExpectQpdfClean(path);

  // Another file renamed over the partial one while the document runs stays too.
  doc.BeginDoc();
  WriteFileBytes(dir.File("other"), "someone else's");
  ASSERT_EQ(std::rename(dir.File("other").c_str(), path.c_str()), 0);
  doc.Abort();
  EXPECT_EQ(ReadFileBytes(path), "someone else's");

  // A name that is a pipe is never removed.
  std::string fifo = dir.File("pipe.pdf");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  TPDFDocument other;
  other.SetFileName(fifo);
  other.Abort();
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(PDFDocument, FailureWhileEndingAbortsAndPassesTheErrorOn) {
  TTempDir dir;
  std::string path = dir.File("broken.pdf");
  TPDFDocument doc;
  doc.SetFileName(path);
  doc.BeginDoc();
  DrawBox(doc, 0);
  doc.AcroForms().AddObject(std::make_unique<TFailingObject>(&doc.Engine()));
  EXPECT_EQ(ErrorOf([&] { doc.EndDoc(); }), "disk on fire");
  EXPECT_FALSE(FileExists(path));
  EXPECT_FALSE(doc.Printing());
  EXPECT_TRUE(doc.Aborted());
  // A stream that cannot take the bytes fails the same way.
  TFullStream full;
  doc.OutputStream = &full;
  doc.BeginDoc();
  EXPECT_THROW(doc.EndDoc(), EWriteError);
  EXPECT_FALSE(doc.Printing());
  // The next document is whole again.
  doc.OutputStream = nullptr;
  doc.BeginDoc();
  DrawBox(doc, 0);
  doc.EndDoc();
  ExpectQpdfClean(path);
}

TEST(PDFDocument, CatalogOptions) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  TTempDir dir;
  TPDFDocument doc;
  std::string plain = dir.File("plain.pdf");
  doc.SetFileName(plain);
  doc.BeginDoc();
  doc.EndDoc();
  std::string bytes = ReadFileBytes(plain);
  for (const char* absent :
       {"/ViewerPreferences", "/Outlines", "/Names", "/AcroForm", "/OpenAction", "/Encrypt"})
    EXPECT_EQ(bytes.find(absent), std::string::npos) << absent;
  EXPECT_NE(bytes.find("/PageLayout /SinglePage\r\n/PageMode /UseNone"), std::string::npos);

  std::string full = dir.File("options.pdf");
  doc.SetFileName(full);
  doc.PageLayout = plTwoColumnRight;
  doc.PageMode = pmUseOutlines;
  doc.ViewerPreferences = {vpHideToolBar, vpFitWindow, vpCenterWindow};
  doc.BeginDoc();
  DrawBox(doc, 0);
  doc.OpenAction = doc.Actions().AddUrlAction("http://example.org/");
  doc.EndDoc();
  ExpectQpdfClean(full);
  TToolResult r =
      RunTool("qpdf --json --json-key=qpdf " + Quote(full) + " | /usr/bin/python3 -c " + Quote(R"(
import json, sys
d = json.load(sys.stdin)["qpdf"][1]
root = d["obj:" + d["trailer"]["value"]["/Root"]]["value"]
print(root["/PageLayout"], root["/PageMode"], sorted(root["/ViewerPreferences"].items()))
print(d["obj:" + root["/OpenAction"]]["value"]["/URI"])
)"));
  EXPECT_EQ(r.out,
            "/TwoColumnRight /UseOutlines [('/CenterWindow', True), ('/FitWindow', True), "
            "('/HideToolbar', True)]\nu:http://example.org/\n");
}

// Outlines, a named destination and a link over the document's own pages, under each
// strength of encryption, opened by qpdf and pdfinfo with both passwords.
TEST(PDFDocument, EncryptedDocumentWithOutlinesAndNames) {
  if (!HaveTool("qpdf") || !HaveTool("pdfinfo")) GTEST_SKIP() << "qpdf or pdfinfo missing";
  TTempDir dir;
  TPDFDocument doc;
  TPDFDocInfo info = doc.DocumentInfo();
  info.Title = "Locked (title)";
  doc.SetDocumentInfo(info);
  struct Case {
    const char* name;
    TPDFSecurityState state;
    const char* header;
  } cases[] = {{"rc4-40", ss40RC4, "%PDF-1.4"},
               {"rc4-128", ss128RC4, "%PDF-1.5"},
               {"aes-128", ss128AES, "%PDF-1.7"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.File(std::string(c.name) + ".pdf");
    TPDFSecurityOptions sec;
    sec.State = c.state;
    sec.UserPassword = "reader";
    sec.OwnerPassword = "teacher";
    sec.Permissions = {coPrint, coCopyInformation};
    doc.SetSecurity(sec);
    doc.SetFileName(path);
    doc.SetOnePass(true);
    doc.BeginDoc();
    DrawBox(doc, 0);
    TPDFPage* first = &doc.CurrentPage();
    doc.NewPage();
    DrawBox(doc, 1);
    TPDFPage* second = &doc.CurrentPage();
    auto* top = doc.Outlines().Add(nullptr, "Part one", first, 842);
    doc.Outlines().Add(top, "Part two", second, 400);
    doc.Names().AddDestination("second", second, 842);
    doc.EndDoc();
    EXPECT_EQ(ReadFileBytes(path).substr(0, 8), c.header);
    ExpectQpdfClean(path, "reader");
    ExpectQpdfClean(path, "teacher");
    EXPECT_NE(RunTool("qpdf --check --password=nope " + Quote(path)).status, 0);
    std::string out = PdfInfo(path, "-upw reader");
    EXPECT_NE(out.find("Title:           Locked (title)"), std::string::npos) << out;
    EXPECT_NE(out.find("Pages:           2"), std::string::npos) << out;
    EXPECT_NE(out.find("Encrypted:       yes"), std::string::npos) << out;
    std::string plain = dir.File(std::string(c.name) + "-plain.pdf");
    ASSERT_EQ(
        RunTool("qpdf --decrypt --password=teacher " + Quote(path) + " " + Quote(plain)).status, 0);
    ExpectQpdfClean(plain);
    TToolResult r = RunTool("qpdf --json --json-key=qpdf " + Quote(plain) +
                            " | /usr/bin/python3 -c " + Quote(R"(
import json, sys
d = json.load(sys.stdin)["qpdf"][1]
get = lambda r: d["obj:" + r]["value"]
root = get(d["trailer"]["value"]["/Root"])
kids = get(root["/Pages"])["/Kids"]
o = get(root["/Outlines"])
one = get(o["/First"])
two = get(one["/First"])
print(one["/Title"], kids.index(one["/Dest"][0]), two["/Title"], kids.index(two["/Dest"][0]))
dests = get(get(root["/Names"])["/Dests"])
print(dests["/Names"][0], kids.index(get(dests["/Names"][1])["/D"][0]), "/Limits" in dests)
)"));
    EXPECT_EQ(r.out, "u:Part one 0 u:Part two 1\nu:second 1 False\n");
  }
}

// The bytes of the literal string that follows key, escapes undone (the writer escapes only
// parentheses, backslash, CR and LF).
static std::string LiteralAfter(const std::string& file, const std::string& key) {
  size_t at = file.find(key + "(");
  if (at == std::string::npos) return {};
  std::string out;
  for (size_t i = at + key.size() + 1; i < file.size() && file[i] != ')'; ++i) {
    if (file[i] != '\\') {
      out += file[i];
      continue;
    }
    const char c = file[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

// Two files saved under one name and one password get different identifiers, so their RC4 key
// streams differ: XOR of two encrypted titles no longer gives one title from the other.
TEST(PDFDocument, FilesOfOneNameGetTheirOwnKeys) {
  TTempDir dir;
  const std::string path = dir.File("same.pdf");
  const std::string titles[2] = {"Grade 9 maths test", "Answers: 1b 2c 3a!"};
  ASSERT_EQ(titles[0].size(), titles[1].size());
  for (TPDFSecurityState state : {ss40RC4, ss128RC4}) {
    SCOPED_TRACE(state);
    std::string ids[2], sealed[2];
    for (int i = 0; i < 2; ++i) {
      TPDFDocument doc;
      TPDFSecurityOptions sec;
      sec.State = state;
      sec.UserPassword = "reader";
      sec.OwnerPassword = "teacher";
      doc.SetSecurity(sec);
      TPDFDocInfo info = doc.DocumentInfo();
      info.Title = titles[i];
      doc.SetDocumentInfo(info);
      doc.SetFileName(path);
      doc.BeginDoc();
      doc.EndDoc();
      ExpectQpdfClean(path, "reader");
      const std::string file = ReadFileBytes(path);
      const size_t id = file.find("/ID [<");
      ASSERT_NE(id, std::string::npos);
      ids[i] = file.substr(id, 72);
      sealed[i] = LiteralAfter(file, "/Title ");
      ASSERT_EQ(sealed[i].size(), titles[i].size());
    }
    EXPECT_NE(ids[0], ids[1]);
    std::string guess(titles[0].size(), '\0');
    for (size_t k = 0; k < guess.size(); ++k)
      guess[k] = char(sealed[0][k] ^ sealed[1][k] ^ titles[0][k]);
    EXPECT_NE(guess, titles[1]);
  }
}

// Text through the document's own font manager: single-byte and Unicode fonts reach the page
// canvas, are written once at the end, and read back with poppler. One component writes two
// files in turn, as the preview does for two exports: the second must not reach back into the
// fonts of the first.
TEST(PDFDocument, TextThroughTheFontManager) {
  if (!HaveTool("pdftotext") || !HaveTool("pdffonts")) GTEST_SKIP() << "poppler-utils missing";
  TTempDir dir;
  TPDFDocument doc;
  for (int file = 1; file <= 2; ++file) {
    SCOPED_TRACE(file);
    std::string path = dir.File("text-" + std::to_string(file) + ".pdf");
    doc.SetFileName(path);
    doc.SetOnePass(true);
    doc.BeginDoc();
    for (int i = 0; i < 2; ++i) {
      if (i) doc.NewPage();
      TPDFPage& page = doc.CurrentPage();
      page.SetFont("Arial", 0, 14);
      page.TextOut(72, 72, 0, "Page " + std::to_string(i + 1) + " caf\xE9");
      page.WideTextOut(72, 120, 0,
                       u"\u0391\u03B8\u03AE\u03BD\u03B1 \u041C\u043E\u0441\u043A\u0432\u0430");
    }
    doc.EndDoc();
    ExpectQpdfClean(path);
    TToolResult text = RunTool("pdftotext -layout " + Quote(path) + " -");
    EXPECT_NE(text.out.find("Page 1 caf\xC3\xA9"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Page 2 caf\xC3\xA9"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 "
                            "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"),
              std::string::npos)
        << text.out;
    TToolResult fonts = RunTool("pdffonts " + Quote(path));
    EXPECT_NE(fonts.out.find("TrueType"), std::string::npos) << fonts.out;
    EXPECT_NE(fonts.out.find("CID TrueType"), std::string::npos) << fonts.out;
    // One font object per kind, however many pages use it: two lines of fonts after the header.
    int lines = 0;
    for (char c : fonts.out) lines += c == '\n';
    EXPECT_EQ(lines, 4) << fonts.out;
  }
}

// The desktop launcher runs xdg-open with the file name; a stand-in xdg-open on PATH records
// what it was given, so no viewer ever starts.
TEST(PDFDocument, AutoLaunchRunsXdgOpen) {
  TTempDir dir;
  std::string record = dir.File("opened.txt");
  std::string script = dir.File("xdg-open");
  WriteFileBytes(script, "#!/bin/sh\nprintf '%s' \"$1\" > " + Quote(record) + ".tmp && mv " +
                             Quote(record) + ".tmp " + Quote(record) + "\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (dir.File("") + ":" + oldPath).c_str(), 1);
  const char* off = getenv("ZP_NO_AUTOLAUNCH");
  std::string oldOff = off ? off : "";
  unsetenv("ZP_NO_AUTOLAUNCH");
  std::string path = dir.File("with space's.pdf");
  {
    TPDFDocument doc;  // the real launcher
    doc.SetFileName(path);
    doc.AutoLaunch = true;
    doc.BeginDoc();
    doc.EndDoc();
  }
  setenv("PATH", oldPath.c_str(), 1);
  if (off) setenv("ZP_NO_AUTOLAUNCH", oldOff.c_str(), 1);
  for (int i = 0; i < 200 && !FileExists(record); ++i) usleep(10000);
  ASSERT_TRUE(FileExists(record));
  EXPECT_EQ(ReadFileBytes(record), path);
}

// AutoCreateURL set on the document reaches the pages: a web address in text becomes a link
// whose action the document writes at the end.
TEST(PDFDocument, AutoCreateURLMakesLinks) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  TTempDir dir;
  std::string path = dir.File("links.pdf");
  TPDFDocument doc;
  doc.SetAutoCreateURL(true);
  EXPECT_TRUE(doc.AutoCreateURL());
  doc.SetFileName(path);
  doc.BeginDoc();
  doc.CurrentPage().SetFont("Arial", 0, 12);
  doc.CurrentPage().TextOut(72, 72, 0, "See http://example.org/x for more");
  doc.EndDoc();
  ExpectQpdfClean(path);
  TToolResult r =
      RunTool("qpdf --json --json-key=qpdf " + Quote(path) + " | /usr/bin/python3 -c " + Quote(R"(
import json, sys
d = json.load(sys.stdin)["qpdf"][1]
get = lambda r: d["obj:" + r]["value"]
root = get(d["trailer"]["value"]["/Root"])
page = get(get(root["/Pages"])["/Kids"][0])
for a in page["/Annots"]:
    a = get(a)
    print(a["/Subtype"], a["/Border"], get(a["/A"])["/URI"])
)"));
  EXPECT_EQ(r.out, "/Link [0, 0, 0] u:http://example.org/x\n");
}

// Every string and stream of a document, as qpdf reads them, reached from the trailer's root
// and information in a fixed order (keys sorted), one "path value" a line; the file
// identifier and the encryption dictionary are left out.
static std::string StringsAndStreams(const std::string& file, const std::string& password = "") {
  const std::string pw = password.empty() ? "" : " --password=" + Quote(password);
  TToolResult r = RunTool("qpdf --json --json-key=qpdf --json-stream-data=inline" + pw + " " +
                          Quote(file) + " | /usr/bin/python3 -c " + Quote(R"(
import json, re, sys
d = json.load(sys.stdin)["qpdf"][1]
seen = set()
def walk(v, path):
    if isinstance(v, dict):
        for k in sorted(v):
            if k not in ("/ID", "/Encrypt"):
                walk(v[k], path + k)
    elif isinstance(v, list):
        for i, x in enumerate(v):
            walk(x, path + "[%d]" % i)
    elif isinstance(v, str) and re.fullmatch(r"\d+ \d+ R", v):
        if v in seen or "obj:" + v not in d:
            return
        seen.add(v)
        o = d["obj:" + v]
        if "stream" in o:
            walk(o["stream"]["dict"], path + ">")
            print(path + ">data", o["stream"].get("data"))
        else:
            walk(o["value"], path + ">")
    elif isinstance(v, str) and v[:2] in ("u:", "b:"):
        print(path, v[:2] + (v[2:].lower() if v[:2] == "b:" else v[2:]))
walk(d["trailer"]["value"], "")
)"));
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

// Every string inside an object of an encrypted document is encrypted with it, the palette of
// a two-colour picture among them: qpdf's decryption gives the same strings and streams as the
// document written plain, under each strength, and poppler draws the picture in its colours.
TEST(PDFDocument, EncryptionCoversEveryStringThePaletteIncluded) {
  using canvastest::Render;
  if (!HaveTool("qpdf") || !HaveTool("pdftoppm") || !HaveTool("pdfimages"))
    GTEST_SKIP() << "qpdf or poppler-utils missing";
  TTempDir dir;
  // Top half palette entry 0, bottom half entry 1: neither black nor white, so the picture
  // keeps its own palette.
  const TColor top = RGBColor(0x20, 0x30, 0x90), bottom = RGBColor(0xF0, 0x90, 0x20);
  TBitmap picture(16, 16, TPixelFormat::pf1bit);
  picture.Palette() = {top, bottom};
  for (int y = 8; y < 16; ++y) picture.ScanLine(y)[0] = picture.ScanLine(y)[1] = 0xFF;

  auto write = [&](TPDFSecurityState state) {
    const std::string path = dir.File("doc-" + std::to_string(state) + ".pdf");
    TPDFDocument doc;
    TPDFDocInfo info = doc.DocumentInfo();
    info.Title = "Locked (title)";
    info.Author = "Ann \xC9ve";
    info.Subject = "Grade 9";
    info.Keywords = "test, maths";
    info.CreationDate = std::chrono::system_clock::from_time_t(1700000000);
    doc.SetDocumentInfo(info);
    TPDFSecurityOptions sec;
    sec.State = state;
    sec.OwnerPassword = "teacher";  // no user password: readers open it without one
    doc.SetSecurity(sec);
    doc.SetFileName(path);
    doc.BeginDoc();
    TPDFPage& page = doc.CurrentPage();
    page.ShowImage(doc.Images().AddImage(picture, ikCCITT4), 72, 72, 144, 144, 0);
    page.SetFont("Arial", 0, 14);
    page.WideTextOut(72, 300, 0, u"\u0391\u03B8\u03AE\u03BD\u03B1");
    page.AddLink(72, 400, 200, 420, "http://example.org/a?b=(c)");
    doc.Outlines().Add(nullptr, "Part one", &page, 842);
    doc.Names().AddDestination("first", &page, 842);
    doc.Names().AddJavaScript("hello", "x", "return x;");
    doc.Names().AddEmbeddedFile("notes.txt", "some notes");
    doc.EndDoc();
    return path;
  };

  const std::string plain = write(ssNone);
  const std::string expected = StringsAndStreams(plain);
  // The walk reaches the picture's palette and the other strings, or the comparison is empty.
  EXPECT_NE(expected.find("/ColorSpace[3] b:203090f09020\n"), std::string::npos) << expected;
  for (const char* text : {"u:Locked (title)", "u:Part one", "u:first", "u:notes.txt", "u:Adobe",
                           "u:http://example.org/a?b=(c)", "u:function hello(x){return x;}"})
    EXPECT_NE(expected.find(text), std::string::npos) << text << "\n" << expected;

  for (const TPDFSecurityState state : {ssNone, ss40RC4, ss128RC4, ss128AES}) {
    SCOPED_TRACE("state " + std::to_string(state));
    const std::string path = state == ssNone ? plain : write(state);
    ExpectQpdfClean(path);
    if (state != ssNone) {
      const std::string decrypted = path + ".decrypted.pdf";
      ASSERT_EQ(RunTool("qpdf --decrypt " + Quote(path) + " " + Quote(decrypted)).status, 0);
      EXPECT_EQ(StringsAndStreams(decrypted), expected);
    }
    TToolResult list = RunTool("pdfimages -list " + Quote(path));
    EXPECT_NE(list.out.find(" index "), std::string::npos) << list.out;
    // Drawn by poppler from the encrypted file itself, each half in its palette colour.
    const TBitmap page = Render("pdftoppm", path, 1, dir);
    const auto pixel = [&](int x, int y) {
      const uint8_t* p = page.ScanLine(y) + size_t(x) * 3;
      return RGBColor(p[2], p[1], p[0]);
    };
    EXPECT_EQ(pixel(144, 108), top);
    EXPECT_EQ(pixel(144, 180), bottom);
  }
}
