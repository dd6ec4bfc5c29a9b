// Outlines, name trees, links and actions, written into small files through the engine and read
// back with qpdf's JSON view.
#include <gtest/gtest.h>

#include "PDFAnnotations.h"
#include "PDFEngine.h"
#include "PDFNames.h"
#include "PDFOutline.h"
#include "PdfTools.h"

using namespace pdftest;

namespace {

// A bare page with its annotations, so that these collections can be tested on their own.
class TTestPage : public TPDFObject {
 public:
  // The page tree's id is read through this pointer only when Save runs, so the int it points to
  // must outlive the page.
  TTestPage(TPDFEngine* e, int* parent) : TPDFObject(e), parent_(parent) {}
  // Each annotation writes its own object before the page object is opened, and the page then
  // refers to those objects by id in the order they were added.
  void Save() override {
    for (auto& a : Annots) a->Save();
    engine_->StartObj(GetID());
    engine_->SaveToStream("/Type /Page /Parent " + RefStr(*parent_) + " /MediaBox [0 0 595 842]");
    // A page without annotations gets no /Annots key at all.
    if (!Annots.empty()) {
      std::string line = "/Annots [";
      for (auto& a : Annots) line += RefStr(a->GetID()) + " ";
      engine_->SaveToStream(line + "]");
    }
    engine_->CloseObj();
  }
  std::vector<std::unique_ptr<TPDFAnnotation>> Annots;

 private:
  int* parent_;
};

// Writes pages, outlines, names and actions with a catalog that refers to what is filled.
std::string WriteFile(TPDFEngine& e, std::vector<std::unique_ptr<TTestPage>>& pages, int& treeID,
                      TPDFOutlines& outlines, TPDFNames& names, TPDFActions& actions,
                      TPDFSecurityState state = ssNone) {
  // The engine is pointed back at no stream before returning, so it never keeps this local stream
  // once it is gone.
  TMemoryStream out;
  e.SetStream(&out);
  e.SaveHeader(0);
  // Pages go first; the /Pages object below lists them by id, with /Count equal to the number of
  // kids.
  for (auto& p : pages) p->Save();
  // The tree id was reserved by the caller before the pages were made, because each page's /Parent
  // refers to it.
  e.StartObj(treeID);
  std::string kids = "/Type /Pages /Kids [";
  for (auto& p : pages) kids += RefStr(p->GetID()) + " ";
  e.SaveToStream(kids + "] /Count " + IStr(int(pages.size())));
  e.CloseObj();
  // The info object is written empty; only its id is needed for the trailer.
  int info = e.GetNextID();
  e.StartObj(info);
  e.CloseObj();
  int encrypt = 0;
  // An encryption dictionary is written only for a security state other than ssNone; otherwise
  // encrypt stays 0 for the trailer.
  if (state != ssNone) {
    encrypt = e.GetNextID();
    SaveEncryptDictionary(e, encrypt);
  }
  outlines.Save();
  names.Save();
  actions.Save();
  int root = e.GetNextID();
  e.StartObj(root);
  e.SaveToStream("/Type /Catalog /Pages " + RefStr(treeID));
  // Empty collections get no catalog entry.
  if (outlines.GetCount()) e.SaveToStream("/Outlines " + RefStr(outlines.GetID()));
  if (names.GetCount()) e.SaveToStream("/Names " + RefStr(names.GetID()));
  e.CloseObj();
  e.SaveXRefAndTrailer(root, info, e.GetFileID(), encrypt);
  e.SetStream(nullptr);
  return out.Data();
}

// Runs python over qpdf's JSON of a file and returns what the script prints.
std::string QpdfJsonQuery(const std::string& file, const std::string& script,
                          const std::string& password = "") {
  // The password option is added only when one is given.
  std::string pw = password.empty() ? "" : " --password=" + Quote(password);
  TToolResult r = RunTool("qpdf --json --json-key=qpdf" + pw + " " + Quote(file) +
                          " | /usr/bin/python3 -c " + Quote(script));
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

// Python helpers over qpdf's JSON: resolve references and read the catalog.
const char* kPy = R"(
import json, sys
d = json.load(sys.stdin)["qpdf"][1]
def get(ref): return d["obj:" + ref]["value"]
trailer = d["trailer"]["value"]
root = get(trailer["/Root"])
)";

}  // namespace

