#pragma once
// The standard security handler: RC4 40-bit (revision 2), RC4 128-bit (revision 3) and
// AES-128 (revision 4) with user and owner passwords and permission bits.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "PDFTypes.h"
#include "Streams.h"

// The handler's values for one document, filled at every BeginDoc.
struct TPDFSecurityBlock {
  TPDFSecurityState State = ssNone;
  std::array<uint8_t, 16> Key{};  // 5 bytes used with ss40RC4
  int32_t P = 0;
  std::string FileID;                   // 32 upper-case hexadecimal digits
  std::array<uint8_t, 16> FileIDRaw{};  // the digest behind FileID
  std::array<uint8_t, 32> O{};
  std::array<uint8_t, 32> U{};

  int KeyLength() const { return State == ss40RC4 ? 5 : 16; }
  int Revision() const;
};

// Fills the block for a new file: its identifier from the name, the time and random bytes,
// and with a state other than ssNone the permission value, O, U and the file key.
void CalcSecurityKeys(TPDFSecurityBlock& block, TPDFSecurityState state,
                      TPDFSecurityPermissions permissions, std::string_view fileName,
                      std::string_view ownerPassword, std::string_view userPassword);
// The permission value P for a state and a permission set.
int32_t PermissionValue(TPDFSecurityState state, TPDFSecurityPermissions permissions);

// The text encrypted for an object; with frame, escaped and wrapped in parentheses.
std::string EncryptString(const TPDFSecurityBlock& block, std::string_view text, int objectNumber,
                          bool frame);
void WriteEncryptedString(const TPDFSecurityBlock& block, TStream& stream, std::string_view text,
                          int objectNumber);
// The data encrypted for an object (same bytes with ssNone).
std::string EncryptBytes(const TPDFSecurityBlock& block, std::string_view data, int objectNumber);
void EncryptStream(const TPDFSecurityBlock& block, TMemoryStream& data, TStream& out,
                   int objectNumber);
// Length of n bytes after AES: PKCS #7 padding of 1 to 16 bytes plus a 16-byte vector.
int64_t AESPaddedLength(int64_t n);
// Length of n bytes after encryption in this block's state.
int64_t EncryptedLength(const TPDFSecurityBlock& block, int64_t n);
std::string MD5ToHex(const uint8_t* digest);

// Building blocks, exposed for the tests against published vectors.
std::array<uint8_t, 16> MD5Digest(std::string_view data);
// RC4 of data with a key of 1 to 256 bytes; "RC4: Invalid key length" otherwise.
std::string RC4Crypt(std::string_view key, std::string_view data);

class TPDFEngine;
// Writes the encryption dictionary as object number id.
void SaveEncryptDictionary(TPDFEngine& engine, int id);
