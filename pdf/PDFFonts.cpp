/*
 * Turns face-name requests into PDF font objects and writes them out. TPDFFonts resolves a name,
 * style and kind first through a per-request cache, then through the font service's match and a
 * per-face cache. It falls back to one of the 14 standard Type1 fonts when no face with outlines
 * loads. Every font it creates becomes CurrentFont. At save time only fonts a page used are
 * written: standard fonts as one dictionary, single-byte TrueType fonts with a descriptor, /Widths
 * and an optional subset, and Unicode fonts as a Type0 over a CIDFontType2 with ToUnicode. Subset
 * names carry a tag hashed from what they embed.
 */
#include "PDFFonts.h"

#include <cmath>

#include "FontService.h"
#include "PDFFontSubset.h"
#include "PDFMisc.h"
#include "ZLib.h"

namespace {
// kStandard groups each family in fours (regular, bold, oblique or italic, bold oblique), an order
// StandardVariant and TPDFStandardFont::Style rely on; ascent and descent are in 1000ths of an em.
struct StandardInfo {
  const char* resource;
  const char* baseFont;
  int ascent, descent;
};
constexpr StandardInfo kStandard[14] = {
    {"Helv", "Helvetica", 728, -210},
    {"HeBo", "Helvetica-Bold", 728, -210},
    {"HeOb", "Helvetica-Oblique", 728, -208},
    {"HeBO", "Helvetica-BoldOblique", 728, -210},
    {"TiRo", "Times-Roman", 613, -188},
    {"TiBo", "Times-Bold", 633, -209},
    {"TiIt", "Times-Italic", 613, -188},
    {"TiBI", "Times-BoldItalic", 633, -216},
    {"Cour", "Courier", 693, -216},
    {"CoBo", "Courier-Bold", 677, -216},
    {"CoOb", "Courier-Oblique", 694, -216},
    {"CoBO", "Courier-BoldOblique", 677, -217},
    {"Symb", "Symbol", 1000, 0},
    {"ZaDb", "ZapfDingbats", 1000, 0},
};

int Scale1000(int units, const TFontFace& face) {
  // At 2048 units per em, an ascender of 1854 gives 1854 * 1000 / 2048 = 905.27, rounded to 905.
  return int(std::lround(units * 1000.0 / face.Metrics().unitsPerEm));
}

int StandardVariant(uint8_t style) {
  bool bold = style & fsBold, italic = style & fsItalic;
  // The result is the offset within a family group: bold and italic gives 3.
  return bold && italic ? 3 : bold ? 1 : italic ? 2 : 0;
}

// PDF name of a face: "Times New Roman" bold and italic gives "Times New Roman Bold Italic",
// escaped as a name.
std::string FontName(const std::string& face, uint8_t style) {
  std::string name = face;
  if (style & fsBold) name += " Bold";
  if (style & fsItalic) name += " Italic";
  return PDFNameEscape(name);
}

// Writes the compressed font file as a stream object; returns its number.
int SaveFontFile(TPDFEngine& engine, const std::string& file) {
  // /Length1 carries the uncompressed size, as FontFile2 requires, and /Length the stored size.
  std::string packed = ZCompress(file);
  int id = engine.GetNextID();
  engine.StartObj(id);
  engine.SaveToStream("/Filter /FlateDecode /Length " +
                      IStr(engine.StreamLength(int64_t(packed.size()))) + " /Length1 " +
                      IStr(int64_t(file.size())));
  engine.StartStream();
  engine.CryptStream(packed, id);
  engine.CloseStream();
  return id;
}

int SaveDescriptor(TPDFEngine& engine, const TFontFace& face, const std::string& name, bool italic,
                   int fontFile) {
  const TFontMetrics& m = face.Metrics();
  // Descriptor flags: 1 fixed pitch, 4 symbolic, 32 non-symbolic, 64 italic.
  int flags = face.Symbolic() ? 4 : 32;
  if (m.fixedPitch) flags |= 1;
  if (italic) flags |= 64;
  int id = engine.GetNextID();
  engine.StartObj(id);
  engine.SaveToStream("/Type /FontDescriptor");
  engine.SaveToStream("/Ascent " + IStr(Scale1000(m.typoAscender, face)));
  engine.SaveToStream("/CapHeight " + IStr(Scale1000(m.capHeight, face)));
  engine.SaveToStream("/Descent " + IStr(Scale1000(m.typoDescender, face)));
  engine.SaveToStream("/Flags " + IStr(flags));
  engine.SaveToStream("/FontBBox [" + IStr(Scale1000(m.xMin, face)) + " " +
                      IStr(Scale1000(m.yMin, face)) + " " + IStr(Scale1000(m.xMax, face)) + " " +
                      IStr(Scale1000(m.yMax, face)) + "]");
  engine.SaveToStream("/FontName /" + name);
  engine.SaveToStream("/ItalicAngle " + FloatStr(m.italicAngle));
  // StemV is written as a fixed value, not measured from the face.
  engine.SaveToStream("/StemV 87");
  // A fontFile of 0 means nothing was embedded, so the descriptor names the font only.
  if (fontFile) engine.SaveToStream("/FontFile2 " + RefStr(fontFile));
  engine.CloseObj();
  return id;
}

std::string Key(bool unicode, std::string_view name, uint8_t style) {
  // Arial requested as Unicode with bold gives "U|ARIAL|1"; case in the name does not matter.
  return std::string(unicode ? "U|" : "A|") + UpperCaseASCII(name) + "|" + IStr(style);
}
}  // namespace

