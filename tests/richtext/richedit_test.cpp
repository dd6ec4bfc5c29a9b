// The rich-edit control: loading and saving in every format, the line lists, character and
// paragraph attributes of the selection and the default text, URL detection and link events.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "Encoding.h"
#include "RichEdit2.h"
#include "RtfReader.h"

namespace {

const std::string kStem =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang7177"
    "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fnil\\fcharset2 Symbol;}}\r\n"
    "\\viewkind4\\uc1\\pard\\f0\\fs20 Which \\b planet\\b0  is red?\\par\r\n"
    "Caf\\'e9 line\\par\r\n}\r\n";

void Load(TCustomRichEditEx& edit, const std::string& bytes) {
  TReadOnlyMemoryStream stream(bytes);
  edit.Lines().LoadFromStream(stream);
}

std::string Save(TCustomRichEditEx& edit) {
  TMemoryStream out;
  edit.Lines().SaveToStream(out);
  return out.Data();
}

// A stream that takes no bytes.
class TFullStream : public TMemoryStream {
 public:
  int64_t Write(const void*, int64_t) override { return 0; }
};

TEST(RichEditControl, StartsAsTheControlDoes) {
  TRichEditEx edit;
  EXPECT_EQ(edit.AutoURLDetect(), adNone);
  EXPECT_FALSE(edit.ShowSelectionBar());
  EXPECT_EQ(edit.LangOptions(), uint32_t(loAutoFont));
  EXPECT_TRUE(edit.WordFormatting());
  EXPECT_EQ(edit.URLColor(), clBlue);
  EXPECT_EQ(edit.URLCursor(), crHandPoint);
  EXPECT_EQ(edit.InputFormat(), ifRTF);
  EXPECT_EQ(edit.OutputFormat(), ofRTF);
  EXPECT_TRUE(edit.AutoVerbMenu());
  EXPECT_FALSE(edit.IncludeOLE());
  const char* schemes[] = {"e-mail", "http", "file",     "mailto", "ftp",  "https",
                           "gopher", "nntp", "prospero", "telnet", "news", "wais"};
  ASSERT_EQ(edit.CustomURLs().Count(), 12);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(edit.CustomURLs().Items(i).Name, schemes[i]);
    EXPECT_EQ(edit.CustomURLs().Items(i).Color, clWindowText);
    EXPECT_TRUE(edit.CustomURLs().Items(i).Underline);
  }
  edit.SetMaxLength(0);
  EXPECT_EQ(edit.TextLimit(), 0x7FFFFFFF);
  edit.SetMaxLength(5);
  EXPECT_EQ(edit.TextLimit(), 5);
  edit.SetEnabled(false);
  EXPECT_EQ(edit.Color(), clBtnFace);
  edit.SetEnabled(true);
  EXPECT_EQ(edit.Color(), clWindow);
  edit.SetLanguage(0x0419);
  EXPECT_EQ(edit.CodePage(), 1251u);
}

