/*
 * Implements standard password security for the engine. CalcSecurityKeys fills a security block in
 * order with the file identifier, the permission value, O, the file key and U, because each step
 * uses the ones before it. EncryptBytes derives a per-object key from the file key and the object
 * number, then applies RC4 or AES-128-CBC, and the string and stream helpers all route through it.
 * SaveEncryptDictionary writes the block as the encryption dictionary. MD5, AES and random bytes
 * come from OpenSSL's EVP and RAND interfaces, and every failure reported by them throws an
 * Exception.
 */
#include "PDFSecurity.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <memory>

#include "Exception.h"
#include "PDFEngine.h"
#include "PDFMisc.h"

namespace {

// 32 bytes that fill out short passwords and serve as the plaintext of U.
const uint8_t kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                              0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                              0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
// Added to the per-object key input only for AES.
const uint8_t kAESSalt[4] = {0x73, 0x41, 0x6C, 0x54};  // "sAlT"

// Deleters, so that the unique_ptrs below free the OpenSSL contexts on every path, including a
// throw.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// MD5 over several pieces.
class TMD5 {
 public:
  // The context is created and set to MD5 at construction; Add can be chained, and Final reads the
  // 16-byte digest.
  TMD5() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr) != 1)
      throw Exception("MD5: cannot initialise digest");
  }
  TMD5& Add(const void* data, size_t n) {
    if (EVP_DigestUpdate(ctx_.get(), data, n) != 1) throw Exception("MD5: update failed");
    return *this;
  }
  std::array<uint8_t, 16> Final() {
    std::array<uint8_t, 16> out{};
    unsigned len = 0;
    // Any digest length other than 16 bytes is treated as a failure.
    if (EVP_DigestFinal_ex(ctx_.get(), out.data(), &len) != 1 || len != 16)
      throw Exception("MD5: final failed");
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx_;
};

// Fills n bytes from OpenSSL's generator and throws rather than leave the buffer unfilled.
void SecureRandom(uint8_t* out, int n) {
  if (RAND_bytes(out, n) != 1) throw Exception("Cannot get random bytes for encryption");
}

// Keeps at most 32 bytes of the password and fills the rest from kPadding: "abc" gives 3 bytes
// plus 29 padding bytes, and an empty password gives the 32 padding bytes.
std::string PadPassword(std::string_view password) {
  std::string out(password.substr(0, 32));
  out.append(reinterpret_cast<const char*>(kPadding), 32 - out.size());
  return out;
}

// Views bytes as a string_view without copying, so p must outlive the view.
std::string_view View(const uint8_t* p, size_t n) {
  return {reinterpret_cast<const char*>(p), n};
}

// MD5 of the first KeyLength bytes of the file key, the low three bytes of the object number
// lowest first, two zero bytes and, for AES, the salt. The digest is cut to KeyLength + 5 bytes,
// at most 16: a 5-byte key gives 10 bytes and a 16-byte key gives 16.
std::string ObjectKey(const TPDFSecurityBlock& block, int objectNumber) {
  int n = block.KeyLength();
  uint8_t tail[5] = {uint8_t(objectNumber), uint8_t(objectNumber >> 8), uint8_t(objectNumber >> 16),
                     0, 0};
  TMD5 md5;
  md5.Add(block.Key.data(), size_t(n)).Add(tail, 5);
  if (block.State == ss128AES) md5.Add(kAESSalt, 4);
  auto digest = md5.Final();
  return std::string(View(digest.data(), size_t(std::min(n + 5, 16))));
}

std::string AESEncrypt(std::string_view key, std::string_view data) {
  uint8_t iv[16];
  // Each call uses a fresh random IV, which becomes the first 16 bytes of the output.
  SecureRandom(iv, 16);
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                                 reinterpret_cast<const uint8_t*>(key.data()), iv) != 1)
    throw Exception("AES: cannot initialise cipher");
  // The buffer is sized for the IV plus the padded data, then trimmed to what the cipher wrote: 20
  // bytes of data reserve 48, that is 16 for the IV and 32 for the cipher text.
  std::string out(size_t(AESPaddedLength(int64_t(data.size()))), '\0');
  std::copy(iv, iv + 16, out.begin());
  auto* dst = reinterpret_cast<uint8_t*>(out.data()) + 16;
  int len1 = 0, len2 = 0;
  // EVP_EncryptUpdate takes an int length; feed large data in pieces.
  size_t done = 0;
  // The done == 0 term sends empty data through one zero-length update, after which the break ends
  // the loop.
  while (done < data.size() || done == 0) {
    int piece = int(std::min<size_t>(data.size() - done, size_t(1) << 30));
    int got = 0;
    if (EVP_EncryptUpdate(ctx.get(), dst + len1, &got,
                          reinterpret_cast<const uint8_t*>(data.data()) + done, piece) != 1)
      throw Exception("AES: encryption failed");
    len1 += got;
    done += size_t(piece);
    if (data.empty()) break;
  }
  // Final adds the padding block; out is then cut to 16 plus the bytes actually produced.
  if (EVP_EncryptFinal_ex(ctx.get(), dst + len1, &len2) != 1)
    throw Exception("AES: encryption failed");
  out.resize(16 + size_t(len1 + len2));
  return out;
}

}  // namespace

