#pragma once
// Byte streams in the shape the data layer expects: a position, a size, reads and writes that
// may be short, and Buffer variants that throw when they are.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Exception.h"

using Bytes = std::vector<uint8_t>;

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes; returns how many were read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes up to count bytes; returns how many were written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position. Throws EStreamError where it cannot.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t size);

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

  void ReadBuffer(void* buffer, int64_t count);         // EReadError on a short read
  void WriteBuffer(const void* buffer, int64_t count);  // EWriteError on a short write
  void WriteBytes(std::string_view bytes) { WriteBuffer(bytes.data(), int64_t(bytes.size())); }
  // Copies count bytes from source at its position; count 0 copies the whole source from its
  // start. Returns the bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);
  // Reads everything from the position to the end.
  std::string ReadAll();
  // The bytes from the position to the end when the stream holds them in memory, to be read in
  // place (the reader then seeks past what it used); nullopt for any other stream.
  virtual std::optional<std::string_view> HeldBytes() { return std::nullopt; }
};

// A growable stream over memory. Data() is valid until the next write.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : data_(std::move(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return int64_t(data_.size()); }
  void SetSize(int64_t size) override;
  std::optional<std::string_view> HeldBytes() override;

  void Clear() {
    data_.clear();
    position_ = 0;
  }
  const char* Memory() const { return data_.data(); }
  const std::string& Data() const { return data_; }
  std::string& Data() { return data_; }
  void LoadFromStream(TStream& source);
  void LoadFromFile(const std::string& path);
  void SaveToStream(TStream& dest) { dest.WriteBytes(data_); }
  void SaveToFile(const std::string& path) const;

 private:
  std::string data_;
  int64_t position_ = 0;
};

// A read-only stream over bytes someone else owns; they must outlive it.
class TReadOnlyMemoryStream : public TStream {
 public:
  TReadOnlyMemoryStream(const void* data, size_t size)
      : data_(static_cast<const char*>(data)), size_(int64_t(size)) {}
  explicit TReadOnlyMemoryStream(std::string_view bytes)
      : TReadOnlyMemoryStream(bytes.data(), bytes.size()) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }
  std::optional<std::string_view> HeldBytes() override;

 private:
  const char* data_;
  int64_t size_;
  int64_t position_ = 0;
};

enum TFileMode : unsigned {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmCreate = 0xFF00,  // create or truncate, read and write
};

// A stream over a file. Throws EFOpenError with the path and the system's reason.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& path, unsigned mode);
  // Takes over an open descriptor; name is what error messages call the file.
  TFileStream(int fd, std::string name) : path_(std::move(name)), fd_(fd) {}
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  const std::string& FileName() const { return path_; }
  int Handle() const { return fd_; }
  // Pushes written bytes to the file system; throws EWriteError when that fails.
  void Flush();

 private:
  std::string path_;
  int fd_ = -1;
};

// Whole-file helpers; both throw EFOpenError / EReadError / EWriteError.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);
bool FileExists(const std::string& path);

// Whether something is at a path, telling "absent" (ENOENT) from "could not tell" (any other
// error of stat: an I/O error, a denied search). Code that decides to create, delete, recover
// or start empty on an absence must stop on Unknown instead: the file may well be there.
enum class TPresence { Absent, Present, Unknown };
// error, when given, receives the system's reason for Unknown (0 otherwise).
TPresence PathPresence(const std::string& path, int* error = nullptr);
// The whole file, or nullopt when it is absent; EFOpenError when it could not be opened for any
// other reason, EReadError when reading failed.
std::optional<std::string> ReadFileIfPresent(const std::string& path);
