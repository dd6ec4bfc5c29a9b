// Font resources: the manager's choices, the written font objects checked with pdffonts,
// pdftotext and qpdf, and the embedded subsets checked with fontTools against the installed
// fonts they came from.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "Encoding.h"
#include "FontService.h"
#include "PDFFontSubset.h"
#include "PDFFonts.h"
#include "PDFMisc.h"
#include "PDFSecurity.h"
#include "PdfTools.h"
#include "Streams.h"
#include "TinyFont.h"

using namespace pdftest;

namespace {
const std::string kPython = "/usr/bin/python3";
const std::string kLiberation = "/usr/share/fonts/truetype/liberation2/";
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";

std::string Script(const std::string& name) {
  return Quote(std::string(ZP_SOURCE_DIR) + "/tests/pdf/" + name);
}

// A one-page document written through the engine, its text shown in the fonts under test.
class TFontDoc {
 public:
  explicit TFontDoc(TPDFSecurityState security = ssNone) : fonts(&engine) {
    engine.InitSecurity(security, TPDFSecurityPermissions::All(), "fonts.pdf", "owner", "user");
    engine.SetStream(&out);
    engine.SaveHeader(security == ss128AES ? 2 : security == ss128RC4 ? 1 : 0);
  }

  void Show(TPDFFont* f, std::string_view cp1252) {
    Use(f);
    f->MarkTextUsed(cp1252);
    content_ += "(" + EscapeString(cp1252) + ") Tj T*\r\n";
  }
  void ShowWide(TPDFFont* f, std::u16string_view text) {
    Use(f);
    auto* u = static_cast<TPDFTrueTypeUnicodeFont*>(f);
    std::string hex;
    for (char16_t c : text) hex += WordToHex(u->Data().MarkCodeUsed(c));
    content_ += "<" + hex + "> Tj T*\r\n";
  }
  void Select(TPDFFont* f) { Use(f); }

  // Finishes the file; returns its bytes and writes it to path.
  std::string Finish(const std::string& path) {
    int content = engine.GetNextID(), page = engine.GetNextID(), pages = engine.GetNextID();
    engine.StartObj(content);
    engine.SaveStreamData(content, "BT 14 TL 40 800 Td\r\n" + content_ + "ET\r\n", true);
    std::string resources = "/Resources <</Font <<";
    for (TPDFFont* f : used_) resources += "/" + f->ResourceName + " " + RefStr(f->GetID()) + " ";
    engine.StartObj(page);
    engine.SaveToStream("/Type /Page /Parent " + RefStr(pages) + " /MediaBox [0 0 595 842]");
    engine.SaveToStream(resources + ">>>>");
    engine.SaveToStream("/Contents " + RefStr(content));
    engine.CloseObj();
    engine.StartObj(pages);
    engine.SaveToStream("/Type /Pages /Kids [" + RefStr(page) + "] /Count 1");
    engine.CloseObj();
    fonts.Save();
    int info = engine.GetNextID(), root = engine.GetNextID();
    engine.StartObj(info);
    engine.SaveToStream("/Producer (fonts test)");
    engine.CloseObj();
    engine.StartObj(root);
    engine.SaveToStream("/Type /Catalog /Pages " + RefStr(pages));
    engine.CloseObj();
    int encrypt = 0;
    if (engine.Encrypted()) {
      encrypt = engine.GetNextID();
      SaveEncryptDictionary(engine, encrypt);
    }
    engine.SaveXRefAndTrailer(root, info, engine.GetFileID(), encrypt);
    engine.Flush();
    out.SaveToFile(path);
    return out.Data();
  }

  TPDFEngine engine;
  TPDFFonts fonts;
  TMemoryStream out;

