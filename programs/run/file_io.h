// Whole-file reading and writing with the messages the run shows, and the
// registry that owns a frame's input memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace kvq {

inline constexpr std::string_view kMsgFinished = "終了しました";
inline constexpr std::string_view kMsgInterrupted = "中止しました";
inline constexpr std::string_view kMsgNotFound = "ファイルが見つかりません";
inline constexpr std::string_view kMsgCannotOpen = "ファイルをオープンできません";
inline constexpr std::string_view kMsgNoMemory = "メモリを確保できませんでした";
inline constexpr std::string_view kMsgReadError = "読込エラー";
inline constexpr std::string_view kMsgCannotCreate = "ファイルを作成できませんでした";

// Zero bytes every caller asks for behind the file's data.
inline constexpr std::size_t kZeroFill = 0x10000;

enum class FileError {
  kNone,
  kNotFound,    // the file itself does not exist
  kCannotOpen,  // any other open failure (missing folder, access, not a regular file)
  kNoMemory,
  kReadError,     // fewer bytes arrived than the file's length
  kCannotCreate,  // the output could not be made or put under its name; the reason follows
  kSystem,        // the system failed in the middle of a read, write or close
};

class [[nodiscard]] FileStatus {
 public:
  FileStatus() = default;
  // `reason` is the system's own text: the whole message of kSystem, and what
  // follows the fixed text of kCannotCreate.
  explicit FileStatus(FileError error, std::string_view reason = {});

  bool ok() const { return error_ == FileError::kNone; }
  FileError error() const { return error_; }
  // The run message for this outcome: empty on success.
  std::string_view Text() const { return text_; }

 private:
  FileError error_ = FileError::kNone;
  std::string text_;
};

// Owns the blocks of memory handed out for frame inputs. Blocks never move and
// are freed newest first by Release().
class AllocRegistry {
 public:
  static constexpr std::size_t kCapacity = 256;

  AllocRegistry() = default;
  AllocRegistry(const AllocRegistry&) = delete;
  AllocRegistry& operator=(const AllocRegistry&) = delete;
  ~AllocRegistry() { Release(); }

  // A block of n bytes (not cleared), or nullptr when none can be had.
  std::uint8_t* Allocate(std::size_t n);
  void Release();
  std::size_t count() const { return count_; }

 private:
  std::array<std::uint8_t*, kCapacity> blocks_{};
  std::size_t count_ = 0;
};

// No bound on how much of a file is read.
inline constexpr std::size_t kWholeFile = std::numeric_limits<std::uint32_t>::max();

struct ReadResult {
  FileStatus status;
  std::span<std::uint8_t> buffer;  // length + fill bytes, owned by the registry
  std::uint32_t length = 0;        // bytes read: the file's size, or the limit if it is longer
  std::uint64_t file_size = 0;     // the file's real size

  std::span<const std::uint8_t> data() const { return buffer.first(length); }
};

// Reads a regular file into a registry block followed by `fill` zero bytes.
// Only its first `limit` bytes are read, so memory stays flat however long
// the file is. Anything else under the name (a folder, a FIFO, a device) is
// refused without waiting on it.
ReadResult ReadWholeFile(const std::string& path, std::size_t fill, AllocRegistry& registry,
                         std::size_t limit = kWholeFile);

// The system calls that store an output, so that a test can make one of them fail.
class OutputCalls {
 public:
  virtual ~OutputCalls() = default;
  virtual int CreateAt(int folder, const char* name, int mode) const;  // a new file's descriptor
  virtual long Write(int file, const std::uint8_t* data, std::size_t n) const;
  virtual int Close(int file) const;
  virtual int RenameAt(int folder, const char* from, const char* to) const;
};

// Stores the data under `path` as a whole or not at all: it is written to a
// fresh file in the same folder, which replaces the old file only after a
// complete write and close; on any failure the old file stays as it was and
// the fresh one is removed. A symbolic link is followed, so the file it
// names is the one replaced. Anything but a regular file under the name, or
// a file the process may not write, is refused.
FileStatus WriteWholeFile(const std::string& path, std::span<const std::uint8_t> data,
                          const OutputCalls& calls = OutputCalls());

}  // namespace kvq
