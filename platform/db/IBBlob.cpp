/*
 * Moves whole blobs between memory and the database through the client library's segment calls.
 * IBReadBlob and IBBlobSize open an existing blob by its 64-bit id. IBWriteBlob creates a blob and
 * returns the id the server assigned. Each keeps its open handle in a TBlobHandle so the handle is
 * closed on every exit path, and each runs under a TBoundedCall on the database. TIBBlobStream
 * holds the whole content in a memory stream: in read mode SetBlobID fills it at once, and in
 * write mode Finalize stores what was written.
 */
#include "IBBlob.h"

#include <algorithm>
#include <cstring>

#include "ClientLibrary.h"
#include "private/Impl.h"

namespace {

// Splits the id into the quad's two 32-bit halves: 0x0000000500000007 gives high 5 and low 7; the
// return of IBWriteBlob joins them back the same way.
ISC_QUAD ToQuad(uint64_t id) {
  ISC_QUAD q;
  q.gds_quad_high = ISC_LONG(uint32_t(id >> 32));
  q.gds_quad_low = ISC_ULONG(uint32_t(id));
  return q;
}

// An open blob, closed on every path.
class TBlobHandle {
 public:
  TBlobHandle() = default;
  // A handle still set here was not closed through Close, for example because an exception left
  // the function; the result is ignored so the destructor cannot throw.
  ~TBlobHandle() {
    if (handle_) {
      ISC_STATUS_ARRAY status{};
      FbApi().isc_close_blob(status, &handle_);
    }
  }
  TBlobHandle(const TBlobHandle&) = delete;
  TBlobHandle& operator=(const TBlobHandle&) = delete;
  // Passed to the client calls, which write the handle they open into it.
  isc_blob_handle* get() { return &handle_; }
  // Closes now, reporting a failure (a written blob is only stored once closed).
  void Close() {
    ISC_STATUS_ARRAY status{};
    if (FbApi().isc_close_blob(status, &handle_) != 0) RaiseIBError(status, "close blob");
    // Cleared only after a successful close; when the close fails the handle stays set, so the
    // destructor tries once more.
    handle_ = 0;
  }

 private:
  isc_blob_handle handle_ = 0;
};

// Both handles are checked before the client is called; a missing or inactive one raises
// EIBClientError.
void OpenBlob(TIBDatabase& database, TIBTransaction& transaction, uint64_t blobId,
              TBlobHandle& blob) {
  isc_db_handle* db = DatabaseHandle(&database, "open blob");
  isc_tr_handle* tr = TransactionHandle(&transaction, "open blob");
  ISC_QUAD id = ToQuad(blobId);
  ISC_STATUS_ARRAY status{};
  if (FbApi().isc_open_blob2(status, db, tr, blob.get(), &id, 0, nullptr) != 0)
    RaiseIBError(status, "open blob");
}

// The info reply is an item byte, a 2-byte little-endian length, then a value of that many bytes:
// item, 2, 0, 0x10, 0x27 gives 10000.
int64_t TotalLength(TBlobHandle& blob) {
  const auto& api = FbApi();
  const char item = isc_info_blob_total_length;
  char info[32] = {};
  ISC_STATUS_ARRAY status{};
  if (api.isc_blob_info(status, blob.get(), 1, &item, sizeof info, info) != 0)
    RaiseIBError(status, "blob info");
  if (info[0] != isc_info_blob_total_length)
    throw EIBClientError(ibxeUsage, "blob info: no total length in the answer");
  const short len = short(api.isc_vax_integer(info + 1, 2));
  // A length of 0, or more than the 4 bytes the 32-bit value can hold, means the reply is not
  // understood.
  if (len < 1 || len > 4) throw EIBClientError(ibxeUsage, "blob info: bad length");
  // Read as unsigned, so a length of 2^31 or more stays positive in the 64-bit result.
  return int64_t(uint32_t(api.isc_vax_integer(info + 3, len)));
}

}  // namespace