 private:
  void Use(TPDFFont* f) {
    f->UsedOnPage = true;
    if (std::find(used_.begin(), used_.end(), f) == used_.end()) used_.push_back(f);
    content_ += "/" + f->ResourceName + " 12 Tf\r\n";
  }
  std::string content_;
  std::vector<TPDFFont*> used_;
};

// pdffonts' table: name -> "type | encoding | emb sub uni", columns found from its header.
std::map<std::string, std::string> PdfFonts(const std::string& file) {
  TToolResult r = RunTool("pdffonts " + Quote(file));
  EXPECT_EQ(r.status, 0) << r.out;
  std::map<std::string, std::string> rows;
  std::istringstream in(r.out);
  std::string header, line;
  std::getline(in, header);
  std::getline(in, line);  // dashes
  size_t type = header.find("type"), enc = header.find("encoding"), emb = header.find("emb");
  auto trim = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  while (std::getline(in, line)) {
    if (line.size() < emb + 11) {
      ADD_FAILURE() << "pdffonts row not understood: " << line;
      continue;
    }
    rows[trim(line.substr(0, type)) + (rows.count(trim(line.substr(0, type))) ? " (2)" : "")] =
        trim(line.substr(type, enc - type)) + " | " + trim(line.substr(enc, emb - enc)) + " | " +
        trim(std::regex_replace(line.substr(emb, 11), std::regex(" +"), " "));
  }
  return rows;
}

std::string Cp1252(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += char(UnicodeToWinAnsi(c));
  return out;
}
}  // namespace

TEST(PDFFonts, ManagerReusesFontsAndFallsBack) {
  TPDFEngine engine;
  TPDFFonts fonts(&engine);

  TPDFFont* arial = fonts.GetFont("Arial", 0, false);
  EXPECT_EQ(arial->ResourceName, "TT0");
  EXPECT_EQ(fonts.GetFont("ARIAL", fsUnderline | fsStrikeOut, false), arial)
      << "case and decoration bits do not make another font";
  EXPECT_EQ(fonts.GetFont("Liberation Sans", 0, false), arial)
      << "a second name of the same face reuses it, so the face is embedded once";
  TPDFFont* arialBold = fonts.GetFont("Arial", fsBold, false);
  EXPECT_NE(arialBold, arial);
  EXPECT_EQ(arialBold->Style(), fsBold);
  TPDFFont* arialWide = fonts.GetFont("Arial", 0, true);
  EXPECT_TRUE(arialWide->IsUnicode());
  EXPECT_NE(arialWide, arial);

  // A face that is not installed gives the face the font service matches for the name, the
  // face the layout and the screen measure and draw it with, for 8-bit and Unicode text alike.
  for (const char* name : {"No Such Face", "Calibri", "Arial CYR", "Tahoma"}) {
    SCOPED_TRACE(name);
    const auto face = TFontService::Instance().OpenFace(name, fsBold);
    TPDFFont* narrow = fonts.GetFont(name, fsBold, false);
    ASSERT_FALSE(narrow->IsStandard());
    EXPECT_EQ(&static_cast<TPDFTrueTypeFont*>(narrow)->Face(), face.get());
    EXPECT_EQ(fonts.GetFont(UpperCaseASCII(name), fsBold, false), narrow);
    TPDFFont* wide = fonts.GetFont(name, fsBold, true);
    ASSERT_TRUE(wide->IsUnicode());
    EXPECT_EQ(&static_cast<TPDFTrueTypeUnicodeFont*>(wide)->Data().Face(), face.get());
  }
  EXPECT_FALSE(fonts.ItalicEmulation);

  // A family without an italic face: the regular face, italic left to the canvas to simulate.
  TPDFFont* math = fonts.GetFont("DejaVu Math TeX Gyre", fsItalic, false);
  EXPECT_TRUE(fonts.ItalicEmulation);
  EXPECT_EQ(math->Style(), 0);
  EXPECT_EQ(fonts.GetFont("DejaVu Math TeX Gyre", 0, false), math);
  EXPECT_FALSE(fonts.ItalicEmulation);

  // Standard fonts by emulation; resource names count every font before them.
  fonts.EmulateStandardFont = true;
  TPDFFont* hebo = fonts.GetFont("Arial", fsBold | fsItalic, false);
  EXPECT_EQ(hebo->ResourceName, "HeBO");
  EXPECT_TRUE(fonts.GetFont("Arial", fsBold | fsItalic, true)->IsUnicode());
  EXPECT_EQ(fonts.GetFont("Times New Roman", fsItalic, false)->ResourceName, "TiIt");
  int before = fonts.GetCount();
  EXPECT_EQ(fonts.GetFont("Courier New", 0, true)->ResourceName, "TT" + std::to_string(before));

  fonts.Clear();
  fonts.EmulateStandardFont = false;
  EXPECT_EQ(fonts.GetCount(), 0);
  EXPECT_EQ(fonts.GetStandardFont(0)->ResourceName, "Helv");
  EXPECT_EQ(fonts.GetFont("Times New Roman", 0, false)->ResourceName, "TT1");
  EXPECT_THROW(fonts.GetStandardFont(14), Exception);
}