std::string PDFNameEscape(std::string_view name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (c < 0x21 || c > 0x7E ||
        std::string_view("#()<>[]{}/%").find(char(c)) != std::string_view::npos) {
      out += '#';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

std::string SubsetTag(std::string_view seed) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a: the same subset gets the same tag
  for (unsigned char c : seed) h = (h ^ c) * 1099511628211ull;
  std::string tag;
  // The tag is six base-26 digits of the hash, lowest first, written as capital letters.
  for (int i = 0; i < 6; ++i, h /= 26) tag += char('A' + h % 26);
  return tag;
}

// --- standard fonts -----------------------------------------------------------------------

TPDFStandardFont::TPDFStandardFont(TPDFEngine* engine, int index)
    : TPDFFont(engine), index_(index < 0 || index > 13 ? 0 : index) {
  // An index outside 0-13 falls back to 0, Helvetica.
  ResourceName = kStandard[index_].resource;
}

std::string TPDFStandardFont::BaseFont() const {
  return kStandard[index_].baseFont;
}
int TPDFStandardFont::GetAscent() {
  return kStandard[index_].ascent;
}
int TPDFStandardFont::GetDescent() {
  return kStandard[index_].descent;
}
uint8_t TPDFStandardFont::Style() const {
  // Symbol and ZapfDingbats report no bold or italic.
  if (index_ >= 12) return 0;
  int v = index_ % 4;
  return uint8_t((v == 1 || v == 3 ? fsBold : 0) | (v >= 2 ? fsItalic : 0));
}

int TPDFStandardFont::GetCharWidth(int code) {
  if (code < 0 || code > 255) throw Exception("Out of range");
  return StandardFontWidth(index_, code);
}

void TPDFStandardFont::Save() {
  engine_->StartObj(GetID());
  engine_->SaveToStream("/Type /Font");
  engine_->SaveToStream("/Subtype /Type1");
  engine_->SaveToStream("/BaseFont /" + BaseFont());
  // Symbol and ZapfDingbats keep their built-in encoding.
  if (index_ < 12) engine_->SaveToStream("/Encoding /WinAnsiEncoding");
  engine_->CloseObj();
}

// --- single-byte TrueType ------------------------------------------------------------------

TPDFTrueTypeFont::TPDFTrueTypeFont(TPDFEngine* engine, std::shared_ptr<const TFontFace> face,
                                   std::string faceName, uint8_t style)
    : TPDFFont(engine), face_(std::move(face)), faceName_(std::move(faceName)), style_(style) {
  // The face name is compared without case; the flag only changes /Encoding for non-symbolic
  // faces.
  macRoman_ = UpperCaseASCII(faceName_) == "WINGDINGS";
  for (int c = 0; c < 256; ++c) {
    char32_t key = face_->Symbolic() ? char32_t(c) : char32_t(Cp1252ToUnicode(uint8_t(c)));
    // Widths are computed once for all 256 codes, through the same key choice BuildAnsiSubset
    // uses.
    widths_[c] = face_->Width1000(face_->GlyphOf(key));
  }
  ascent_ = Scale1000(face_->Metrics().ascent, *face_);
  descent_ = Scale1000(face_->Metrics().descent, *face_);
}

void TPDFTrueTypeFont::MarkCharUsed(int code) {
  // Codes wrap to a byte: 0x141 marks 0x41.
  used_[code & 0xFF] = true;
}

void TPDFTrueTypeFont::MarkTextUsed(std::string_view text) {
  for (unsigned char c : text) used_[c] = true;
}

int TPDFTrueTypeFont::FirstChar() const {
  int c = 0;
  while (c < 256 && !used_[c]) ++c;
  // With no code used this returns 255 while LastChar returns 0, which lets Save detect the empty
  // case.
  return c < 256 ? c : 255;
}

int TPDFTrueTypeFont::LastChar() const {
  int c = 255;
  while (c >= 0 && !used_[c]) --c;
  return c >= 0 ? c : 0;
}

void TPDFTrueTypeFont::MarkAllUsed() {
  // Control codes below 32 stay unmarked.
  for (int c = 32; c < 256; ++c) MarkCharUsed(c);
}

void TPDFTrueTypeFont::Save() {
  if (FirstChar() > LastChar()) MarkCharUsed(32);  // nothing shown: still a valid range and widths
  const int first = FirstChar(), last = LastChar();
  std::vector<uint8_t> codes;
  for (int c = first; c <= last; ++c)
    if (used_[c]) codes.push_back(uint8_t(c));
  std::string name = FontName(faceName_, style_);
  int fontFile = 0;
  // Without embedding, or for a face with no outlines, the plain face name is used.
  if (Embed && face_->HasOutlines()) {
    name =
        SubsetTag(ResourceName + "|" + faceName_ + "|" + std::string(codes.begin(), codes.end())) +
        "+" + name;
    fontFile = SaveFontFile(*engine_, BuildAnsiSubset(*face_, codes));
  }
  int descriptor = SaveDescriptor(*engine_, *face_, name, face_->Italic(), fontFile);
  engine_->StartObj(GetID());
  engine_->SaveToStream("/Type /Font");
  engine_->SaveToStream("/Subtype /TrueType");
  engine_->SaveToStream("/BaseFont /" + name);
  engine_->SaveToStream("/FirstChar " + IStr(first));
  engine_->SaveToStream("/LastChar " + IStr(last));
  if (!face_->Symbolic())
    engine_->SaveToStream(macRoman_ ? "/Encoding /MacRomanEncoding" : "/Encoding /WinAnsiEncoding");
  engine_->SaveToStream("/FontDescriptor " + RefStr(descriptor));
  std::string widths = "/Widths [";
  for (int c = first; c <= last; ++c) {
    // Unused codes inside the range are written with width 0.
    widths += used_[c] ? IStr(widths_[c]) + " " : "0 ";
    if (c % 16 == 0) widths += "\r\n";
  }
  engine_->SaveToStream(widths + "]");
  engine_->CloseObj();
}

// --- Unicode TrueType ----------------------------------------------------------------------

TPDFTrueTypeUnicodeFont::TPDFTrueTypeUnicodeFont(TPDFEngine* engine,
                                                 std::shared_ptr<const TFontFace> face,
                                                 std::string faceName, uint8_t style)
    : TPDFFont(engine), data_(face, std::move(faceName), style) {
  // These come from the face's ascent and descent, while the descriptor uses the typo values.
  ascent_ = Scale1000(face->Metrics().ascent, *face);
  descent_ = Scale1000(face->Metrics().descent, *face);
}

void TPDFTrueTypeUnicodeFont::Save() {
  const TFontFace& face = data_.Face();
  std::string name = FontName(data_.FaceName(), data_.Style());
  int fontFile = 0;
  if (Embed && face.HasOutlines()) {
    std::string seed = ResourceName + "|" + data_.FaceName() + "|";
    // The glyph ids in the seed give each distinct set of glyphs its own tag.
    for (uint16_t g : data_.UsedGlyphs()) seed += IStr(g) + ",";
    name = SubsetTag(seed) + "+" + name;
    fontFile = SaveFontFile(*engine_, data_.BuildFontFile());
  }
  int descriptor = SaveDescriptor(*engine_, face, name, face.Italic(), fontFile);

  // Object order: font file, descriptor, descendant CIDFont, ToUnicode, then the Type0 dictionary
  // under this font's own id, which pages refer to.
  int descendant = engine_->GetNextID();
  engine_->StartObj(descendant);
  engine_->SaveToStream("/Type /Font");
  engine_->SaveToStream("/BaseFont /" + name);
  engine_->SaveToStream("/Subtype /CIDFontType2");
  // The strings are encrypted with the descendant's object number, the object that holds them.
  engine_->SaveToStream("/CIDSystemInfo <</Ordering" +
                        engine_->CryptString("Identity", descendant) + "/Registry" +
                        engine_->CryptString("Adobe", descendant) + "/Supplement 0>>");
  // CIDs missing from /W get the 1000-unit default width.
  engine_->SaveToStream("/DW 1000");
  engine_->SaveToStream("/W" + data_.WidthArray());
  // Identity-H codes are glyph ids, and this map uses them directly as glyph indexes into the font
  // file.
  engine_->SaveToStream("/CIDToGIDMap /Identity");
  engine_->SaveToStream("/FontDescriptor " + RefStr(descriptor));
  engine_->CloseObj();

  int toUnicode = engine_->GetNextID();
  engine_->StartObj(toUnicode);
  engine_->SaveStreamData(toUnicode, data_.ToUnicodeCMap(), true);

  engine_->StartObj(GetID());
  engine_->SaveToStream("/Type /Font");
  engine_->SaveToStream("/Subtype /Type0");
  engine_->SaveToStream("/BaseFont /" + name);
  engine_->SaveToStream("/Encoding /Identity-H");
  engine_->SaveToStream("/DescendantFonts [" + RefStr(descendant) + "]");
  engine_->SaveToStream("/ToUnicode " + RefStr(toUnicode));
  engine_->CloseObj();
}

// --- manager -------------------------------------------------------------------------------

void TPDFFonts::Clear() {
  // Clearing drops every font and both caches, so lookups afterwards create new objects.
  fonts_.clear();
  byRequest_.clear();
  byFace_.clear();
  CurrentFont = nullptr;
  ItalicEmulation = false;
}

void TPDFFonts::Save() {
  // Fonts no page selected are skipped entirely, so they need no object of their own.
  for (auto& f : fonts_)
    if (f->UsedOnPage) f->Save();
}

TPDFFont* TPDFFonts::Add(std::unique_ptr<TPDFFont> font) {
  fonts_.push_back(std::move(font));
  // Every newly added font becomes the current one.
  CurrentFont = fonts_.back().get();
  return CurrentFont;
}

TPDFStandardFont* TPDFFonts::GetStandardFont(int index) {
  if (index < 0 || index > 13) throw Exception("Out of range");
  // A standard font is created once per index and reused after that.
  for (auto& f : fonts_)
    if (f->IsStandard() && static_cast<TPDFStandardFont*>(f.get())->Index() == index)
      return static_cast<TPDFStandardFont*>(f.get());
  return static_cast<TPDFStandardFont*>(Add(std::make_unique<TPDFStandardFont>(engine_, index)));
}

TPDFFont* TPDFFonts::GetFont(std::string_view name, uint8_t style, bool unicode) {
  // Only the bold and italic bits take part in lookup.
  style &= fsBold | fsItalic;
  ItalicEmulation = false;
  const std::string upper = UpperCaseASCII(name);
  TPDFFont* font = nullptr;
  if (EmulateStandardFont && !unicode &&
      (upper == "ARIAL" || upper == "TIMES NEW ROMAN" || upper == "COURIER NEW")) {
    // Times New Roman italic gives base 4 plus variant 2, index 6 (Times-Italic).
    int base = upper == "ARIAL" ? 0 : upper == "TIMES NEW ROMAN" ? 4 : 8;
    font = GetStandardFont(base + StandardVariant(style));
  } else {
    font = Lookup(name, style, unicode);
  }
  // This is set whenever italic was asked for and the chosen font has none, a standard font
  // included.
  ItalicEmulation = (style & fsItalic) && !(font->Style() & fsItalic);
  return font;
}

TPDFFont* TPDFFonts::Lookup(std::string_view name, uint8_t style, bool unicode) {
  const std::string request = Key(unicode, name, style);
  // A cache hit returns the earlier result, fallbacks included.
  if (auto it = byRequest_.find(request); it != byRequest_.end()) return it->second;

  // The face the font service matches for the name: the face the text was measured with.
  TFontService& service = TFontService::Instance();
  std::optional<TFaceInfo> info;
  std::shared_ptr<const TFontFace> face;
  try {
    // Match can throw before Load runs; face stays null on either failure.
    info = service.Match(name, style);
    face = service.Load(*info);
  } catch (const Exception&) {
    face = nullptr;  // no TrueType face, or an unreadable file: a standard font stands in
  }
  TPDFFont* font;
  if (!face || !face->HasOutlines()) {
    const std::string upper = UpperCaseASCII(name);
    // "DejaVu Sans Mono" contains MONO and maps to Courier. "Noto Serif" maps to Times, but "MS
    // Sans Serif" is moved back to Helvetica by the SANS check.
    int base =
        upper.find("COURIER") != std::string::npos || upper.find("MONO") != std::string::npos  ? 8
        : upper.find("TIMES") != std::string::npos || upper.find("SERIF") != std::string::npos ? 4
                                                                                               : 0;
    if (upper.find("SANS") != std::string::npos && base == 4) base = 0;
    font = GetStandardFont(base + StandardVariant(style));
  } else {
    // info is set here, because a non-null face means Match succeeded.
    font = FaceFont(face, info->family, unicode, name);
  }
  // Both outcomes are cached under the request key.
  byRequest_[request] = font;
  return font;
}

TPDFFont* TPDFFonts::FaceFont(const std::shared_ptr<const TFontFace>& face,
                              const std::string& family, bool unicode, std::string_view name) {
  // The style comes from the loaded face itself, so requests that match the same face share one
  // font.
  const uint8_t faceStyle = uint8_t((face->Bold() ? fsBold : 0) | (face->Italic() ? fsItalic : 0));
  const std::string faceKey =
      Key(unicode, std::to_string(reinterpret_cast<uintptr_t>(face.get())), faceStyle);
  // Another name of a face already in the document: embed it once.
  if (auto it = byFace_.find(faceKey); it != byFace_.end()) return it->second;
  std::unique_ptr<TPDFFont> made;
  if (unicode) {
    auto u = std::make_unique<TPDFTrueTypeUnicodeFont>(engine_, face, family, faceStyle);
    // A Unicode font is always embedded; NonEmbeddedFonts is not consulted for it.
    u->Embed = true;
    made = std::move(u);
  } else {
    made = std::make_unique<TPDFTrueTypeFont>(engine_, face, family, faceStyle);
  }
  // The name is taken from the count before Add: with three fonts already present it is TT3.
  made->ResourceName = "TT" + IStr(GetCount());
  // The list applies to single-byte fonts only: an Identity-H font addresses glyphs by id,
  // which no reader can map onto a font of its own, so it is always embedded.
  if (!unicode) {
    bool embed = true;
    for (const auto& n : NonEmbeddedFonts)
      if (UpperCaseASCII(n) == UpperCaseASCII(name)) embed = false;
    static_cast<TPDFTrueTypeFont*>(made.get())->Embed = embed;
  }
  TPDFFont* font = Add(std::move(made));
  byFace_[faceKey] = font;
  return font;
}

TPDFFont* TPDFFonts::GetFallbackFont(std::string_view name, uint8_t style, char32_t c) {
  style &= fsBold | fsItalic;
  // A null face from the service gives null through GetFaceFont.
  return GetFaceFont(TFontService::Instance().Fallback(name, style, c));
}

TPDFFont* TPDFFonts::GetFaceFont(const std::shared_ptr<const TFontFace>& face) {
  if (!face || !face->HasOutlines()) return nullptr;
  // FaceFont may call Add, which would change CurrentFont; the caller's current font is put back
  // afterwards.
  TPDFFont* const current = CurrentFont;
  // The family name serves both as the font's face name and as the request name.
  TPDFFont* font = FaceFont(face, face->FamilyName(), true, face->FamilyName());
  CurrentFont = current;
  return font;
}
