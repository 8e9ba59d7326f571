/*
 * Reads and writes whole files through POSIX descriptors and turns each outcome into a status with
 * a message. A read takes its memory from the caller's registry, which keeps the block until it is
 * released, even when the read fails halfway. Both directions loop over partial transfers, retry
 * interrupted calls and close the descriptor explicitly so that a close error can be reported.
 */
#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kvq {

// For kSystem the view points into this object's own string, so it must not outlive the status.
std::string_view FileStatus::Text() const {
  switch (error_) {
    case FileError::kNone:
      return {};
    case FileError::kNotFound:
      return kMsgNotFound;
    case FileError::kCannotOpen:
      return kMsgCannotOpen;
    case FileError::kNoMemory:
      return kMsgNoMemory;
    case FileError::kReadError:
      return kMsgReadError;
    case FileError::kCannotCreate:
      return kMsgCannotCreate;
    case FileError::kSystem:
      return system_text_;
  }
  return system_text_;
}

std::uint8_t* AllocRegistry::Allocate(std::size_t n) {
  // Zero is refused here because malloc(0) may return either null or a pointer.
  if (n == 0 || count_ == kCapacity) return nullptr;
  auto* block = static_cast<std::uint8_t*>(std::malloc(n));
  blocks_[count_++] = block;
  return block;
}

// The count drops as blocks are freed, so a second call, such as the destructor's after an
// explicit one, does nothing. Pointers handed out earlier are dead afterwards.
void AllocRegistry::Release() {
  while (count_ > 0) {
    --count_;
    std::free(blocks_[count_]);
    blocks_[count_] = nullptr;
  }
}

namespace {

// Copies the text at once, since a later strerror call may overwrite its buffer.
std::string SystemText(int error_number) { return std::strerror(error_number); }

// Tells "this file does not exist" apart from a missing folder on the way.
bool ParentFolderExists(const std::string& path) {
  // "a/b" checks "a", "/b" checks "/", and a bare "b" lies in the current folder, which needs no
  // check.
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  struct stat info {};
  return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the close's own error number (0 on success).
  int Close() {
    const int result = ::close(fd_);
    // Keeps the destructor from closing the same number twice, which could hit a descriptor opened
    // since.
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace

ReadResult ReadWholeFile(const std::string& path, std::size_t fill, AllocRegistry& registry) {
  ReadResult result;
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    // ENOENT also arises from a missing folder. errno is tested before the helper runs, because
    // its stat call may change it.
    const bool not_found = errno == ENOENT && ParentFolderExists(path);
    result.status = FileStatus(not_found ? FileError::kNotFound : FileError::kCannotOpen);
    return result;
  }
  struct stat info {};
  // Opening a folder read-only succeeds, so folders and devices are turned away here.
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    result.status = FileStatus(FileError::kCannotOpen);
    return result;
  }
  const auto file_size = static_cast<std::uint64_t>(info.st_size);
  // Subtracting on the limit's side avoids overflow in length + fill. With a fill of 0x10000 the
  // largest accepted file is 0xFFFEFFFF bytes.
  if (file_size > std::numeric_limits<std::uint32_t>::max() - fill) {
    result.status = FileStatus(FileError::kNoMemory);
    return result;
  }
  const auto length = static_cast<std::uint32_t>(file_size);
  std::uint8_t* block = registry.Allocate(length + fill);
  if (block == nullptr) {
    result.status = FileStatus(FileError::kNoMemory);
    return result;
  }

  std::size_t received = 0;
  int read_errno = 0;
  while (received < length) {
    const ssize_t got = ::read(file.get(), block + received, length - received);
    if (got < 0) {
      if (errno == EINTR) continue;
      read_errno = errno;
      break;
    }
    // End of file before the expected length means the file shrank after fstat; it ends as
    // kReadError below.
    if (got == 0) break;
    received += static_cast<std::size_t>(got);
  }
  const int close_errno = file.Close();
  // Clearing starts at the last byte received, so after a short read the missing tail is zero as
  // well as the fill.
  std::memset(block + received, 0, length + fill - received);

  result.buffer = std::span<std::uint8_t>(block, length + fill);
  result.length = length;
  if (read_errno != 0) {
    result.status = FileStatus(FileError::kSystem, SystemText(read_errno));
  } else if (received != length) {
    result.status = FileStatus(FileError::kReadError);
  } else if (close_errno != 0) {
    result.status = FileStatus(FileError::kSystem, SystemText(close_errno));
  }
  return result;
}

FileStatus WriteWholeFile(const std::string& path, std::span<const std::uint8_t> data) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return FileStatus(FileError::kCannotCreate);

  struct stat info {};
  // Asked while the descriptor is open; if fstat fails, the cleanup below leaves the path alone.
  const bool regular = ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode);
  int failure = 0;
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t put = ::write(file.get(), data.data() + written, data.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    written += static_cast<std::size_t>(put);
  }
  const int close_errno = file.Close();
  // The first error wins, and a close error counts because some systems report a failed write only
  // then.
  if (failure == 0) failure = close_errno;
  if (failure == 0) return FileStatus();
  // Only a file we made is removed; a device or pipe under that name stays.
  if (regular) ::unlink(path.c_str());
  return FileStatus(FileError::kSystem, SystemText(failure));
}

}  // namespace kvq
