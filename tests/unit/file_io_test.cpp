// The file layer against what people's folders hold: FIFOs and devices under a
// frame's name, files far longer than a frame, and writes that fail half-way.
#include "run/file_io.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/frame_gen.h"
#include "tests/support/temp_dir.h"

namespace kvq {
namespace {

using Bytes = std::vector<std::uint8_t>;
using framegen::ReadFileBytes;
using framegen::WriteFileBytes;
using testing::TempDir;

// The names in a folder, to show that no temporary file was left behind.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string Reason(int error_number) {
  return std::string(kMsgCannotCreate) + ": " + std::strerror(error_number);
}

TEST(ReadWholeFile, FifoAndDeviceAreRefusedWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir.File("c0001.s12");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  AllocRegistry registry;
  // Would block for ever in a plain open, with no writer on the other side.
  const ReadResult from_fifo = ReadWholeFile(fifo, kZeroFill, registry);
  EXPECT_EQ(from_fifo.status.code(), ErrorCode::kCannotOpen);
  EXPECT_EQ(from_fifo.status.message(), "ファイルをオープンできません: a FIFO, not a regular file");
  const ReadResult from_device = ReadWholeFile("/dev/zero", kZeroFill, registry);
  EXPECT_EQ(from_device.status.code(), ErrorCode::kCannotOpen);
  EXPECT_EQ(registry.count(), 0u) << "nothing is allocated for a refused file";
}

TEST(ReadWholeFile, ReadsOnlyUpToTheLimitButCountsTheRealSize) {
  TempDir dir;
  const std::string path = dir.File("big.s12");
  Bytes head(300);
  for (std::size_t i = 0; i < head.size(); ++i) head[i] = static_cast<std::uint8_t>(i + 1);
  WriteFileBytes(path, head);
  // Sparse: 3 GiB on paper, no disk space taken.
  const std::uint64_t size = 3ull << 30;
  std::filesystem::resize_file(path, size);

  AllocRegistry registry;
  const ReadResult result = ReadWholeFile(path, 1000, registry, 200);
  ASSERT_TRUE(result.status.ok()) << result.status.message();
  EXPECT_EQ(result.file_size, size);
  EXPECT_EQ(result.length, 200u);
  ASSERT_EQ(result.buffer.size(), 1200u) << "memory is the limit plus the fill, not the file";
  EXPECT_TRUE(std::equal(head.begin(), head.begin() + 200, result.buffer.begin()));
  EXPECT_TRUE(std::all_of(result.buffer.begin() + 200, result.buffer.end(),
                          [](std::uint8_t v) { return v == 0; }));

  // A file shorter than the limit is read whole, as before.
  WriteFileBytes(path, {4, 5});
  const ReadResult small = ReadWholeFile(path, 10, registry, 200);
  EXPECT_EQ(small.length, 2u);
  EXPECT_EQ(small.file_size, 2u);
  EXPECT_EQ(small.buffer.size(), 12u);
}

TEST(WriteWholeFile, ReplacesTheOldFileKeepingItsPermissionsAndLinks) {
  TempDir dir;
  const std::string path = dir.File("c0000.kvq");
  WriteFileBytes(path, {1, 2, 3, 4});
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteWholeFile(path, Bytes{9, 8}).ok());
  EXPECT_EQ(ReadFileBytes(path), (Bytes{9, 8}));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  // Through a link the linked file is replaced and the link stays a link.
  std::filesystem::create_directory(dir.File("store"));
  WriteFileBytes(dir.File("store/real.kvq"), {5});
  std::filesystem::create_symlink("store/real.kvq", dir.File("c0001.kvq"));
  ASSERT_TRUE(WriteWholeFile(dir.File("c0001.kvq"), Bytes{6, 6}).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("c0001.kvq")));
  EXPECT_EQ(ReadFileBytes(dir.File("store/real.kvq")), (Bytes{6, 6}));
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"c0000.kvq", "c0001.kvq", "store"}));
  EXPECT_EQ(Names(dir.File("store")), std::set<std::string>{"real.kvq"});
}

