// Whole-file reading and writing with the messages the run shows, and the
// registry that owns a frame's input memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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
  kCannotOpen,  // any other open failure (missing folder, access, a folder in its place)
  kNoMemory,
  kReadError,  // fewer bytes arrived than the file's length
  kCannotCreate,
  kSystem,  // the system failed in the middle of a read, write or close
};

class [[nodiscard]] FileStatus {
 public:
  FileStatus() = default;
  explicit FileStatus(FileError error, std::string system_text = {})
      : error_(error), system_text_(std::move(system_text)) {}

  bool ok() const { return error_ == FileError::kNone; }
  FileError error() const { return error_; }
  // The run message for this outcome: empty on success.
  std::string_view Text() const;

 private:
  FileError error_ = FileError::kNone;
  std::string system_text_;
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

struct ReadResult {
  FileStatus status;
  std::span<std::uint8_t> buffer;  // length + fill bytes, owned by the registry
  std::uint32_t length = 0;        // the file's size

  std::span<const std::uint8_t> data() const { return buffer.first(length); }
};

// Reads a file whole into a registry block followed by `fill` zero bytes.
ReadResult ReadWholeFile(const std::string& path, std::size_t fill, AllocRegistry& registry);

// Creates or truncates the file and writes the data. A failure after the file
// was created removes it, so no truncated output is left under its name.
FileStatus WriteWholeFile(const std::string& path, std::span<const std::uint8_t> data);

}  // namespace kvq
