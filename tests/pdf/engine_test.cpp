// The engine's framing, numbering, cross-reference table and the security handler, checked
// byte by byte and with qpdf on small files written through the engine alone.
#include <gtest/gtest.h>

#include <regex>

#include "PDFEngine.h"
#include "PDFMisc.h"
#include "PdfTools.h"
#include "Streams.h"

using namespace pdftest;

namespace {

// A one-page file: catalog, page tree, page, content stream and an info dictionary whose
// strings go through the security handler. One number is taken and never written.
std::string WriteMinimalFile(TPDFSecurityState state, const std::string& owner,
                             const std::string& user, TPDFSecurityPermissions perms = {}) {
  TPDFEngine e;
  TMemoryStream out;
  e.InitSecurity(state, perms, "minimal.pdf", owner, user);
  e.SetStream(&out);
  // The header level follows the strength: 2 for 128-bit AES, 1 for 128-bit RC4 and 0 otherwise;
  // the unencrypted file is checked below to start with the 1.4 version line.
  e.SaveHeader(state == ss128AES ? 2 : state == ss128RC4 ? 1 : 0);
  int content = e.GetNextID();
  int page = e.GetNextID();
  // This number is taken but never written, so the cross-reference table must list it as free.
  // With no encryption, content=1, page=2, unused=3, pages=4, info=5 and root=6.
  int unused = e.GetNextID();
  (void)unused;
  int pages = e.GetNextID();
  // Objects go out as 1, 2, 4, 5, 6 here, but the table must still list them by number.
  e.StartObj(content);
  e.SaveStreamData(content, "BT /F1 12 Tf 72 720 Td (Hello) Tj ET\r\n", true);
  e.StartObj(page);
  e.SaveToStream("/Type /Page");
  e.SaveToStream("/Parent " + RefStr(pages));
  e.SaveToStream("/MediaBox [0 0 595 842]");
  e.SaveToStream(
      "/Resources <</Font <</F1 <</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>>>>>");
  e.SaveToStream("/Contents " + RefStr(content));
  e.CloseObj();
  e.StartObj(pages);
  e.SaveToStream("/Type /Pages /Kids [" + RefStr(page) + "] /Count 1");
  e.CloseObj();
  int info = e.GetNextID();
  e.StartObj(info);
  // The string is passed through CryptString with the info object's own number, so every strength
  // encrypts it under that object's key. qpdf's decrypted output must then show the parentheses
  // escaped.
  e.SaveToStream("/Title " + e.CryptString("Secret (title)", info));
  e.CloseObj();
  int encrypt = 0;
  // A number for the encryption dictionary is taken only when encrypting, so root moves from 6 to
  // 7. A zero passed to the trailer must leave /Encrypt out.
  if (state != ssNone) {
    encrypt = e.GetNextID();
    SaveEncryptDictionary(e, encrypt);
  }
  int root = e.GetNextID();
  e.StartObj(root);
  e.SaveToStream("/Type /Catalog /Pages " + RefStr(pages));
  e.CloseObj();
  e.SaveXRefAndTrailer(root, info, e.GetFileID(), encrypt);
  return out.Data();
}

}  // namespace

TEST(PDFEngine, FramingBytes) {
  TPDFEngine e;
  TMemoryStream out;
  e.SetStream(&out);
  // Starting object 1 before any number has been taken is refused with "Out of range".
  EXPECT_THROW(e.StartObj(1), Exception);
  try {
    e.StartObj(1);
  } catch (const Exception& ex) {
    EXPECT_STREQ(ex.what(), "Out of range");
  }
  int a = e.GetNextID();
  int b = e.GetNextID();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  // Object 2 is written before object 1; the output keeps the written order, not the numeric one.
  e.StartObj(b);
  e.SaveToStream("/A 1");
  e.CloseObj();
  // From the expected bytes: StartObj(false) omits "<<", SaveToStream(false) omits the trailing
  // "\r\n", and CloseObj(false) omits ">>", giving a bare array object.
  e.StartObj(a, false);
  e.SaveToStream("[1 2]", false);
  e.CloseObj(false);
  e.Flush();
  EXPECT_EQ(out.Data(), "2 0 obj<<\r\n/A 1\r\n>>\nendobj\r\n1 0 obj\r\n[1 2]\nendobj\r\n");
}