TEST(RichEditControl, LoadsAndSavesEveryFormat) {
  TRichEditEx edit;
  int changes = 0;
  std::vector<int64_t> progress;
  edit.OnChange = [&](TCustomRichEditEx&) { ++changes; };
  edit.OnLoadProgress = [&](TCustomRichEditEx&, int64_t pos, int64_t size) {
    progress.push_back(pos);
    progress.push_back(size);
  };
  Load(edit, kStem);
  EXPECT_EQ(edit.PlainText(), u"Which planet is red?\r\nCaf\u00E9 line");
  EXPECT_GE(changes, 1);
  EXPECT_EQ(progress, (std::vector<int64_t>{0, int64_t(kStem.size()), int64_t(kStem.size()),
                                            int64_t(kStem.size())}));
  // Saved RTF reads back to the same document.
  EXPECT_TRUE(ReadRtf(Save(edit), edit.Document().DefaultFormat()) == edit.Document());
  edit.SetOutputFormat(ofText);
  EXPECT_EQ(Save(edit), "Which planet is red?\r\nCaf\xE9 line");
  edit.SetOutputFormat(ofUnicode);
  EXPECT_EQ(Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(Save(edit).data()),
                                       Save(edit).size() / 2)),
            "Which planet is red?\r\nCaf\xC3\xA9 line");

  // Not RTF: loaded as text. Text in the control's code page. UTF-16.
  Load(edit, "just words");
  EXPECT_EQ(edit.PlainText(), u"just words");
  edit.SetLanguage(0x0419);
  edit.SetInputFormat(ifText);
  Load(edit, "\xcf\xf0\xe8\r\n\xe2\xe5\xf2");
  EXPECT_EQ(edit.PlainText(), u"\u041F\u0440\u0438\r\n\u0432\u0435\u0442");
  EXPECT_EQ(edit.Lines().Get(1), "\xe2\xe5\xf2");
  edit.SetInputFormat(ifUnicode);
  Load(edit, std::string("a\0\x10\x04", 4));
  EXPECT_EQ(edit.PlainText(), u"a\u0410");

  // A failing stream is reported as the control reports it.
  TFullStream full;
  try {
    edit.Lines().SaveToStream(full);
    FAIL() << "no error";
  } catch (const EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "Failed to Save Stream");
  }
}

TEST(RichEditControl, SelectedInOutWorksOnTheSelection) {
  TRichEditEx edit;
  Load(edit, "{\\rtf1 one two three}");
  edit.SetSelectedInOut(true);
  edit.Select(4, 3);  // "two"
  edit.SetOutputFormat(ofText);
  EXPECT_EQ(Save(edit), "two");
  edit.SetOutputFormat(ofRTF);
  const TRichDocument part = ReadRtf(Save(edit));
  EXPECT_EQ(part.Text(), u"two");
  Load(edit, "{\\rtf1 \\b 2\\par x}");
  EXPECT_EQ(edit.GetTextW(), u"one 2\rx three");
  EXPECT_TRUE(edit.Document().FormatAt(4).Has(CFE_BOLD));
  EXPECT_FALSE(edit.Document().FormatAt(0).Has(CFE_BOLD));
}

TEST(RichEditControl, StoredRtfProperty) {
  TRichEditEx edit;
  EXPECT_FALSE(edit.ShouldStoreRTF());
  Load(edit, kStem);
  ASSERT_TRUE(edit.ShouldStoreRTF());
  const std::string value = edit.WriteRTFProperty();
  EXPECT_EQ(value.back(), '\0');
  TRichEditEx copy;
  int events = 0;
  copy.OnChange = [&](TCustomRichEditEx&) { ++events; };
  copy.OnSelectionChange = [&](TCustomRichEditEx&) { ++events; };
  copy.ReadRTFProperty(value);
  EXPECT_EQ(events, 0);  // both events off while the property is read
  EXPECT_TRUE(copy.Document() == edit.Document());
  EXPECT_TRUE(copy.OnChange != nullptr);
}