std::string IBReadBlob(TIBDatabase& database, TIBTransaction& transaction, uint64_t blobId) {
  TBoundedCall bounded(&database);
  TBlobHandle blob;
  OpenBlob(database, transaction, blobId, blob);
  const auto& api = FbApi();
  std::string content;
  // Reading stops once the blob's length is there: the client library answers a read past the
  // end by throwing and catching an exception inside, which costs more than reading a small
  // record. The embedded engine tells the length at no cost; a server would need a round trip
  // per blob for it, so there the reading goes on to the end marker.
  if (!database.impl().remote) {
    // Sized up front so segments land in place.
    const size_t expected = size_t(TotalLength(blob));
    content.resize(expected);
    size_t have = 0;
    while (have < expected) {
      unsigned short got = 0;
      ISC_STATUS_ARRAY status{};
      // Each request is capped at 65535 because the length parameter is 16 bits: a 70000-byte blob
      // takes a 65535-byte read and then a 4465-byte one.
      const ISC_STATUS result = api.isc_get_segment(
          status, blob.get(), &got, (unsigned short)std::min<size_t>(expected - have, 65535),
          content.data() + have);
      if (result == isc_segstr_eof) break;
      // isc_segment means only part of a segment fit; got bytes still arrived, and the rest comes
      // with the next call.
      if (result != 0 && result != isc_segment) RaiseIBError(status, "read blob");
      have += got;
    }
    // Trims to what arrived when the end marker comes before the expected length.
    content.resize(have);
    return content;
  }
  char buffer[32768];
  for (;;) {
    unsigned short got = 0;
    ISC_STATUS_ARRAY status{};
    const ISC_STATUS result = api.isc_get_segment(status, blob.get(), &got, sizeof buffer, buffer);
    if (result == isc_segstr_eof) break;
    if (result != 0 && result != isc_segment) RaiseIBError(status, "read blob");
    content.append(buffer, got);
  }
  return content;
}

uint64_t IBWriteBlob(TIBDatabase& database, TIBTransaction& transaction, const std::string& bytes) {
  isc_db_handle* db = DatabaseHandle(&database, "create blob");
  isc_tr_handle* tr = TransactionHandle(&transaction, "create blob");
  const auto& api = FbApi();
  TBoundedCall bounded(&database);
  TBlobHandle blob;
  ISC_QUAD id{};
  ISC_STATUS_ARRAY status{};
  if (api.isc_create_blob2(status, db, tr, blob.get(), &id, 0, nullptr) != 0)
    RaiseIBError(status, "create blob");
  for (size_t at = 0; at < bytes.size();) {
    // Each segment is at most 32768 bytes so its count fits the 16-bit length: 70000 bytes go as
    // 32768, 32768 and 4464. An empty string writes no segment.
    const size_t n = std::min<size_t>(bytes.size() - at, 32768);
    if (api.isc_put_segment(status, blob.get(), (unsigned short)n, bytes.data() + at) != 0)
      RaiseIBError(status, "write blob");
    at += n;
  }
  // Closed before the id is returned because a written blob is only stored once closed; a failing
  // close raises instead of returning an id.
  blob.Close();
  return (uint64_t(uint32_t(id.gds_quad_high)) << 32) | uint64_t(id.gds_quad_low);
}

int32_t IBBlobSize(TIBDatabase& database, TIBTransaction& transaction, uint64_t blobId) {
  // Starts the transaction itself, whereas IBReadBlob raises when the transaction is not active.
  if (!transaction.Active()) transaction.StartTransaction();
  TBoundedCall bounded(&database);
  TBlobHandle blob;
  OpenBlob(database, transaction, blobId, blob);
  return int32_t(TotalLength(blob));
}

// Drops the old content in either mode; only read mode loads the new blob, so in write mode this
// only changes the id BlobID reports.
void TIBBlobStream::SetBlobID(uint64_t blobId) {
  blobId_ = blobId;
  data_.Clear();
  if (mode_ != TBlobStreamMode::bmRead) return;
  if (!database_ || !transaction_)
    throw EIBClientError(ibxeUsage, "Blob stream: no database or transaction");
  // The whole blob is read now; Read, Seek and Size then work on the memory copy.
  data_.Data() = IBReadBlob(*database_, *transaction_, blobId);
}

// Each call stores the full buffered content as a new blob, so calling it twice stores two blobs.
void TIBBlobStream::Finalize() {
  if (mode_ != TBlobStreamMode::bmWrite) return;
  if (!database_ || !transaction_)
    throw EIBClientError(ibxeUsage, "Blob stream: no database or transaction");
  blobId_ = IBWriteBlob(*database_, *transaction_, data_.Data());
}

int64_t TIBBlobStream::Read(void* buffer, int64_t count) {
  return data_.Read(buffer, count);
}

int64_t TIBBlobStream::Write(const void* buffer, int64_t count) {
  // Read mode refuses writes by reporting 0 bytes written.
  if (mode_ != TBlobStreamMode::bmWrite) return 0;
  return data_.Write(buffer, count);
}

int64_t TIBBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
  return data_.Seek(offset, origin);
}