TEST(PDFFonts, StandardWidthsAgreeWithMetricCompatibleFaces) {
  // Liberation Sans/Serif/Mono keep the advance widths of the faces whose metrics Helvetica,
  // Times and Courier share; the published core metrics differ from them in only five codes
  // (macron, plusminus, mu, periodcentered, divide).
  const std::pair<int, const char*> pairs[] = {
      {0, "LiberationSans-Regular"},  {1, "LiberationSans-Bold"},
      {4, "LiberationSerif-Regular"}, {5, "LiberationSerif-Bold"},
      {6, "LiberationSerif-Italic"},  {7, "LiberationSerif-BoldItalic"},
      {8, "LiberationMono-Regular"},  {11, "LiberationMono-BoldItalic"}};
  const std::set<int> knownDifferent = {0xAF, 0xB1, 0xB5, 0xB7, 0xF7};
  const std::set<int> unused = {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D};
  for (auto [index, file] : pairs) {
    SCOPED_TRACE(file);
    std::string codes;
    TToolResult r = RunTool(
        kPython + " -c \"from fontTools.ttLib import TTFont; f = TTFont('" + kLiberation + file +
        ".ttf'); m = f.getBestCmap(); h = f['hmtx']; u = f['head'].unitsPerEm; "
        "print(' '.join(str(round(h[m[ord(bytes([c]).decode('cp1252'))]][0] * 1000 / u)) "
        "if c not in (0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D) else '-' for c in range(32, 256)))\"");
    ASSERT_EQ(r.status, 0) << r.out;
    std::istringstream in(r.out);
    for (int c = 32; c < 256; ++c) {
      std::string w;
      in >> w;
      if (unused.count(c) || knownDifferent.count(c)) continue;
      EXPECT_EQ(w, std::to_string(StandardFontWidth(index, c))) << "code " << c;
    }
  }
  TPDFEngine engine;
  TPDFStandardFont helv(&engine, 0), times(&engine, 4), zapf(&engine, 13);
  EXPECT_EQ(helv.GetCharWidth('A'), 667);
  EXPECT_EQ(times.GetCharWidth('a'), 444);
  EXPECT_EQ(helv.GetCharWidth(0), 278) << "code 0 is as wide as the space";
  EXPECT_EQ(zapf.GetCharWidth(0), 250);
  EXPECT_EQ(helv.GetCharWidth(7), 0);
  EXPECT_THROW(helv.GetCharWidth(256), Exception);
}