TEST(RichEditControl, LineLists) {
  TRichEditEx edit;
  EXPECT_EQ(edit.Lines().Count(), 0);
  edit.Lines().Add("first");
  edit.Lines().Add("second");
  EXPECT_EQ(edit.GetTextW(), u"first\rsecond\r");
  EXPECT_EQ(edit.Lines().Count(), 2);  // the empty last line is not counted
  edit.Lines().Insert(1, "middle");
  EXPECT_EQ(edit.Lines().Text(), "first\r\nmiddle\r\nsecond\r\n");
  edit.Lines().Put(0, "1st");
  edit.Lines().Delete(1);
  EXPECT_EQ(edit.Lines().Text(), "1st\r\nsecond\r\n");
  // Appending past an empty last line puts the text on it: nothing is dropped.
  edit.WideLines().InsertW(3, u"third");
  EXPECT_EQ(edit.GetTextW(), u"1st\rsecond\rthird");
  EXPECT_THROW(edit.WideLines().InsertW(9, u"x"), EStringListError);
  // Past a last line with text: on a new line after it.
  edit.WideLines().InsertW(3, u"fourth");
  EXPECT_EQ(edit.GetTextW(), u"1st\rsecond\rthird\rfourth");
  // Long lines come back whole.
  const std::u16string longLine(5000, u'x');
  edit.WideLines().PutW(0, longLine);
  EXPECT_EQ(edit.WideLines().GetW(0), longLine);
  // The wide list takes the control's locale.
  EXPECT_EQ(edit.WideLines().GetLCID(), edit.Language());
  EXPECT_EQ(edit.WideLines().IndexOfW(u"SECOND"), 1);
  // A line that the length limit cuts is an error, not a silent loss.
  edit.SetMaxLength(edit.GetTextLength() + 3);
  try {
    edit.Lines().Add("too long");
    FAIL() << "no error";
  } catch (const EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "RichEdit line insertion error");
  }
  edit.SetMaxLength(0);
  edit.Lines().SetText("a\r\nb");
  EXPECT_EQ(edit.GetTextW(), u"a\rb\r");
  edit.Lines().Clear();
  EXPECT_EQ(edit.GetTextLength(), 0);
}

TEST(RichEditAttributes, CharacterAttributesOfTheSelection) {
  TRichEditEx edit;
  Load(edit, "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 alpha beta gamma}");
  TTextAttributesEx& sel = edit.SelAttributesEx();
  edit.Select(6, 4);  // "beta"
  sel.SetSize(12);
  EXPECT_EQ(edit.Document().FormatAt(6).height, 240);
  EXPECT_EQ(edit.Document().FormatAt(5).height, 200);
  EXPECT_EQ(edit.Document().FormatAt(10).height, 200);
  EXPECT_EQ(sel.Size(), 12);
  sel.SetColor(RGBColor(1, 2, 3));
  EXPECT_EQ(sel.Color(), RGBColor(1, 2, 3));
  sel.SetColor(clWindowText);  // the automatic colour, not a colour value
  EXPECT_TRUE(edit.Document().FormatAt(6).Has(CFE_AUTOCOLOR));
  EXPECT_EQ(sel.Color(), clWindowText);
  sel.SetName(std::string(40, 'N'));
  EXPECT_EQ(sel.Name(), std::string(31, 'N'));
  sel.SetBackColor(clNone);
  EXPECT_EQ(sel.BackColor(), clNone);
  sel.SetBackColor(RGBColor(255, 255, 0));
  EXPECT_EQ(sel.BackColor(), RGBColor(255, 255, 0));
  sel.SetSubSuperscript(2);
  EXPECT_EQ(sel.SubSuperscript(), 2);
  sel.SetOffset(1.5);
  EXPECT_EQ(edit.Document().FormatAt(6).offset, 30);
  EXPECT_DOUBLE_EQ(sel.Offset(), 1.5);
  sel.SetUnderlineType(CFU_UNDERLINEDOUBLE);
  EXPECT_EQ(sel.UnderlineType(), CFU_UNDERLINEDOUBLE);
  sel.SetUnderlineType(0);
  EXPECT_EQ(sel.UnderlineType(), 0);
  sel.SetBold(true);
  EXPECT_TRUE(sel.Bold());
  EXPECT_EQ(sel.Weight(), 700);
  sel.SetBold(false);
  EXPECT_FALSE(edit.Document().FormatAt(6).IsBold());
  sel.SetPitch(fpFixed);
  EXPECT_EQ(sel.Pitch(), fpFixed);
  EXPECT_EQ(sel.Name(), std::string(31, 'N'));  // the pitch leaves the face as it was

  // Several setters in one update: one change carrying all their masks.
  const int before = sel.Applied();
  sel.BeginUpdate();
  sel.SetItalic(true);
  sel.SetSize(14);
  sel.SetStrikeOut(true);
  EXPECT_EQ(sel.Applied(), before);
  sel.EndUpdate();
  EXPECT_EQ(sel.Applied(), before + 1);
  EXPECT_EQ(sel.LastMask(), uint32_t(CFM_ITALIC | CFM_SIZE | CFM_STRIKEOUT));
  const TRichCharFormat f = edit.Document().FormatAt(7);
  EXPECT_TRUE(f.Has(CFE_ITALIC));
  EXPECT_TRUE(f.Has(CFE_STRIKEOUT));
  EXPECT_EQ(f.height, 280);

  // An empty selection inside a word formats the word (WordFormatting).
  edit.Select(13, 0);  // inside "gamma"
  sel.SetBold(true);
  EXPECT_TRUE(edit.Document().FormatAt(11).Has(CFE_BOLD));
  EXPECT_TRUE(edit.Document().FormatAt(15).Has(CFE_BOLD));
  EXPECT_FALSE(edit.Document().FormatAt(9).Has(CFE_BOLD));
  // Without it, only what is typed next.
  edit.SetWordFormatting(false);
  edit.Select(2, 0);
  sel.SetItalic(true);
  EXPECT_FALSE(edit.Document().FormatAt(0).Has(CFE_ITALIC));
  edit.ReplaceSelW(u"XY");
  EXPECT_TRUE(edit.Document().FormatAt(2).Has(CFE_ITALIC));
  EXPECT_FALSE(edit.Document().FormatAt(4).Has(CFE_ITALIC));
}

