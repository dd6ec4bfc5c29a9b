#pragma once
// Blob streams. Read mode: set BlobID (a column's AsQuad) and read like any stream. Write mode:
// write the bytes, Finalize stores the blob, and BlobID is handed to a parameter with SetAsQuad.
#include <cstdint>
#include <string>

#include "IBDatabase.h"
#include "Streams.h"

enum class TBlobStreamMode { bmRead, bmWrite };

class TIBBlobStream : public TStream {
 public:
  TIBBlobStream() = default;
  TIBBlobStream(TIBDatabase* database, TIBTransaction* transaction, TBlobStreamMode mode)
      : database_(database), transaction_(transaction), mode_(mode) {}

  void SetDatabase(TIBDatabase* database) { database_ = database; }
  void SetTransaction(TIBTransaction* transaction) { transaction_ = transaction; }
  void SetMode(TBlobStreamMode mode) { mode_ = mode; }
  TBlobStreamMode Mode() const { return mode_; }

  // Read mode: loads the blob's content (the transaction must be active).
  void SetBlobID(uint64_t blobId);
  uint64_t BlobID() const { return blobId_; }
  // Write mode: stores the written bytes as a new blob; BlobID then names it.
  void Finalize();

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return data_.Size(); }
  std::optional<std::string_view> HeldBytes() override { return data_.HeldBytes(); }

 private:
  TIBDatabase* database_ = nullptr;
  TIBTransaction* transaction_ = nullptr;
  TBlobStreamMode mode_ = TBlobStreamMode::bmRead;
  uint64_t blobId_ = 0;
  TMemoryStream data_;
};

// The whole content of a blob.
std::string IBReadBlob(TIBDatabase& database, TIBTransaction& transaction, uint64_t blobId);
// Stores bytes as a new blob and returns its id.
uint64_t IBWriteBlob(TIBDatabase& database, TIBTransaction& transaction, const std::string& bytes);
// The total length of a blob, from the server's blob information (starts the transaction when
// it is not active).
int32_t IBBlobSize(TIBDatabase& database, TIBTransaction& transaction, uint64_t blobId);