TEST(PDFFonts, DocumentFontsPassTheToolsAndSubsetsKeepTheirGlyphs) {
  TTempDir dir;
  std::string file = dir.File("fonts.pdf");
  TFontDoc doc;
  const std::u16string latin = u"Quick brown fox: ÀÉÎõü € “quotes” ÿ";
  const std::u16string greek = u"Καλημέρα κόσμε";
  const std::u16string cyrillic = u"Съешь же ещё этих булок";
  TPDFFont* sans = doc.fonts.GetFont("Arial", 0, false);
  TPDFFont* serif = doc.fonts.GetFont("Times New Roman", fsBold | fsItalic, false);
  TPDFFont* wide = doc.fonts.GetFont("Arial", 0, true);
  TPDFFont* helv = doc.fonts.GetStandardFont(0);
  TPDFFont* idle = doc.fonts.GetFont("Courier New", 0, false);
  TPDFFont* idleWide = doc.fonts.GetFont("DejaVu Serif", 0, true);
  TPDFFont* unselected = doc.fonts.GetFont("DejaVu Sans Mono", 0, false);
  (void)unselected;
  doc.Show(sans, Cp1252(latin));
  doc.Show(serif, "Serif (bold italic) \\ text");
  doc.ShowWide(wide, greek);
  doc.ShowWide(wide, cyrillic);
  doc.Show(helv, "Standard");
  doc.Select(idle);      // selected, nothing shown
  doc.Select(idleWide);  // the same for a Unicode font
  std::string pdf = doc.Finish(file);

  ExpectQpdfClean(file);
  auto rows = PdfFonts(file);
  std::multiset<std::string> kinds;  // subset-tagged name without the tag: row
  for (const auto& [name, row] : rows) {
    std::smatch m;
    std::string n = name;
    ASSERT_TRUE(std::regex_match(n, m, std::regex("(([A-Z]{6})\\+)?(.*?)( \\(2\\))?"))) << n;
    kinds.insert(std::string(m[3]) + (m[1].matched ? " tagged" : "") + ": " + row);
  }
  const std::multiset<std::string> expected = {
      "Liberation Sans tagged: TrueType | WinAnsi | yes yes no",
      "Liberation Sans tagged: CID TrueType | Identity-H | yes yes yes",
      "Liberation Serif Bold Italic tagged: TrueType | WinAnsi | yes yes no",
      "Liberation Mono tagged: TrueType | WinAnsi | yes yes no",
      "DejaVu Serif tagged: CID TrueType | Identity-H | yes yes yes",
      "Helvetica: Type 1 | WinAnsi | no no no"};
  EXPECT_EQ(kinds, expected) << "the font no page selected is not written";
  // The single-byte and the Unicode font of one face are two subsets with two tags.
  std::set<std::string> tags;
  for (const auto& [name, row] : rows) tags.insert(name.substr(0, 6));
  EXPECT_EQ(tags.size(), 6u);

  TToolResult text = RunTool("pdftotext -enc UTF-8 " + Quote(file) + " -");
  ASSERT_EQ(text.status, 0) << text.out;
  for (const std::u16string* line : {&latin, &greek, &cyrillic})
    EXPECT_NE(text.out.find(Utf16ToUtf8(*line)), std::string::npos)
        << Utf16ToUtf8(*line) << "\nnot in:\n"
        << text.out;
  EXPECT_NE(text.out.find("Serif (bold italic) \\ text"), std::string::npos) << text.out;

  // The selected-but-unused fonts still carry a valid range and widths.
  EXPECT_NE(pdf.find("/FirstChar 32\r\n/LastChar 32\r\n"), std::string::npos);
  // Italic angle in degrees from the face (post.italicAngle of Liberation Serif Bold Italic is
  // -16.333).
  std::smatch angle;
  ASSERT_TRUE(std::regex_search(
      pdf, angle, std::regex("Liberation#20Serif#20Bold#20Italic\r\n/ItalicAngle (\\S+)")));
  EXPECT_EQ(angle[1], "-16.33");

  // The subsets, against the installed fonts.
  struct Check {
    const char* name;
    std::string original;
    const char* mode;
    std::string text;
  };
  const Check checks[] = {
      {"Liberation#20Sans", kLiberation + "LiberationSans-Regular.ttf", "ansi", Utf16ToUtf8(latin)},
      {"Liberation#20Serif#20Bold#20Italic", kLiberation + "LiberationSerif-BoldItalic.ttf", "ansi",
       "Serif (bold italic) \\ text"},
      {"Liberation#20Mono", kLiberation + "LiberationMono-Regular.ttf", "ansi", " "},
      {"DejaVu#20Serif", kDejaVu + "DejaVuSerif.ttf", "identity", ""},
  };
  for (const Check& c : checks) {
    SCOPED_TRACE(c.name);
    TToolResult r =
        RunTool(kPython + " " + Script("check_subset.py") + " " + Quote(file) + " " +
                Quote(c.name) + " " + Quote(c.original) + " " + c.mode + " " + Quote(c.text));
    EXPECT_EQ(r.status, 0) << r.out;
  }
  // The Unicode subset of Liberation Sans: the same glyph ids as the face.
  TToolResult r =
      RunTool(kPython + " " + Script("check_subset.py") + " " + Quote(file) +
              " 'Liberation#20Sans' " + Quote(kLiberation + "LiberationSans-Regular.ttf") +
              " identity " + Quote(Utf16ToUtf8(greek + cyrillic)));
  EXPECT_EQ(r.status, 0) << r.out;
}

