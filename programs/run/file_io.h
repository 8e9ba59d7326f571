// Whole-file reading and writing with the messages the run shows, and the
// registry that owns a frame's input memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace kvq {

inline constexpr std::string_view kMsgFinished = "終了しました";
inline constexpr std::string_view kMsgInterrupted = "中止しました";
inline constexpr std::string_view kMsgNotFound = "ファイルが見つかりません";
inline constexpr std::string_view kMsgCannotOpen = "ファイルをオープンできません";
inline constexpr std::string_view kMsgNoMemory = "メモリを確保できませんでした";
inline constexpr std::string_view kMsgReadError = "読込エラー";
inline constexpr std::string_view kMsgCannotCreate = "ファイルを作成できませんでした";

// The fixed text a file failure's message starts with (empty for the codes
// that have none).
std::string_view RunMessageText(ErrorCode code);

// The folder a path lies in ("." for a bare name) and its last component.
struct PathParts {
  std::string folder;
  std::string name;
};
PathParts SplitPath(const std::string& path);

// Zero bytes every caller asks for behind the file's data.
inline constexpr std::size_t kZeroFill = 0x10000;

// A file operation's failure as the run shows it: the fixed text of the code
// (kNotFound .. kCannotCreate), followed by `reason`, the system's own text,
// which is the whole message of kSystem.
Error FileError(ErrorCode code, std::string_view reason = {});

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
  Error status;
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

// The first `limit` bytes of a file (all of a shorter one), for the tools
// that read pictures and frames outside the sequence run; the message is the
// path and the system's reason. Memory stays flat however long the file is.
Result<std::vector<std::uint8_t>> ReadFileBytes(
    const std::string& path, std::size_t limit = std::numeric_limits<std::size_t>::max());

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

// A regular file opened to be read as a stream, or the path and the system's
// reason (a FIFO is refused as what it is, without waiting on it).
Result<OpenFile> OpenRegularFile(const std::string& path);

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
Error WriteWholeFile(const std::string& path, std::span<const std::uint8_t> data,
                     const OutputCalls& calls = OutputCalls());

// Puts the next bytes into the file being written; false once a write failed.
using ByteSink = std::function<bool(std::span<const std::uint8_t>)>;

// Stores what `produce` writes through the sink, a piece at a time, as
// WriteWholeFile stores its data: whole or not at all. A failure that
// `produce` returns leaves the old file as it was, as a failed write does.
Error WriteFileFrom(const std::string& path, const std::function<Error(const ByteSink&)>& produce,
                    const OutputCalls& calls = OutputCalls());

// A file as the system knows it, whatever names and links lead to it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The file that `path` leads to after following links; none when there is none.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// The inputs of one run, so that no output of the run replaces one of them:
// compared as files, not as names, so a link or a second name is caught too.
class InputFiles {
 public:
  void Add(const std::string& name);  // a name that leads to no file is left out
  // The refusal when `output` is one of the inputs (the message names both).
  Error CheckOutput(const std::string& output) const;

 private:
  std::vector<std::pair<FileIdentity, std::string>> files_;
};

}  // namespace kvq