TEST(WriteWholeFile, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  const std::string fifo = dir.File("c0000.zrt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const Error to_fifo = WriteWholeFile(fifo, Bytes{1});
  EXPECT_EQ(to_fifo.code(), ErrorCode::kCannotCreate);
  EXPECT_EQ(to_fifo.message(), "ファイルを作成できませんでした: a FIFO, not a regular file");
  struct stat info {};
  ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO stays as it was";

  std::filesystem::create_symlink("/dev/full", dir.File("c0001.zrt"));
  EXPECT_EQ(WriteWholeFile(dir.File("c0001.zrt"), Bytes{1}).code(), ErrorCode::kCannotCreate);
  std::filesystem::create_directory(dir.File("c0002.zrt"));
  EXPECT_EQ(WriteWholeFile(dir.File("c0002.zrt"), Bytes{1}).message(), Reason(EISDIR));
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"c0000.zrt", "c0001.zrt", "c0002.zrt"}));
}

TEST(WriteWholeFile, CreateFailuresSayWhy) {
  TempDir dir;
  // One byte over the longest name a folder entry can have.
  const std::string too_long(NAME_MAX + 1, 'n');
  EXPECT_EQ(WriteWholeFile(dir.File(too_long), Bytes{1}).message(), Reason(ENAMETOOLONG));
  const Error no_folder = WriteWholeFile(dir.File("no-such-folder/c0000.kvq"), Bytes{1});
  EXPECT_EQ(no_folder.message(), Reason(ENOENT));
  // The system's reason apart, for a front end's own text before it.
  EXPECT_EQ(no_folder.reason(), std::strerror(ENOENT));
  // The longest name still works, the temporary file's name being short.
  const std::string longest(NAME_MAX, 'm');
  EXPECT_TRUE(WriteWholeFile(dir.File(longest), Bytes{1}).ok());
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{longest});
}

// Runs `check` as a user without root's right to write any file: in a child
// process that gives that right up when the test runs as root.
bool HoldsForAnOrdinaryUser(const std::function<bool()>& check) {
  if (::geteuid() != 0) return check();
  const pid_t child = ::fork();
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    const bool dropped = ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
    ::_exit(dropped && check() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

TEST(WriteWholeFile, LeavesAFileTheUserMayNotWrite) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0) << "a folder anyone may write in";
  const std::string path = dir.File("c0000.kvq");
  WriteFileBytes(path, {7, 7, 7});
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // The folder would let a rename replace it; a truncating open would fail.
  EXPECT_TRUE(HoldsForAnOrdinaryUser([&] {
    const Error status = WriteWholeFile(path, Bytes{1, 2});
    return status.code() == ErrorCode::kCannotCreate && status.message() == Reason(EACCES);
  }));
  EXPECT_EQ(ReadFileBytes(path), (Bytes{7, 7, 7}));
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"c0000.kvq"});
  // The same file once it may be written is replaced.
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  EXPECT_TRUE(HoldsForAnOrdinaryUser([&] { return WriteWholeFile(path, Bytes{1, 2}).ok(); }));
  EXPECT_EQ(ReadFileBytes(path), (Bytes{1, 2}));
}

// Makes one of the calls fail with a chosen error; the others do their work.
class FaultyCalls : public OutputCalls {
 public:
  enum class Step { kCreate, kWrite, kClose, kRename };
  FaultyCalls(Step step, int error_number) : step_(step), error_(error_number) {}

  int CreateAt(int folder, const char* name, int mode) const override {
    if (step_ == Step::kCreate) return Fail();
    return OutputCalls::CreateAt(folder, name, mode);
  }
  long Write(int file, const std::uint8_t* data, std::size_t n) const override {
    // Half the data arrives first, as when a disk fills up part-way.
    if (step_ != Step::kWrite || !written_half_) {
      written_half_ = true;
      return OutputCalls::Write(file, data, step_ == Step::kWrite ? n / 2 : n);
    }
    return Fail();
  }
  int Close(int file) const override {
    const int result = OutputCalls::Close(file);
    return step_ == Step::kClose ? Fail() : result;
  }
  int RenameAt(int folder, const char* from, const char* to) const override {
    if (step_ == Step::kRename) return Fail();
    return OutputCalls::RenameAt(folder, from, to);
  }

