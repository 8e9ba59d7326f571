#include "run/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace kvq {

std::string_view RunMessageText(ErrorCode code) {
  switch (code) {
    case ErrorCode::kNotFound:
      return kMsgNotFound;
    case ErrorCode::kCannotOpen:
      return kMsgCannotOpen;
    case ErrorCode::kNoMemory:
      return kMsgNoMemory;
    case ErrorCode::kReadError:
      return kMsgReadError;
    case ErrorCode::kCannotCreate:
      return kMsgCannotCreate;
    default:
      return {};
  }
}

Error FileError(ErrorCode code, std::string_view reason) {
  std::string text(RunMessageText(code));
  if (!reason.empty()) {
    if (!text.empty()) text += ": ";
    text += reason;
  }
  return Error(code, std::move(text), std::string(reason));
}

std::uint8_t* AllocRegistry::Allocate(std::size_t n) {
  if (n == 0 || count_ == kCapacity) return nullptr;
  auto* block = static_cast<std::uint8_t*>(std::malloc(n));
  blocks_[count_++] = block;
  return block;
}

void AllocRegistry::Release() {
  while (count_ > 0) {
    --count_;
    std::free(blocks_[count_]);
    blocks_[count_] = nullptr;
  }
}

namespace {

std::string SystemText(int error_number) { return std::strerror(error_number); }
constexpr std::string_view kNotRegular = "not a regular file";

// Why a file of this type is no input or output: the system's word for a
// folder, and the kind of anything else that is not a regular file.
std::string NotRegularText(mode_t mode) {
  if (S_ISDIR(mode)) return SystemText(EISDIR);
  if (S_ISFIFO(mode)) return "a FIFO, " + std::string(kNotRegular);
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, " + std::string(kNotRegular);
  if (S_ISSOCK(mode)) return "a socket, " + std::string(kNotRegular);
  return std::string(kNotRegular);
}

// Tells "this file does not exist" apart from a missing folder on the way.
bool ParentFolderExists(const std::string& path) {
  struct stat info {};
  return ::stat(SplitPath(path).folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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
  // Hands the descriptor on to its new owner.
  void Release() { fd_ = -1; }
  // Closes now and reports the close's own error number (0 on success).
  int Close(const OutputCalls* calls = nullptr) {
    const int result = calls != nullptr ? calls->Close(fd_) : ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Reads up to n bytes; returns the count that arrived, with the error number
// of a failed read in `error`.
std::size_t ReadUpTo(int file, std::uint8_t* block, std::size_t n, int& error) {
  std::size_t received = 0;
  while (received < n) {
    const ssize_t got = ::read(file, block + received, n - received);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (got == 0) break;
    received += static_cast<std::size_t>(got);
  }
  return received;
}

// Writes all n bytes; returns 0 or the error number of the failed write.
int WriteAll(const OutputCalls& calls, int file, std::span<const std::uint8_t> data) {
  std::size_t written = 0;
  while (written < data.size()) {
    const long put = calls.Write(file, data.data() + written, data.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    written += static_cast<std::size_t>(put);
  }
  return 0;
}

// Symbolic links followed before giving up, as the system does (ELOOP).
constexpr int kMostLinks = 40;

// The file a write to `path` should replace: the end of its chain of symbolic
// links, which need not exist yet (a link made ahead of the file it names is
// written through).
bool ResolveOutput(const std::string& path, std::string& target, int& error) {
  target = path;
  for (int links = 0; links <= kMostLinks; ++links) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    std::string to(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(target.c_str(), to.data(), to.size());
    if (length < 0) {
      error = errno;
      return false;
    }
    to.resize(static_cast<std::size_t>(length));
    // A relative link is relative to the folder it lies in.
    target = (!to.empty() && to.front() == '/') || target.find('/') == std::string::npos
                 ? to
                 : target.substr(0, target.find_last_of('/') + 1) + to;
  }
  error = ELOOP;
  return false;
}

// Short and fixed in length, so it fits wherever the output's own name fits.
std::string TemporaryName(int attempt) {
  return ".kvqtools-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
}

constexpr int kTemporaryAttempts = 100;

}  // namespace

int OutputCalls::CreateAt(int folder, const char* name, int mode) const {
  return ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(mode));
}

long OutputCalls::Write(int file, const std::uint8_t* data, std::size_t n) const {
  return ::write(file, data, n);
}

int OutputCalls::Close(int file) const { return ::close(file); }

int OutputCalls::RenameAt(int folder, const char* from, const char* to) const {
  return ::renameat(folder, from, folder, to);
}

PathParts SplitPath(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

ReadResult ReadWholeFile(const std::string& path, std::size_t fill, AllocRegistry& registry,
                         std::size_t limit) {
  ReadResult result;
  // Without O_NONBLOCK a FIFO would keep the open waiting for a writer.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    const int open_errno = errno;
    // The one failure the run expects, the end of every sequence, stays its bare text.
    if (open_errno == ENOENT && ParentFolderExists(path)) {
      result.status = FileError(ErrorCode::kNotFound);
    } else {
      result.status = FileError(ErrorCode::kCannotOpen, SystemText(open_errno));
    }
    return result;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    result.status = FileError(ErrorCode::kCannotOpen, SystemText(errno));
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.status = FileError(ErrorCode::kCannotOpen, NotRegularText(info.st_mode));
    return result;
  }
  result.file_size = static_cast<std::uint64_t>(info.st_size);
  const std::uint64_t wanted = std::min<std::uint64_t>(result.file_size, limit);
  if (wanted > std::numeric_limits<std::uint32_t>::max() - fill) {
    result.status = FileError(ErrorCode::kNoMemory);
    return result;
  }
  const auto length = static_cast<std::uint32_t>(wanted);
  // An empty file read without fill is an empty buffer: there is nothing to
  // allocate, and no memory has run out.
  if (length + fill == 0) {
    if (const int close_errno = file.Close(); close_errno != 0)
      result.status = FileError(ErrorCode::kSystem, SystemText(close_errno));
    return result;
  }
  std::uint8_t* block = registry.Allocate(length + fill);
  if (block == nullptr) {
    result.status = FileError(ErrorCode::kNoMemory);
    return result;
  }

  int read_errno = 0;
  const std::size_t received = ReadUpTo(file.get(), block, length, read_errno);
  const int close_errno = file.Close();
  std::memset(block + received, 0, length + fill - received);

  result.buffer = std::span<std::uint8_t>(block, length + fill);
  result.length = length;
  if (read_errno != 0) {
    result.status = FileError(ErrorCode::kSystem, SystemText(read_errno));
  } else if (received != length) {
    result.status = FileError(ErrorCode::kReadError);
  } else if (close_errno != 0) {
    result.status = FileError(ErrorCode::kSystem, SystemText(close_errno));
  }
  return result;
}

namespace {

// A regular file's descriptor for reading (-1 with the path and the system's
// reason in `error` otherwise); a FIFO is not waited on.
int OpenRegularForReading(const std::string& path, Error& error) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    const ErrorCode code = errno == ENOENT ? ErrorCode::kNotFound : ErrorCode::kCannotOpen;
    error = Error(code, path + ": " + SystemText(errno));
    return -1;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    error = Error(ErrorCode::kCannotOpen, path + ": " + SystemText(errno));
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    error = Error(ErrorCode::kCannotOpen, path + ": " + NotRegularText(info.st_mode));
    return -1;
  }
  const int fd = file.get();
  file.Release();
  return fd;
}

}  // namespace

Result<OpenFile> OpenRegularFile(const std::string& path) {
  Error error;
  FileDescriptor file(OpenRegularForReading(path, error));
  if (file.get() < 0) return error;
  OpenFile stream(::fdopen(file.get(), "rb"));
  if (!stream) return Error(ErrorCode::kCannotOpen, path + ": " + SystemText(errno));
  file.Release();
  return stream;
}

Result<std::vector<std::uint8_t>> ReadFileBytes(const std::string& path, std::size_t limit) {
  Error error;
  FileDescriptor file(OpenRegularForReading(path, error));
  if (file.get() < 0) return error;
  constexpr std::size_t kChunk = 1 << 16;
  std::vector<std::uint8_t> bytes;
  int read_errno = 0;
  while (bytes.size() < limit) {
    const std::size_t before = bytes.size();
    const std::size_t wanted = std::min(limit - before, kChunk);
    bytes.resize(before + wanted);
    const std::size_t got = ReadUpTo(file.get(), bytes.data() + before, wanted, read_errno);
    bytes.resize(before + got);
    if (got < wanted) break;  // the end of the file
  }
  if (read_errno != 0) return Error(ErrorCode::kSystem, path + ": " + SystemText(read_errno));
  return bytes;
}

Error WriteWholeFile(const std::string& path, std::span<const std::uint8_t> data,
                     const OutputCalls& calls) {
  return WriteFileFrom(
      path,
      [&](const ByteSink& write) { return write(data) ? Error() : Error(ErrorCode::kSystem, ""); },
      calls);
}

Error WriteFileFrom(const std::string& path, const std::function<Error(const ByteSink&)>& produce,
                    const OutputCalls& calls) {
  std::string target;
  int error = 0;
  if (!ResolveOutput(path, target, error)) {
    return FileError(ErrorCode::kCannotCreate, SystemText(error));
  }
  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  if (replacing && !S_ISREG(old.st_mode)) {
    return FileError(ErrorCode::kCannotCreate, NotRegularText(old.st_mode));
  }
  if (!replacing && errno != ENOENT) return FileError(ErrorCode::kCannotCreate, SystemText(errno));
  // A file the user may not write stays, as a truncating open would leave it:
  // the rename alone would replace it, the folder being writable.
  if (replacing && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return FileError(ErrorCode::kCannotCreate, SystemText(errno));
  }

  const PathParts parts = SplitPath(target);
  FileDescriptor folder(::open(parts.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return FileError(ErrorCode::kCannotCreate, SystemText(errno));

  const int mode = replacing ? static_cast<int>(old.st_mode & 07777) : 0666;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < kTemporaryAttempts; ++attempt) {
    temporary = TemporaryName(attempt);
    fd = calls.CreateAt(folder.get(), temporary.c_str(), mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return FileError(ErrorCode::kCannotCreate, SystemText(errno));
  FileDescriptor file(fd);
  // The old file's permissions carry over whatever the umask says.
  if (replacing) (void)::fchmod(file.get(), old.st_mode & 07777);

  int failure = 0;
  const ByteSink write = [&](std::span<const std::uint8_t> data) {
    if (failure == 0) failure = WriteAll(calls, file.get(), data);
    return failure == 0;
  };
  Error produced = produce(write);
  const int close_errno = file.Close(&calls);
  if (failure == 0) failure = close_errno;
  if (failure != 0 || !produced.ok()) {
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    return failure != 0 ? FileError(ErrorCode::kSystem, SystemText(failure)) : produced;
  }
  if (calls.RenameAt(folder.get(), temporary.c_str(), parts.name.c_str()) != 0) {
    const int rename_errno = errno;
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    return FileError(ErrorCode::kCannotCreate, SystemText(rename_errno));
  }
  return Error();
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

void InputFiles::Add(const std::string& name) {
  if (const std::optional<FileIdentity> identity = IdentityOf(name)) {
    files_.push_back({*identity, name});
  }
}

Error InputFiles::CheckOutput(const std::string& output) const {
  const std::optional<FileIdentity> identity = IdentityOf(output);
  if (!identity) return Error();
  for (const auto& [input, name] : files_) {
    if (input == *identity) {
      return FileError(ErrorCode::kCannotCreate,
                       output + " is the same file as the input " + name + "; nothing was written");
    }
  }
  return Error();
}

}  // namespace kvq