// A face listed as not to embed stays out of its single-byte font only: the Identity-H font
// of the same face addresses glyphs by id and is embedded all the same, so readers need no
// substitute that could not follow the ids.
TEST(PDFFonts, NonEmbeddedFontsLeaveIdentityHFontsEmbedded) {
  TTempDir dir;
  std::string file = dir.File("nonembedded.pdf");
  TFontDoc doc;
  doc.fonts.NonEmbeddedFonts = {"arial"};
  doc.Show(doc.fonts.GetFont("Arial", 0, false), "Plain words");
  doc.ShowWide(doc.fonts.GetFont("Arial", 0, true), u"Καλημέρα");
  const std::string pdf = doc.Finish(file);
  ExpectQpdfClean(file);
  auto rows = PdfFonts(file);
  std::multiset<std::string> kinds;
  for (const auto& [name, row] : rows)
    kinds.insert(std::regex_replace(name, std::regex("^[A-Z]{6}\\+"), "tagged ") + ": " + row);
  const std::multiset<std::string> expected = {
      "Liberation Sans: TrueType | WinAnsi | no no no",
      "tagged Liberation Sans: CID TrueType | Identity-H | yes yes yes"};
  EXPECT_EQ(kinds, expected);
  TToolResult text = RunTool("pdftotext -enc UTF-8 " + Quote(file) + " -");
  EXPECT_NE(text.out.find("Καλημέρα"), std::string::npos) << text.out;
  // Cap heights come from the face and lie below the ascent.
  std::smatch m;
  for (auto it = pdf.cbegin();
       std::regex_search(it, pdf.cend(), m, std::regex("/Ascent (-?\\d+)\r\n/CapHeight (-?\\d+)"));
       it = m[0].second) {
    EXPECT_GT(std::stoi(m[2]), 0);
    EXPECT_LE(std::stoi(m[2]), std::stoi(m[1]));
  }
}

TEST(PDFFonts, WidthsRangeAndToUnicodeBlocks) {
  TPDFEngine engine;
  TPDFFonts fonts(&engine);
  auto* sans = static_cast<TPDFTrueTypeFont*>(fonts.GetFont("Arial", 0, false));
  sans->MarkTextUsed("AB");
  EXPECT_EQ(sans->FirstChar(), 65);
  EXPECT_EQ(sans->LastChar(), 66);
  EXPECT_EQ(sans->GetCharWidth('A'), 667);  // 1366 of 2048 units
  sans->MarkCharUsed(0xFF);
  EXPECT_EQ(sans->LastChar(), 255) << "0xFF is a code page 1252 character";
  EXPECT_EQ(sans->GetCharWidth(0xFF), 500) << "y with diaeresis, 1024 of 2048 units";

  auto* wide = static_cast<TPDFTrueTypeUnicodeFont*>(fonts.GetFont("DejaVu Sans", 0, true));
  TTTFData& data = wide->Data();
  EXPECT_EQ(data.MarkCodeUsed(0xE000), 0) << "a code without a glyph shows .notdef";
  EXPECT_EQ(data.MarkGlyphUsed(65535), 0) << "a glyph id beyond the face is .notdef";
  // 250 glyphs used: three blocks of 100, 100 and 50 entries (.notdef has no code).
  int marked = 0;
  for (char32_t c = 0x400; marked < 250; ++c)
    if (data.Find(c) && data.MarkCodeUsed(c)) ++marked;
  std::string cmap = data.ToUnicodeCMap();
  EXPECT_NE(cmap.find("<0000> <FFFF>"), std::string::npos);
  std::regex block("(\\d+) beginbfchar");
  std::vector<std::string> counts;
  for (auto it = std::sregex_iterator(cmap.begin(), cmap.end(), block);
       it != std::sregex_iterator(); ++it)
    counts.push_back((*it)[1]);
  // Some Cyrillic codes may share glyphs; each glyph is listed once.
  ASSERT_GE(counts.size(), 2u);
  EXPECT_EQ(counts[0], "100");
  EXPECT_EQ(counts[1], "100");
  // /W lists runs of consecutive glyphs with their widths.
  TFontService& service = TFontService::Instance();
  TTTFData unused(service.Load(*service.Resolve("DejaVu Sans", 0)), "DejaVu Sans", 0);
  EXPECT_EQ(unused.WidthArray(), "[]");
  EXPECT_EQ(data.WidthArray().rfind("[0[", 0), 0u) << "glyph 0 was used, so it leads";
}