TEST(RichEditAttributes, DefaultAttributesAssignAndParagraphs) {
  TRichEditEx edit;
  TFontSpec font;
  font.name = "Times New Roman";
  font.size = 14;
  font.bold = true;
  edit.SetFont(font);
  EXPECT_EQ(edit.DefAttributesEx().Name(), "Times New Roman");
  EXPECT_EQ(edit.DefAttributesEx().Size(), 14);
  EXPECT_TRUE(edit.DefAttributesEx().Bold());
  edit.SetTextW(u"plain text");  // plain text takes the default attributes
  EXPECT_EQ(edit.Document().FormatAt(0).faceName, "Times New Roman");

  edit.Select(0, 5);
  edit.SelAttributesEx().SetItalic(true);
  edit.SelAttributesEx().SetColor(RGBColor(9, 8, 7));
  TRichEditEx other;
  other.SetTextW(u"abc");
  other.SelectAll();
  other.SelAttributesEx().Assign(edit.SelAttributesEx());
  const TRichCharFormat f = other.Document().FormatAt(1);
  EXPECT_EQ(f.faceName, "Times New Roman");
  EXPECT_EQ(f.height, 280);
  EXPECT_TRUE(f.Has(CFE_ITALIC));
  EXPECT_TRUE(f.IsBold());
  EXPECT_EQ(f.textColor, RGBColor(9, 8, 7));
  TFontSpec back;
  edit.SelAttributesEx().AssignTo(back);
  EXPECT_TRUE(back.italic);
  EXPECT_EQ(back.size, 14);

  TParaAttributesEx& para = edit.ParagraphEx();
  para.SetAlignment(taCenter);
  para.SetFirstIndent(36);  // the first line half an inch in
  para.SetLeftIndent(-18);  // the other lines a quarter inch left of it
  const TRichParaFormat& pf = edit.Document().Paragraphs()[0].format;
  EXPECT_EQ(pf.alignment, PFA_CENTER);
  EXPECT_EQ(pf.leftIndent + pf.firstIndent, 720);
  EXPECT_EQ(pf.leftIndent, 360);
  EXPECT_EQ(para.FirstIndent(), 36);
  EXPECT_EQ(para.LeftIndent(), -18);
  para.SetNumbering(nsBullet);
  EXPECT_EQ(para.Numbering(), nsBullet);
  para.SetTab(0, 72);
  EXPECT_EQ(para.TabCount(), 1);
  EXPECT_EQ(para.Tab(0), 72);
}