TEST(PDFEngine, XRefListsByNumberAndFreesUnwrittenNumbers) {
  std::string file = WriteMinimalFile(ssNone, "", "");
  // The first 15 bytes are the 10-byte version line followed by a percent sign and four bytes.
  ASSERT_EQ(file.substr(0, 15), "%PDF-1.4\r\n%\xD2\xE5\xD1\xF2");
  // Adding 2 skips the leading "\r\n", so x lands on the "x" of "xref".
  size_t x = file.rfind("\r\nxref\r\n") + 2;
  ASSERT_NE(x, std::string::npos);
  // startxref points at the table.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(file, m, std::regex("startxref\r\n(\\d+)\r\n%%EOF\r\n$")));
  EXPECT_EQ(std::stoul(m[1]), x);
  // 6 numbers: entry 0 heads the free list at 3, the only number never written.
  std::string table = file.substr(x);
  // The table has seven entries: entry 0 plus the six numbers taken.
  EXPECT_EQ(table.substr(0, 11), "xref\r\n0 7\r\n");
  // The 11 skipped bytes are "xref\r\n0 7\r\n", and each entry is exactly 20 bytes.
  std::string entries = table.substr(11, 7 * 20);
  // Entry 0 heads the free list: its offset field names the next free number, 3, with generation
  // 65535.
  EXPECT_EQ(entries.substr(0, 20), "0000000003 65535 f\r\n");
  // Entry 3 points back to 0, which closes the free list.
  EXPECT_EQ(entries.substr(3 * 20, 20), "0000000000 00000 f\r\n");
  for (int n : {1, 2, 4, 5, 6}) {
    std::string entry = entries.substr(size_t(n) * 20, 20);
    ASSERT_TRUE(std::regex_match(entry, std::regex("\\d{10} 00000 n\r\n"))) << entry;
    size_t off = std::stoul(entry.substr(0, 10));
    // The object header is the number plus 6 bytes for " 0 obj". For n=4, the 7 bytes at the
    // offset must read "4 0 obj".
    EXPECT_EQ(file.compare(off, std::to_string(n).size() + 6, std::to_string(n) + " 0 obj"), 0)
        << "object " << n << " not at its offset " << off;
  }
  EXPECT_NE(file.find("/ID [<"), std::string::npos);
  EXPECT_EQ(file.find("/Encrypt"), std::string::npos);
  // The identifier is one digest, twice, and not the bare digest of the file name.
  std::smatch id;
  ASSERT_TRUE(
      std::regex_search(file, id, std::regex("/ID \\[<([0-9A-F]{32})><([0-9A-F]{32})>\\]")));
  EXPECT_EQ(id[1], id[2]);
  EXPECT_NE(id[1], MD5ToHex(MD5Digest("minimal.pdf").data()));

  TTempDir dir;
  WriteFileBytes(dir.File("plain.pdf"), file);
  ExpectQpdfClean(dir.File("plain.pdf"));
}

TEST(PDFEngine, NumberingGrowsPastManySlots) {
  TPDFEngine e;
  // A thousand numbers come out in sequence from 1, and Reset starts the count again at 1.
  for (int i = 1; i <= 1000; ++i) ASSERT_EQ(e.GetNextID(), i);
  e.Reset();
  EXPECT_EQ(e.GetNextID(), 1);
}

