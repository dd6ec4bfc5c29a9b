/*
 * Implements the stream classes over a shared base whose Buffer helpers turn short reads and
 * writes into errors. Memory streams keep their own position and use one Resolve for seeks. File
 * streams wrap a POSIX descriptor and retry calls that a signal interrupts. The file helpers at
 * the end tell an absent file apart from one that cannot be reached.
 */
#include "Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int64_t TStream::Size() {
  // Size seeks to the end and then back, so it works only on seekable streams; at position 10 of
  // 100 bytes it returns 100 and leaves the position at 10.
  int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return end;
}

void TStream::SetSize(int64_t) {
  // Streams that can change their size override this.
  throw EStreamError("stream: size cannot be changed");
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  auto* p = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    int64_t n = Read(p + done, count - done);
    // A zero return means the end came before count bytes; the bytes read so far stay in the
    // buffer.
    if (n <= 0) throw EReadError("Stream read error");
    done += n;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  // Any short Write counts as failure, so a write to a TReadOnlyMemoryStream, whose Write returns
  // 0, always throws.
  if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    // With count 0 the source is copied from its start, whatever its position was.
    source.SetPosition(0);
    count = source.Size();
  }
  char buf[65536];
  int64_t left = count;
  while (left > 0) {
    // The copy goes in 64 KiB chunks: 150000 bytes go as 65536, 65536 and 18928.
    int64_t n = left < int64_t(sizeof buf) ? left : int64_t(sizeof buf);
    source.ReadBuffer(buf, n);
    WriteBuffer(buf, n);
    left -= n;
  }
  return count;
}

std::string TStream::ReadAll() {
  std::string out;
  char buf[65536];
  for (;;) {
    int64_t n = Read(buf, sizeof buf);
    // A file read error throws from Read, so the loop ends only at the end of data.
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

// --- memory ---

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // The position may be past the end after a Seek; reading there gives 0.
  if (count <= 0 || position_ >= int64_t(data_.size())) return 0;
  int64_t n = std::min<int64_t>(count, int64_t(data_.size()) - position_);
  std::memcpy(buffer, data_.data() + position_, size_t(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Writing past the end grows the data and zero-fills the gap: size 4, position 10, two bytes
  // written gives size 12 with bytes 4 to 9 zero.
  if (position_ + count > int64_t(data_.size())) data_.resize(size_t(position_ + count));
  std::memcpy(data_.data() + position_, buffer, size_t(count));
  position_ += count;
  return count;
}

static int64_t Resolve(int64_t offset, TSeekOrigin origin, int64_t current, int64_t size) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0
                 : origin == TSeekOrigin::soCurrent ? current
                                                    : size;
  int64_t target = base + offset;
  // Only a negative target is refused; past the end is allowed. On 3 bytes, soEnd with -5 gives -2
  // and throws.
  if (target < 0) throw EStreamError("stream: seek before the start");
  return target;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  position_ = Resolve(offset, origin, position_, int64_t(data_.size()));
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError("stream: negative size");
  data_.resize(size_t(size));
  if (position_ > size) position_ = size;
}

std::optional<std::string_view> TMemoryStream::HeldBytes() {
  // At or past the end this gives an empty view, not nullopt, because the stream still holds its
  // bytes in memory.
  if (position_ >= int64_t(data_.size())) return std::string_view();
  return std::string_view(data_).substr(size_t(position_));
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  data_ = source.ReadAll();
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
  data_ = ReadFileBytes(path);
  position_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& path) const {
  WriteFileBytes(path, data_);
}

int64_t TReadOnlyMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= size_) return 0;
  int64_t n = std::min<int64_t>(count, size_ - position_);
  std::memcpy(buffer, data_ + position_, size_t(n));
  position_ += n;
  return n;
}

std::optional<std::string_view> TReadOnlyMemoryStream::HeldBytes() {
  if (position_ >= size_) return std::string_view();
  return std::string_view(data_ + position_, size_t(size_ - position_));
}

int64_t TReadOnlyMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  position_ = Resolve(offset, origin, position_, size_);
  return position_;
}

// --- files ---

TFileStream::TFileStream(const std::string& path, unsigned mode) : path_(path) {
  int flags = O_CLOEXEC;
  // fmCreate must be tested first: its low two bits are 0, so the mask tests would read it as
  // fmOpenRead.
  if (mode == fmCreate)
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  else if ((mode & 3) == fmOpenWrite)
    flags |= O_WRONLY;
  else if ((mode & 3) == fmOpenReadWrite)
    flags |= O_RDWR;
  else
    flags |= O_RDONLY;
  // The 0644 mode applies only when O_CREAT creates the file, and the process umask still narrows
  // it.
  fd_ = ::open(path.c_str(), flags, 0644);
  if (fd_ < 0) {
    const char* verb = mode == fmCreate ? "Cannot create file" : "Cannot open file";
    throw EFOpenError(std::string(verb) + " \"" + path + "\". " + std::strerror(errno));
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size_t(count));
    if (n >= 0) return n;
    // On EINTR the read is tried again; any other error throws.
    if (errno != EINTR) throw EReadError(path_ + ": read: " + std::strerror(errno));
  }
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  const auto* p = static_cast<const char*>(buffer);
  int64_t done = 0;
  // write may take only part of the bytes, so the loop goes on until every byte is written or an
  // error throws.
  while (done < count) {
    ssize_t n = ::write(fd_, p + done, size_t(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EWriteError(path_ + ": write: " + std::strerror(errno));
    }
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
               : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                  : SEEK_END;
  off_t r = ::lseek(fd_, off_t(offset), whence);
  if (r < 0) throw EStreamError(path_ + ": seek: " + std::strerror(errno));
  return r;
}

void TFileStream::SetSize(int64_t size) {
  if (::ftruncate(fd_, off_t(size)) != 0)
    throw EWriteError(path_ + ": truncate: " + std::strerror(errno));
  // After a shrink the position is moved back to the new end.
  if (Position() > size) SetPosition(size);
}

void TFileStream::Flush() {
  if (::fsync(fd_) != 0) throw EWriteError(path_ + ": flush: " + std::strerror(errno));
}

std::string ReadFileBytes(const std::string& path) {
  TFileStream f(path, fmOpenRead);
  return f.ReadAll();
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  // fmCreate truncates the file before the bytes are written.
  TFileStream f(path, fmCreate);
  f.WriteBytes(bytes);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // Only a regular file counts; a folder gives false.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TPresence PathPresence(const std::string& path, int* error) {
  struct stat st {};
  const int rc = ::stat(path.c_str(), &st);
  const int err = rc == 0 ? 0 : errno;
  // ENOENT is reported as 0 because absence is an answer, not a failure.
  if (error) *error = err == ENOENT ? 0 : err;
  if (rc == 0) return TPresence::Present;
  return err == ENOENT ? TPresence::Absent : TPresence::Unknown;
}

std::optional<std::string> ReadFileIfPresent(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only ENOENT counts as absent; any other error throws, as Unknown does for PathPresence.
    if (errno == ENOENT) return std::nullopt;
    throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
  }
  // The TFileStream takes the descriptor over and closes it when it goes away.
  TFileStream f(fd, path);
  return f.ReadAll();
}