TEST(RichEditURLs, SchemesAndMailAddresses) {
  struct Case {
    const char16_t* word;
    bool link;
  } cases[] = {
      {u"http:", false},  // the scheme alone
      {u"http:x", true},  // one more character
      {u"HTTPS://EXAMPLE.ORG", true},
      {u"wais:a", true},
      {u"unknown:thing", false},
      {u"a@b.c", true},
      {u"@b.c", false},   // starts with "@"
      {u"ab.c@", false},  // ends with "@"
      {u"a@.bc", false},  // "." right after the "@"
      {u"a@bc", false},   // no "." after it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.word));
    TRichEditEx edit;
    edit.SetAutoURLDetect(adExtended);
    edit.SetTextW(std::u16string(u"see ") + c.word + u" now");
    EXPECT_EQ(edit.Document().FormatAt(5).Has(CFE_LINK), c.link);
    EXPECT_FALSE(edit.Document().FormatAt(1).Has(CFE_LINK));
    if (c.link) {
      EXPECT_TRUE(edit.Document().FormatAt(5).IsUnderlined());
      EXPECT_EQ(edit.Document().FormatAt(5).textColor, clBlue);
    }
  }
}

TEST(RichEditURLs, EventsCursorsAndFormatKept) {
  TRichEditEx edit;
  edit.SetAutoURLDetect(adExtended);
  edit.CustomURLs().AddURL("myapp", RGBColor(0, 128, 0), false, crDefault);
  Load(edit,
       "{\\rtf1{\\colortbl ;\\red255\\green0\\blue0;}go HTTP://X.ORG or myapp:run "
       "\\cf1 red\\cf0  x@y.za}");
  const std::u16string text = edit.GetTextW();
  const int http = int(text.find(u"HTTP")), app = int(text.find(u"myapp")),
            red = int(text.find(u"red")), mail = int(text.find(u"x@y"));
  std::vector<std::u16string> clicked, moved;
  edit.OnURLClick = [&](TCustomRichEditEx&, const std::u16string& url) { clicked.push_back(url); };
  edit.OnURLMove = [&](TCustomRichEditEx&, const std::u16string& url) { moved.push_back(url); };

  int type = -2;
  EXPECT_EQ(edit.URLAt(http + 3, &type), u"HTTP://X.ORG");
  EXPECT_EQ(type, 1);  // the upper-case scheme finds "http"
  EXPECT_EQ(edit.MouseMoveAt(http), crHandPoint);
  edit.ClickAt(http + 1);
  EXPECT_EQ(clicked, (std::vector<std::u16string>{u"HTTP://X.ORG"}));
  EXPECT_EQ(moved, (std::vector<std::u16string>{u"HTTP://X.ORG"}));

  // A custom type's own colour and underline; the mail type by position 0.
  EXPECT_EQ(edit.Document().FormatAt(size_t(app)).textColor, RGBColor(0, 128, 0));
  EXPECT_FALSE(edit.Document().FormatAt(size_t(app)).IsUnderlined());
  EXPECT_EQ(edit.URLAt(mail, &type), u"x@y.za");
  EXPECT_EQ(type, 0);
  // A coloured word that is no link keeps its colour.
  EXPECT_EQ(edit.Document().FormatAt(size_t(red)).textColor, RGBColor(255, 0, 0));
  EXPECT_FALSE(edit.Document().FormatAt(size_t(red)).Has(CFE_AUTOCOLOR));
  // Off a link: the default cursor and no event.
  EXPECT_EQ(edit.MouseMoveAt(0), crDefault);
  edit.ClickAt(0);
  EXPECT_EQ(clicked.size(), 1u);

  // A type whose colour is clWindowText shows in URLColor; a cursor of its own wins.
  TRichEditEx other;
  other.SetURLColor(RGBColor(200, 0, 200));
  other.CustomURLs().AddURL("ftp", clWindowText, true, -18);
  other.SetAutoURLDetect(adExtended);
  other.SetTextW(u"ftp:host");
  EXPECT_EQ(other.Document().FormatAt(1).textColor, RGBColor(200, 0, 200));
  EXPECT_EQ(other.MouseMoveAt(1), -18);

  // Editing a link away unmarks it.
  other.SelectAll();
  other.ReplaceSelW(u"ftp host");
  EXPECT_FALSE(other.Document().FormatAt(1).Has(CFE_LINK));
}

}  // namespace