// The security handler revision for each state; ssNone and any other state give 0.
int TPDFSecurityBlock::Revision() const {
  switch (State) {
    case ss40RC4:
      return 2;
    case ss128RC4:
      return 3;
    case ss128AES:
      return 4;
    default:
      return 0;
  }
}

std::array<uint8_t, 16> MD5Digest(std::string_view data) {
  return TMD5().Add(data.data(), data.size()).Final();
}

std::string RC4Crypt(std::string_view key, std::string_view data) {
  // Key lengths from 1 to 256 bytes are accepted; empty data returns an empty string.
  if (key.empty() || key.size() > 256) throw Exception("RC4: Invalid key length");
  uint8_t s[256];
  // Key scheduling: the identity permutation is shuffled by the key, whose bytes are cycled.
  for (int i = 0; i < 256; ++i) s[i] = uint8_t(i);
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = uint8_t(j + s[i] + uint8_t(key[size_t(i) % key.size()]));
    std::swap(s[i], s[j]);
  }
  std::string out(data);
  uint8_t a = 0, b = 0;
  // Each byte is XORed with the next keystream byte, so the same call both encrypts and decrypts.
  for (char& c : out) {
    a = uint8_t(a + 1);
    b = uint8_t(b + s[a]);
    std::swap(s[a], s[b]);
    c = char(uint8_t(c) ^ s[uint8_t(s[a] + s[b])]);
  }
  return out;
}

std::string MD5ToHex(const uint8_t* digest) {
  return BytesToHex(View(digest, 16));
}

int64_t AESPaddedLength(int64_t n) {
  // Always adds 1 to 16 padding bytes plus 16 for the IV: 20 gives 48, 32 gives 64 and 0 gives 32.
  return n + (16 - n % 16) + 16;
}

int64_t EncryptedLength(const TPDFSecurityBlock& block, int64_t n) {
  // RC4 keeps the length, so only AES changes it.
  return block.State == ss128AES ? AESPaddedLength(n) : n;
}

int32_t PermissionValue(TPDFSecurityState state, TPDFSecurityPermissions perms) {
  if (state == ssNone) return 0;
  // Both starting values have the permission bits clear and the other bits set, and each granted
  // permission adds its bit. For ss40RC4, print and copy give -64 + 4 + 16 = -44. The four bits
  // from 0x100 up count only for the 128-bit states.
  int32_t p = state == ss40RC4 ? -64 : -3904;
  if (perms.Contains(coPrint)) p += 4;
  if (perms.Contains(coModifyStructure)) p += 8;
  if (perms.Contains(coCopyInformation)) p += 16;
  if (perms.Contains(coModifyAnnotation)) p += 32;
  if (state != ss40RC4) {
    if (perms.Contains(coFillAnnotation)) p += 0x100;
    if (perms.Contains(coPrintHi)) p += 0x800;
    if (perms.Contains(coAssemble)) p += 0x400;
    if (perms.Contains(coExtractInfo)) p += 0x200;
  }
  return p;
}