 private:
  int Fail() const {
    errno = error_;
    return -1;
  }
  Step step_;
  int error_;
  mutable bool written_half_ = false;
};

TEST(WriteWholeFile, AFailureAnywhereLeavesTheOldFileAndNoTemporary) {
  struct Case {
    FaultyCalls::Step step;
    int error_number;
    ErrorCode error;
    std::string text;
  };
  const Case cases[] = {
      {FaultyCalls::Step::kCreate, EROFS, ErrorCode::kCannotCreate, Reason(EROFS)},
      {FaultyCalls::Step::kCreate, EACCES, ErrorCode::kCannotCreate, Reason(EACCES)},
      {FaultyCalls::Step::kWrite, ENOSPC, ErrorCode::kSystem, std::strerror(ENOSPC)},
      {FaultyCalls::Step::kClose, EIO, ErrorCode::kSystem, std::strerror(EIO)},
      {FaultyCalls::Step::kRename, EXDEV, ErrorCode::kCannotCreate, Reason(EXDEV)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    const std::string path = dir.File("c0002.kvq");
    WriteFileBytes(path, {7, 7, 7});  // what an earlier run left
    const Error status =
        WriteWholeFile(path, Bytes(5000, 0xAB), FaultyCalls(c.step, c.error_number));
    EXPECT_EQ(status.code(), c.error);
    EXPECT_EQ(status.message(), c.text);
    EXPECT_EQ(ReadFileBytes(path), (Bytes{7, 7, 7}));
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"c0002.kvq"});
  }
}

TEST(WriteWholeFile, RealFileSizeLimitLeavesTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("big.kvq");
  WriteFileBytes(path, {7, 7, 7});  // an older output of the same name
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Error status = WriteWholeFile(path, Bytes(5000, 0xAB));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(status.code(), ErrorCode::kSystem);
  EXPECT_EQ(status.message(), std::strerror(EFBIG));
  EXPECT_EQ(ReadFileBytes(path), (Bytes{7, 7, 7}));
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"big.kvq"});
}

// The tools' read of a picture or frame: as far as the limit (past the 64 KB
// in which it reads), all of a shorter file, and the path with the system's
// reason when there is nothing to read.
TEST(ReadFileBytes, ReadsUpToTheLimitAndNamesThePathOnFailure) {
  TempDir dir;
  const std::string path = dir.File("picture.png");
  Bytes content(70000);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
  WriteFileBytes(path, content);
  WriteFileBytes(dir.File("empty.s12"), {});
  struct Case {
    std::size_t limit;
    std::size_t length;
  };
  for (const Case c :
       {Case{0, 0}, Case{100, 100}, Case{65537, 65537}, Case{70000, 70000}, Case{1 << 20, 70000}}) {
    const Result<Bytes> read = kvq::ReadFileBytes(path, c.limit);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(read.value(), Bytes(content.begin(), content.begin() + c.length)) << c.limit;
  }
  EXPECT_EQ(kvq::ReadFileBytes(path).value(), content);
  EXPECT_TRUE(kvq::ReadFileBytes(dir.File("empty.s12")).value().empty());

  const std::string missing = dir.File("missing.png");
  const Result<Bytes> none = kvq::ReadFileBytes(missing);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().code(), ErrorCode::kNotFound);
  EXPECT_EQ(none.error().message(), missing + ": " + std::strerror(ENOENT));
  const Result<Bytes> folder = kvq::ReadFileBytes(dir.path());
  ASSERT_FALSE(folder.ok());
  // Refused as what it is before any read.
  EXPECT_EQ(folder.error().code(), ErrorCode::kCannotOpen);
  EXPECT_EQ(folder.error().message(), dir.path() + ": " + std::strerror(EISDIR));
}

}  // namespace
}  // namespace kvq