// Files go through the conversion registered for their extension (any case), others through the
// plain one; protected text changes only with the owner's leave; the clipboard question counts
// objects and characters; a new object gets a storage of its own.
TEST(RichEditControl, ConversionsProtectionClipboardAndStorage) {
  struct TUpper : TConversion {
    std::string ConvertReadStream(TStream& stream) override {
      std::string bytes = stream.ReadAll();
      for (char& c : bytes)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
      return bytes;
    }
    void ConvertWriteStream(TStream& stream, std::string_view bytes) override {
      stream.WriteBytes("[" + std::string(bytes) + "]");
    }
  };
  RegisterConversionFormat(".UPPER", [] { return std::make_unique<TUpper>(); });
  // A folder of the process's own: test runs of other checkouts share the temporary folder.
  const std::string dir = ::testing::TempDir() + "/richedit-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/a.Upper";
  TRichEditEx edit;
  edit.SetInputFormat(ifText);
  edit.SetOutputFormat(ofText);
  {
    TFileStream f(file, fmCreate);
    f.WriteBytes("hello");
  }
  edit.Lines().LoadFromFile(file);
  EXPECT_EQ(edit.GetTextW(), u"HELLO");
  edit.Lines().SaveToFile(dir + "/b.upper");
  edit.Lines().SaveToFile(dir + "/b.txt");
  {
    TFileStream upper(dir + "/b.upper", fmOpenRead), txt(dir + "/b.txt", fmOpenRead);
    EXPECT_EQ(upper.ReadAll().front(), '[');
    EXPECT_EQ(txt.ReadAll().front(), 'H');
  }
  std::filesystem::remove_all(dir);

  edit.SetTextW(u"open LOCKED open");
  edit.Document().ChangeFormat(5, 11, [](TRichCharFormat& f) { f.Set(CFE_PROTECTED, true); });
  int asked = 0;
  bool allow = false;
  edit.OnProtectChange = [&](TCustomRichEditEx&, int start, int end, bool& allowChange) {
    ++asked;
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 8);
    allowChange = allow;
  };
  edit.Select(6, 2);
  edit.ReplaceSelW(u"x");
  EXPECT_EQ(edit.GetTextW(), u"open LOCKED open");  // refused
  allow = true;
  edit.Select(6, 2);
  edit.ReplaceSelW(u"x");
  EXPECT_EQ(edit.GetTextW(), u"open LxKED open");
  EXPECT_EQ(asked, 2);
  edit.Select(0, 4);
  edit.ReplaceSelW(u"shut");  // unprotected: nobody asked
  EXPECT_EQ(asked, 2);

  edit.SelectAll();
  int objects = -1, chars = -1;
  edit.OnSaveClipboard = [&](TCustomRichEditEx&, int o, int c, bool& save) {
    objects = o;
    chars = c;
    save = false;
  };
  EXPECT_FALSE(edit.SaveClipboard());
  EXPECT_EQ(objects, 0);
  EXPECT_EQ(chars, edit.GetTextLength());

  edit.SetIncludeOLE(true);
  std::shared_ptr<TOleStorage> storage;
  EXPECT_EQ(edit.OleCallback()->GetNewStorage(&storage), S_OK);
  EXPECT_NE(storage, nullptr);
  void* frame = &edit;
  TOleInPlaceFrameInfo info;
  info.cAccelEntries = 7;
  EXPECT_EQ(edit.OleCallback()->GetInPlaceContext(&frame, nullptr, &info), S_OK);
  EXPECT_EQ(frame, nullptr);
  EXPECT_EQ(info.cAccelEntries, 0u);
  EXPECT_EQ(info.cb, sizeof(TOleInPlaceFrameInfo));
}