TEST(PDFFonts, HostileFacesSubsetWithoutFault) {
  // Composite glyphs that refer to each other, a cmap pointing past the font and a loca past
  // glyf: the subsets are built and hold what could be read.
  TinyFont cyclic;
  std::string g0 = TinyFont::SimpleGlyph(), g1 = TinyFont::Composite({2}),
              g2 = TinyFont::Composite({1, 3}), g3 = g0;
  cyclic.tables["glyf"] = g0 + g1 + g2 + g3;
  uint16_t o = 0;
  std::string loca = TinyFont::U16(0);
  for (const auto& g : {g0, g1, g2, g3}) loca += TinyFont::U16(o += uint16_t(g.size() / 2));
  cyclic.tables["loca"] = loca;
  TinyFont broken;
  broken.tables["cmap"] = TinyFont::Cmap4('A', 'B', 0, 0xFFF0);
  broken.tables["loca"].replace(4, 2, TinyFont::U16(0xFFFF));
  TinyFont bare;  // no hinting tables, no OS/2, no post, no name
  for (TinyFont* f : {&cyclic, &broken, &bare}) {
    auto face = std::make_shared<TFontFace>(f->Build());
    std::string ansi = BuildAnsiSubset(*face, {'A', 'B', 'C', 0xFF});
    TFontFace again(ansi);
    EXPECT_LE(again.NumGlyphs(), 4);
    TTTFData data(face, "Tiny", 0);
    data.MarkCodeUsed('A');
    data.MarkCodeUsed('B');
    TFontFace subset(data.BuildFontFile());
    EXPECT_LE(subset.NumGlyphs(), 4);
    EXPECT_EQ(subset.GlyphOf('A'), face->GlyphOf('A'));
  }
}

TEST(PDFFonts, EncryptedDocumentsKeepFontsReadable) {
  for (TPDFSecurityState state : {ss40RC4, ss128RC4, ss128AES}) {
    SCOPED_TRACE(int(state));
    TTempDir dir;
    std::string file = dir.File("secret.pdf");
    TFontDoc doc(state);
    doc.Show(doc.fonts.GetFont("Arial", fsBold, false), "Secret words");
    doc.ShowWide(doc.fonts.GetFont("Arial", fsBold, true), u"Секрет λόγια");
    doc.Finish(file);
    ExpectQpdfClean(file, "user");
    TToolResult text = RunTool("pdftotext -enc UTF-8 -upw user " + Quote(file) + " -");
    EXPECT_EQ(text.status, 0) << text.out;
    EXPECT_NE(text.out.find("Secret words"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Секрет λόγια"), std::string::npos) << text.out;
  }
}

TEST(PDFFonts, NamesEscapeEveryByteTheyMust) {
  const std::pair<std::string, std::string> cases[] = {
      {"Times New Roman", "Times#20New#20Roman"},
      {"A(b)[c]{d}<e>/f%g#h", "A#28b#29#5Bc#5D#7Bd#7D#3Ce#3E#2Ff#25g#23h"},
      {"Caf\xC3\xA9\tX", "Caf#C3#A9#09X"},
      {"~!", "~!"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(PDFNameEscape(in), out) << in;
  const std::string tag = SubsetTag("TT0|Liberation Sans|65,66");
  EXPECT_TRUE(std::regex_match(tag, std::regex("[A-Z]{6}"))) << tag;
  EXPECT_EQ(tag, SubsetTag("TT0|Liberation Sans|65,66")) << "the same subset, the same tag";
  EXPECT_NE(tag, SubsetTag("TT1|Liberation Sans|65,66"));
}

TEST(PDFFonts, SymbolFaceSubsetMapsCodesThroughTheSymbolTable) {
  // A face whose only Windows subtable is the symbol one (platform 3, encoding 0, U+F0xx).
  TinyFont symbol;
  std::string& cmap = symbol.tables["cmap"] = TinyFont::Cmap4(0xF041, 0xF042, uint16_t(1 - 0xF041));
  cmap.replace(6, 2, TinyFont::U16(0));
  TFontFace face(symbol.Build());
  ASSERT_TRUE(face.Symbolic());
  EXPECT_EQ(face.GlyphOf('A'), 1);
  TFontFace subset(BuildAnsiSubset(face, {'B'}));
  EXPECT_TRUE(subset.Symbolic());
  EXPECT_EQ(subset.NumGlyphs(), 4) << ".notdef, B and B's two components";
  EXPECT_EQ(subset.GlyphOf(0xF042), 2) << "B after its component glyph 1";
  EXPECT_EQ(subset.Components(2), (std::vector<uint16_t>{1, 3})) << "components renumbered";
  EXPECT_EQ(subset.GlyphOf('A'), 0) << "A was not used";
}