// With and without 128-bit AES, each name tree must come back sorted by byte order ('Alpha' before
// 'beta' and 'zeta'), with no /Limits on its root node.
TEST(PDFNames, TreesAreSortedWithoutRootLimits) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  for (TPDFSecurityState state : {ssNone, ss128AES}) {
    SCOPED_TRACE(state);
    TPDFEngine e;
    e.InitSecurity(state, {}, "names.pdf", "o", "");
    int tree = e.GetNextID();
    std::vector<std::unique_ptr<TTestPage>> pages;
    pages.push_back(std::make_unique<TTestPage>(&e, &tree));
    pages.push_back(std::make_unique<TTestPage>(&e, &tree));
    TPDFOutlines outlines(&e);
    TPDFNames names(&e);
    TPDFActions actions(&e);
    // The last argument is the top of a /FitH destination: 100.5 for "beta" must come back as
    // 100.5, unrounded.
    names.AddDestination("zeta", pages[1].get(), 800);
    names.AddDestination("Alpha", pages[0].get(), 842);
    names.AddDestination("beta", pages[0].get(), 100.5);
    // A name already in the tree is refused with an exception.
    EXPECT_THROW(names.AddDestination("beta", pages[1].get(), 1), Exception);
    // Parameters and body are joined into one function named after the entry, as checked below:
    // "function show(a, b){app.alert(a + b);}".
    names.AddJavaScript("show", "a, b", "app.alert(a + b);");
    names.AddJavaScript("init", "", "return (1);");
    names.AddEmbeddedFile("notes.txt", "hello embedded\n");
    // The length is given so that the leading NUL byte stays in the contents.
    names.AddEmbeddedFile("data.bin", std::string("\0\1\2\xFF", 4));

    TTempDir dir;
    std::string path = dir.File("names.pdf");
    WriteFileBytes(path, WriteFile(e, pages, tree, outlines, names, actions, state));
    ExpectQpdfClean(path);
    // qpdf's JSON strings carry a two-character prefix, which the script strips; after sorting,
    // index 3 of the /Dests array is the value for "beta" and index 3 of /JavaScript is the value
    // for "show".
    std::string out = QpdfJsonQuery(path, std::string(kPy) + R"(
names = get(root["/Names"])
for key in ["/Dests", "/JavaScript", "/EmbeddedFiles"]:
    node = get(names[key])
    print(key, "limits" if "/Limits" in node else "nolimits",
          [k[2:] for k in node["/Names"][0::2]])
dests = get(names["/Dests"])["/Names"]
print("beta", get(dests[3])["/D"][1:])
js = get(names["/JavaScript"])["/Names"]
print("js", get(js[3])["/JS"])
)");
    EXPECT_NE(out.find("/Dests nolimits ['Alpha', 'beta', 'zeta']"), std::string::npos) << out;
    EXPECT_NE(out.find("/JavaScript nolimits ['init', 'show']"), std::string::npos) << out;
    EXPECT_NE(out.find("/EmbeddedFiles nolimits ['data.bin', 'notes.txt']"), std::string::npos)
        << out;
    EXPECT_NE(out.find("beta ['/FitH', 100.5]"), std::string::npos) << out;
    EXPECT_NE(out.find("js u:function show(a, b){app.alert(a + b);}"), std::string::npos) << out;

    // The embedded file comes back byte for byte.
    TToolResult files = RunTool("qpdf --show-attachment=notes.txt " + Quote(path));
    // The attachment qpdf extracts must equal the bytes added.
    EXPECT_EQ(files.out, "hello embedded\n");
  }
}

// A null parent adds at the top level; deleting an item takes its children with it and relinks its
// siblings.
TEST(PDFOutlines, TreeLinksAndDeletion) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  TPDFEngine e;
  e.InitSecurity(ssNone, {}, "outline.pdf", "", "");
  int tree = e.GetNextID();
  std::vector<std::unique_ptr<TTestPage>> pages;
  pages.push_back(std::make_unique<TTestPage>(&e, &tree));
  TPDFOutlines outlines(&e);
  TPDFNames names(&e);
  TPDFActions actions(&e);
  TPDFObject* page = pages[0].get();
  auto* ch1 = outlines.Add(nullptr, "Chapter (1)", page, 800);
  auto* s11 = outlines.Add(ch1, "Section 1.1", page, 600);
  outlines.Add(s11, "Deep", page, 500);
  // The literal is split so that "b" is not read as part of the \xDC hex escape; the byte comes
  // back from qpdf as UTF-8 C3 9C.
  outlines.Add(ch1,
               "\xDC"
               "bung 1.2",
               page, 400);
  auto* ch2 = outlines.Add(nullptr, "Chapter 2", page, 300);
  auto* gone = outlines.Add(nullptr, "Removed", page, 200);
  outlines.Add(gone, "Removed child", page, 100);
  auto* ch3 = outlines.Add(nullptr, "Chapter 3", page, 100);
  outlines.Delete(gone);
  // Eight items were added, and deleting "Removed" also dropped "Removed child", which leaves 6.
  EXPECT_EQ(outlines.GetCount(), 6);
  EXPECT_EQ(ch2->Next(), ch3);
  EXPECT_EQ(ch3->Prev(), ch2);
  // Counted at every depth below ch1: Section 1.1, Deep and the 1.2 item.
  EXPECT_EQ(ch1->DescendantCount(), 3);

  TTempDir dir;
  std::string path = dir.File("outline.pdf");
  WriteFileBytes(path, WriteFile(e, pages, tree, outlines, names, actions));
  ExpectQpdfClean(path);
  // Walk the outline the way a viewer does: First/Next from the root, depth first.
  std::string out = QpdfJsonQuery(path, std::string(kPy) + R"(
o = get(root["/Outlines"])
print("count", o["/Count"])
def walk(ref, depth):
    while ref:
        item = get(ref)
        print("  " * depth + item["/Title"][2:], item["/Dest"][1:])
        if "/First" in item: walk(item["/First"], depth + 1)
        ref = item.get("/Next")
walk(o["/First"], 0)
print("last", get(o["/Last"])["/Title"][2:])
)");
  // The root /Count is 6, the total at every depth, and /Last points at the last top-level item
  // once "Removed" is gone.
  EXPECT_EQ(out,
            "count 6\n"
            "Chapter (1) ['/FitH', 800]\n"
            "  Section 1.1 ['/FitH', 600]\n"
            "    Deep ['/FitH', 500]\n"
            "  \xC3\x9C"
            "bung 1.2 ['/FitH', 400]\n"
            "Chapter 2 ['/FitH', 300]\n"
            "Chapter 3 ['/FitH', 100]\n"
            "last Chapter 3\n");
  // Nothing filled: nothing written, no reference.
  TPDFOutlines emptyOutlines(&e);
  TPDFNames emptyNames(&e);
  EXPECT_EQ(emptyOutlines.GetCount(), 0);
  EXPECT_EQ(emptyNames.GetCount(), 0);
}

