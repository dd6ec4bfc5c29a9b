#pragma once
// The single writer of a PDF file's bytes: object numbers, object and stream framing, the
// cross-reference table and the trailer, and the document-wide settings that object writers
// consult. Every object of the writer is a TPDFObject or lives in a TPDFManager.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "PDFSecurity.h"
#include "PDFTypes.h"
#include "Streams.h"

class TPDFObject;
class TPDFManager;

class TPDFEngine {
 public:
  TPDFEngine();
  ~TPDFEngine();
  TPDFEngine(const TPDFEngine&) = delete;
  TPDFEngine& operator=(const TPDFEngine&) = delete;

  // Forgets every number handed out, so that a new file starts from object 1.
  void Reset();
  // Hands out the next object number (1, 2, ...).
  int GetNextID();
  int Count() const { return count_; }

  // Records where object id starts and writes "id 0 obj" (with "<<" for a dictionary).
  // "Out of range" for a number that was never handed out.
  void StartObj(int id, bool dictionary = true);
  // ">>" LF "endobj" for a dictionary, LF "endobj" otherwise.
  void CloseObj(bool dictionary = true);
  // ">>" LF "stream": ends a stream's dictionary and opens its data.
  void StartStream();
  // "endstream" LF "endobj" right after the data.
  void CloseStream();
  // Writes text, followed by CR LF when newLine is set.
  void SaveToStream(std::string_view text, bool newLine = true);
  // Raw bytes, no line end.
  void WriteBytes(std::string_view bytes);
  // Header by version index: 0 "%PDF-1.4", 1 "%PDF-1.5", 2 "%PDF-1.7"; then a binary comment.
  void SaveHeader(int version);
  // The cross-reference table and the trailer. Numbers handed out but never written become
  // free entries. encryptID 0 writes no /Encrypt.
  void SaveXRefAndTrailer(int rootID, int infoID, const std::string& fileID, int encryptID);
  // Passes every byte still buffered to the stream.
  void Flush();

  void InitSecurity(TPDFSecurityState state, TPDFSecurityPermissions permissions,
                    std::string_view fileName, std::string_view ownerPassword,
                    std::string_view userPassword);
  const TPDFSecurityBlock& Security() const { return security_; }
  bool Encrypted() const { return security_.State != ssNone; }
  std::string GetFileID() const { return security_.FileID; }
  // A literal string "(...)" holding text, encrypted for object id. Every string inside an
  // object of an encrypted document must go through here or CryptHexString: a reader decrypts
  // them all, and one written plain reads back as noise.
  std::string CryptString(std::string_view text, int id) const;
  // A hexadecimal string "<...>" holding bytes, encrypted for object id.
  std::string CryptHexString(std::string_view bytes, int id) const;
  // Writes data, encrypted for object id.
  void CryptStream(std::string_view data, int id);
  // The /Length of a stream of n data bytes once encrypted.
  int64_t StreamLength(int64_t n) const { return EncryptedLength(security_, n); }
  // Writes a whole stream's tail for object id: "/Length", "/Filter /FlateDecode" when
  // compressed (deflating data here when compress is set), the stream data, "endstream".
  // Callers write StartObj and their own entries first.
  void SaveStreamData(int id, std::string_view data, bool compress);
  // zlib-framed deflate at the default level.
  std::string Deflate(std::string_view data);

  // The stream all later writes go to (not owned). Flushes what went to the previous one.
  void SetStream(TStream* stream);
  // Forgets the stream and whatever is still buffered for it (the document is dropped).
  void DropStream();
  TStream* Stream() const { return stream_; }
  // Bytes written so far through this engine, counted from where the stream was set.
  int64_t Position() const { return base_ + flushed_ + int64_t(buffer_.size()); }

  TCompressionType Compression = ctFlate;
  int Resolution = 72;

  void SaveObject(TPDFObject& object);
  void ClearManager(TPDFManager& manager);
  void SaveManager(TPDFManager& manager);

 private:
  void Put(std::string_view bytes);

  int count_ = 0;
  size_t capacity_ = 0;
  std::vector<int64_t> offsets_;  // offsets_[n-1]: start of object n, -1 until written
  TStream* stream_ = nullptr;
  int64_t base_ = 0;
  int64_t flushed_ = 0;
  std::string buffer_;
  TPDFSecurityBlock security_;
};

// Base of every written object. Numbered on first reference.
class TPDFObject {
 public:
  explicit TPDFObject(TPDFEngine* engine) : engine_(engine) {}
  virtual ~TPDFObject() = default;
  TPDFObject(const TPDFObject&) = delete;
  TPDFObject& operator=(const TPDFObject&) = delete;

  virtual void Save() = 0;
  // The object's number, taken from the engine on first use.
  int GetID();
  int ID() { return GetID(); }
  bool HasID() const { return id_ != 0; }
  TPDFEngine* Engine() const { return engine_; }
  // A literal string "(...)" holding text, encrypted for this object.
  std::string CryptString(std::string_view text);
  // A hexadecimal string "<...>" holding bytes, encrypted for this object.
  std::string CryptHexString(std::string_view bytes);
  // Writes data, encrypted for this object, to the engine's stream.
  void CryptStream(TMemoryStream& data);
  void CryptStream(std::string_view data);

 protected:
  TPDFEngine* engine_;
  int id_ = 0;
};

// Base of every collection of written objects; ID is the number of its own object.
class TPDFManager {
 public:
  explicit TPDFManager(TPDFEngine* engine) : engine_(engine) {}
  virtual ~TPDFManager() = default;
  TPDFManager(const TPDFManager&) = delete;
  TPDFManager& operator=(const TPDFManager&) = delete;

  virtual void Clear() = 0;
  virtual int GetCount() = 0;
  virtual void Save() = 0;
  int GetID();
  int ID() { return GetID(); }
  bool HasID() const { return id_ != 0; }
  TPDFEngine* Engine() const { return engine_; }

 protected:
  friend class TPDFEngine;
  TPDFEngine* engine_;
  int id_ = 0;
};