void CalcSecurityKeys(TPDFSecurityBlock& block, TPDFSecurityState state,
                      TPDFSecurityPermissions permissions, std::string_view fileName,
                      std::string_view ownerPassword, std::string_view userPassword) {
  // The block is reset first, so an ssNone call leaves only a fresh file ID and the state.
  block = TPDFSecurityBlock();
  // The name alone would give every file of one name the same identifier, and with it the
  // same key stream per object under one password: the time and random bytes make each file's
  // own. Both elements of /ID are this value, as for any newly created file.
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  uint8_t salt[16];
  SecureRandom(salt, sizeof salt);
  TMD5 id;
  id.Add(fileName.data(), fileName.size()).Add(&now, sizeof now).Add(salt, sizeof salt);
  // FileIDRaw keeps the 16 digest bytes that the key computation uses, and FileID holds their hex
  // form.
  block.FileIDRaw = id.Final();
  block.FileID = MD5ToHex(block.FileIDRaw.data());
  block.State = state;
  if (state == ssNone) return;
  const int n = block.KeyLength();
  const bool r3 = state != ss40RC4;
  block.P = PermissionValue(state, permissions);

  // O: the padded user password under a key from the owner password.
  std::string user = PadPassword(userPassword);
  // No owner password: the user password stands in (as the standard says); the padding alone
  // would let anyone open the file as its owner with an empty password.
  if (ownerPassword.empty()) ownerPassword = userPassword;
  auto digest = MD5Digest(PadPassword(ownerPassword));
  // For the 128-bit states, the digest is hashed 50 more times.
  if (r3)
    for (int i = 0; i < 50; ++i) digest = MD5Digest(View(digest.data(), 16));
  // The first n digest bytes form the RC4 key for O.
  std::string ownerKey(View(digest.data(), size_t(n)));
  std::string o = RC4Crypt(ownerKey, user);
  if (r3) {
    // The 128-bit states encrypt 19 more times, each time with the key's bytes XORed with the
    // round number from 1 to 19.
    for (int round = 1; round <= 19; ++round) {
      std::string k = ownerKey;
      for (char& c : k) c = char(uint8_t(c) ^ round);
      o = RC4Crypt(k, o);
    }
  }
  std::copy(o.begin(), o.end(), block.O.begin());

  // File key.
  uint8_t p[4] = {uint8_t(block.P), uint8_t(block.P >> 8), uint8_t(block.P >> 16),
                  uint8_t(uint32_t(block.P) >> 24)};
  TMD5 md5;
  // The file key's input is the padded user password, O, P as four bytes lowest first, and the raw
  // file ID, in that order.
  md5.Add(user.data(), 32).Add(block.O.data(), 32).Add(p, 4).Add(block.FileIDRaw.data(), 16);
  auto key = md5.Final();
  if (r3)
    for (int i = 0; i < 50; ++i) key = MD5Digest(View(key.data(), 16));
  // Only the first n digest bytes become the file key.
  std::copy(key.begin(), key.begin() + n, block.Key.begin());
  std::string fileKey(View(block.Key.data(), size_t(n)));

  // U.
  if (!r3) {
    // For ss40RC4, U is the padding encrypted with the file key.
    std::string u = RC4Crypt(fileKey, View(kPadding, 32));
    std::copy(u.begin(), u.end(), block.U.begin());
  } else {
    // Otherwise, the MD5 of the padding and the file ID is encrypted 20 times, with the file key
    // XORed with 0 through 19, and fills the first 16 bytes of U.
    auto h = TMD5().Add(kPadding, 32).Add(block.FileIDRaw.data(), 16).Final();
    std::string u(View(h.data(), 16));
    for (int round = 0; round <= 19; ++round) {
      std::string k = fileKey;
      for (char& c : k) c = char(uint8_t(c) ^ round);
      u = RC4Crypt(k, u);
    }
    std::copy(u.begin(), u.end(), block.U.begin());
    uint8_t rnd[16];
    SecureRandom(rnd, 16);
    // The other 16 bytes of U are random, each in the range 32 to 231.
    for (int i = 0; i < 16; ++i) block.U[size_t(16 + i)] = uint8_t(32 + rnd[i] % 200);
  }
}

std::string EncryptBytes(const TPDFSecurityBlock& block, std::string_view data, int objectNumber) {
  switch (block.State) {
    case ssNone:
      return std::string(data);
    case ss128AES:
      // Each object's data gets its own key from ObjectKey; both RC4 states share the default
      // branch.
      return AESEncrypt(ObjectKey(block, objectNumber), data);
    default:
      return RC4Crypt(ObjectKey(block, objectNumber), data);
  }
}

std::string EncryptString(const TPDFSecurityBlock& block, std::string_view text, int objectNumber,
                          bool frame) {
  std::string bytes = EncryptBytes(block, text, objectNumber);
  if (!frame) return bytes;
  // With frame set, the encrypted bytes are escaped and wrapped as a literal string.
  return "(" + EscapeString(bytes) + ")";
}

void WriteEncryptedString(const TPDFSecurityBlock& block, TStream& stream, std::string_view text,
                          int objectNumber) {
  stream.WriteBytes(EncryptBytes(block, text, objectNumber));
}

void EncryptStream(const TPDFSecurityBlock& block, TMemoryStream& data, TStream& out,
                   int objectNumber) {
  // The whole memory stream is encrypted in one call under the object's key.
  out.WriteBytes(EncryptBytes(block, data.Data(), objectNumber));
}

void SaveEncryptDictionary(TPDFEngine& engine, int id) {
  const TPDFSecurityBlock& b = engine.Security();
  engine.StartObj(id);
  engine.SaveToStream("/Filter /Standard");
  // ssNone writes only /Filter, /P, /O and /U, taken from the block as it stands.
  switch (b.State) {
    case ss40RC4:
      engine.SaveToStream("/V 1");
      engine.SaveToStream("/R 2");
      break;
    case ss128RC4:
      engine.SaveToStream("/V 2");
      engine.SaveToStream("/R 3");
      engine.SaveToStream("/Length 128");
      break;
    case ss128AES:
      engine.SaveToStream("/V 4");
      engine.SaveToStream("/R 4");
      engine.SaveToStream("/Length 128");
      engine.SaveToStream(
          "/CF<</StdCF<</CFM/AESV2/Length 16/AuthEvent/DocOpen>>>>/StmF/StdCF/StrF/StdCF");
      break;
    case ssNone:
      break;
  }
  engine.SaveToStream("/P " + IStr(b.P));
  // O and U are each written as 32 raw bytes escaped into a literal string.
  engine.SaveToStream("/O (" + EscapeString(View(b.O.data(), 32)) + ")");
  engine.SaveToStream("/U (" + EscapeString(View(b.U.data(), 32)) + ")");
  engine.CloseObj();
}