// The corners 10.5 and 100.5, and 700.5, round half to even to 10, 100 and 700.
TEST(PDFAnnotations, UrlLinksAndActions) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  TPDFEngine e;
  e.InitSecurity(ssNone, {}, "links.pdf", "", "");
  int tree = e.GetNextID();
  std::vector<std::unique_ptr<TTestPage>> pages;
  pages.push_back(std::make_unique<TTestPage>(&e, &tree));
  TPDFOutlines outlines(&e);
  TPDFNames names(&e);
  TPDFActions actions(&e);
  // Corners in either order give the same rectangle; halves round to even.
  pages[0]->Annots.push_back(
      MakeUrlLink(&e, actions, 100.5, 700.5, 10.5, 720, "http://example.org/a(b)"));
  pages[0]->Annots.push_back(MakeUrlLink(&e, actions, 10.5, 720, 100.5, 700.5, "mailto:x@y.z"));
  // The first link is read as a TPDFActionAnnotation to check its rounded, ordered corners.
  auto* first = static_cast<TPDFActionAnnotation*>(pages[0]->Annots[0].get());
  EXPECT_EQ(first->Left(), 10);
  EXPECT_EQ(first->Right(), 100);
  EXPECT_EQ(first->Bottom(), 700);
  EXPECT_EQ(first->Top(), 720);

  TTempDir dir;
  std::string path = dir.File("links.pdf");
  std::string bytes = WriteFile(e, pages, tree, outlines, names, actions);
  // The dictionary lines are checked byte for byte, CRLF endings included; no /H key is written,
  // and the parentheses in the URI are escaped in the file but come back plain through qpdf.
  EXPECT_NE(bytes.find("/Border [0 0 0]\r\n/F 4\r\n/C [0 ]\r\n/Rect [10 700 100 720]\r\n"),
            std::string::npos);
  EXPECT_EQ(bytes.find("/H "), std::string::npos);
  EXPECT_NE(bytes.find("/URI (http://example.org/a\\(b\\))"), std::string::npos);
  WriteFileBytes(path, bytes);
  ExpectQpdfClean(path);
  std::string out = QpdfJsonQuery(path, std::string(kPy) + R"(
page = get(get(root["/Pages"])["/Kids"][0])
for ref in page["/Annots"]:
    a = get(ref)
    print(a["/Subtype"], a["/Border"], a["/Rect"], get(a["/A"])["/URI"][2:])
)");
  EXPECT_EQ(out,
            "/Link [0, 0, 0] [10, 700, 100, 720] http://example.org/a(b)\n"
            "/Link [0, 0, 0] [10, 700, 100, 720] mailto:x@y.z\n");
}

// Saving an empty form collection writes nothing, even after Flush, and the engine's Count() stays
// 0.
TEST(PDFAnnotations, AcroFormWritesOnlyWhenFilled) {
  TPDFEngine e;
  TMemoryStream out;
  e.SetStream(&out);
  TPDFAcroForms forms(&e);
  EXPECT_EQ(forms.GetCount(), 0);
  forms.Save();
  e.Flush();
  EXPECT_EQ(out.Size(), 0);
  EXPECT_EQ(e.Count(), 0);
}