TEST(PDFSecurity, PrimitivesMatchPublishedVectors) {
  // RC4 test vectors from the original cipher description.
  EXPECT_EQ(RC4Crypt("Key", "Plaintext"), "\xBB\xF3\x16\xE8\xD9\x40\xAF\x0A\xD3");
  EXPECT_EQ(RC4Crypt("Wiki", "pedia"), "\x10\x21\xBF\x04\x20");
  // The RC4 key must be 1 to 256 bytes long; both an empty key and a 257-byte key throw.
  EXPECT_THROW(RC4Crypt("", "x"), Exception);
  EXPECT_THROW(RC4Crypt(std::string(257, 'k'), "x"), Exception);
  // RFC 1321.
  EXPECT_EQ(MD5ToHex(MD5Digest("").data()), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(MD5ToHex(MD5Digest("abc").data()), "900150983CD24FB0D6963F7D28E17F72");
  // These values fit a 16-byte vector plus the length rounded up to the next multiple of 16 with
  // at least one pad byte: 16 gives 16+32=48, while 0 and 15 both give 16+16=32.
  EXPECT_EQ(AESPaddedLength(16), 48);
  EXPECT_EQ(AESPaddedLength(0), 32);
  EXPECT_EQ(AESPaddedLength(15), 32);
}

TEST(PDFSecurity, PermissionValues) {
  // With nothing granted, the value is -64 for 40-bit and -3904 for 128-bit. Print adds 4 and copy
  // adds 16, so the mixed case is -44.
  EXPECT_EQ(PermissionValue(ss40RC4, {}), -64);
  EXPECT_EQ(PermissionValue(ss128RC4, {}), -3904);
  EXPECT_EQ(PermissionValue(ss128AES, {}), -3904);
  EXPECT_EQ(PermissionValue(ss40RC4, {coPrint, coCopyInformation}), -64 + 4 + 16);
  // Every bit of revision 3: the reserved bits plus 4+8+16+32+256+512+1024+2048 is -4.
  EXPECT_EQ(PermissionValue(ss128RC4, TPDFSecurityPermissions::All()), -4);
}

TEST(PDFSecurity, AESStringsGetFreshVectors) {
  TPDFSecurityBlock b;
  CalcSecurityKeys(b, ss128AES, {}, "f.pdf", "owner", "user");
  std::string s(16, 'x');
  // The same plaintext and object number encrypt differently twice, so each call draws a new
  // vector. 48 bytes matches AESPaddedLength(16).
  std::string e1 = EncryptString(b, s, 5, false);
  std::string e2 = EncryptString(b, s, 5, false);
  EXPECT_EQ(e1.size(), 48u);
  EXPECT_EQ(e2.size(), 48u);
  EXPECT_NE(e1, e2);
  TPDFSecurityBlock none;
  CalcSecurityKeys(none, ssNone, {}, "f.pdf", "", "");
  // With no security, the string comes back only escaped and wrapped in parentheses.
  EXPECT_EQ(EncryptString(none, "a(b", 3, true), "(a\\(b)");
  EXPECT_EQ(none.FileID.size(), 32u);
}

// Real files under each strength: qpdf reports the handler, opens them with either password,
// refuses a wrong one, and decrypts to the original text.
TEST(PDFSecurity, QpdfOpensEncryptedFiles) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  // Only print is granted, so the P values qpdf reports are -64+4=-60 and -3904+4=-3900.
  struct Case {
    const char* name;
    TPDFSecurityState state;
    const char* revision;
    const char* extra;
  } cases[] = {
      {"rc4-40", ss40RC4, "R = 2", "P = -60"},
      {"rc4-128", ss128RC4, "R = 3", "P = -3900"},
      {"aes-128", ss128AES, "R = 4", "stream encryption method: AESv2"},
  };
  TTempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.File(std::string(c.name) + ".pdf");
    // Both passwords hold a parenthesis or a backslash, so they must survive the handler's string
    // handling.
    WriteFileBytes(path, WriteMinimalFile(c.state, "own(er)", "us\\er", {coPrint}));
    ExpectQpdfClean(path, "us\\er");
    ExpectQpdfClean(path, "own(er)");
    // Single quotes keep the backslash intact through the shell.
    TToolResult enc = RunTool("qpdf --show-encryption --password='us\\er' " + Quote(path));
    EXPECT_EQ(enc.status, 0) << enc.out;
    EXPECT_NE(enc.out.find(c.revision), std::string::npos) << enc.out;
    EXPECT_NE(enc.out.find(c.extra), std::string::npos) << enc.out;
    TToolResult bad = RunTool("qpdf --check --password=wrong " + Quote(path));
    EXPECT_NE(bad.status, 0) << bad.out;
    EXPECT_NE(bad.out.find("invalid password"), std::string::npos) << bad.out;
    for (const char* pw : {"us\\er", "own(er)"}) {
      // One output path is reused, so each password's decryption overwrites the last.
      std::string plain = dir.File(std::string(c.name) + "-plain.pdf");
      TToolResult dec = RunTool(std::string("qpdf --decrypt --qdf --password=") + Quote(pw) + " " +
                                Quote(path) + " " + Quote(plain));
      ASSERT_EQ(dec.status, 0) << dec.out;
      std::string text = ReadFileBytes(plain);
      EXPECT_NE(text.find("(Hello) Tj"), std::string::npos);
      EXPECT_NE(text.find("/Title (Secret \\(title\\))"), std::string::npos);
    }
  }
}

// With no owner password the user password guards the owner entry too, so the file never
// opens without a password.
TEST(PDFSecurity, EmptyOwnerPasswordStillNeedsTheUserPassword) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  TTempDir dir;
  for (TPDFSecurityState state : {ss40RC4, ss128RC4, ss128AES}) {
    SCOPED_TRACE(state);
    std::string path = dir.File("noowner.pdf");
    WriteFileBytes(path, WriteMinimalFile(state, "", "secret"));
    // Opening without any password must fail.
    TToolResult open = RunTool("qpdf --check " + Quote(path));
    EXPECT_NE(open.status, 0) << open.out;
    ExpectQpdfClean(path, "secret");
    TToolResult who = RunTool("qpdf --show-encryption --password=secret " + Quote(path));
    // The user password also matches the owner entry, so qpdf reports it as the owner password.
    EXPECT_NE(who.out.find("Supplied password is owner password"), std::string::npos) << who.out;
  }
}
