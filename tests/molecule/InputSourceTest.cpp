// Opening the input a read names: the messages and numbers of the system's
// refusals, what opening leaves in the store and state, and that every read
// gives its descriptor back.

#include "molecule/InputSource.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/Error.h"
#include "core/Parallel.h"
#include "molecule/XyzReader.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ErrorMessage.h"
#include "tests/support/TempFolder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::MessageOf;
using testing::PassesInChild;
using testing::TTempFolder;

const TParallel& OneThread() {
  static const TParallel one(1);
  return one;
}

struct TRead {
  std::string Message;
  std::int64_t AtomCount = 0;
};

TRead ReadFile(const std::string& path) {
  TXyzReaderState reader;
  reader.XyzFileName = path;
  TAtomStore store;
  TRead read;
  read.Message = MessageOf([&] { ReadXyzAtoms(reader, store, '.', OneThread()); });
  read.AtomCount = store.AtomCount;
  return read;
}

// The numbers no file here can make the system give: each is told as the
// message of its kind, with that message's number.
TEST(FailWithSystemError, TellsKindredNumbersByOneMessage) {
  struct TRow {
    int Error;
    const char* Message;
    int Number;
  };
  const TRow rows[] = {
      {ENFILE, "Too many open files", EMFILE},
      {EPERM, "File access denied", EACCES},
      {EIO, "I/O error 5", EIO},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Message);
    try {
      FailWithSystemError(row.Error, "/tmp/a.xyz");
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), row.Message);
      EXPECT_EQ(e.Kind(), TErrorKind::InputRefused);
      EXPECT_EQ(e.SystemError(), row.Number);
    }
  }
}

TEST(OpeningTheInput, EmptiesTheStoreFirstEvenWhenOpeningFails) {
  TAtomStore store;
  TXyzReaderState reader;
  ReadXyzAtomsFromBytes("C 1 2 3\nH 1 2 3\n", reader, store, '.', OneThread());
  ASSERT_EQ(store.AtomCount, 2);
  reader.XyzFileName = "/nonexistent-vantrel-folder/x.xyz";
  reader.LineFields = {"left", "over"};
  EXPECT_EQ(MessageOf([&] { ReadXyzAtoms(reader, store, '.', OneThread()); }), "Invalid filename");
  EXPECT_EQ(store.AtomCount, 0);
  EXPECT_TRUE(reader.LineFields.empty());
}

TEST(OpeningTheInput, OpenErrors) {
  const TTempFolder dir;
  const std::string file = dir.Write("a.xyz", "C 1 2 3\n");
  ASSERT_EQ(::mkfifo((dir.File("fifo")).c_str(), 0600), 0);
  const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir.File("socket");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Each refusal carries the number its message stands for, which callers
  // that tell the system's refusals apart (the Python module) read.
  struct TCase {
    std::string Path;
    std::string Message;
    int Number;
  };
  const TCase cases[] = {
      {"", "I/O error 6", 6},
      {dir.File("missing.xyz"), "File not found", ENOENT},
      {dir.File("missing/a.xyz"), "Invalid filename", ENOTDIR},
      {dir.File("a.xyz/a.xyz"), "Invalid filename", ENOTDIR},  // a file used as a folder
      {dir.File(""), "I/O error 21", EISDIR},                  // the folder itself
      {"/dev/null", "I/O error 22", EINVAL},
      {socketPath, "I/O error 22", EINVAL},
      {std::string(file + '\0' + "x"), "I/O error 22", EINVAL},  // never opens the cut-short name
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Path);
    TXyzReaderState reader;
    reader.XyzFileName = row.Path;
    TAtomStore store;
    try {
      ReadXyzAtoms(reader, store, '.', OneThread());
      ADD_FAILURE() << "no error";
    } catch (const TError& e) {
      EXPECT_STREQ(e.what(), row.Message.c_str());
      EXPECT_EQ(e.Kind(), TErrorKind::InputRefused);
      EXPECT_EQ(e.SystemError(), row.Number);
    }
    EXPECT_EQ(store.AtomCount, 0);
  }
  ::close(socketFd);
  // A FIFO with no writer is an empty input at once; it never waits for one.
  const std::string fifo = dir.File("fifo");
  EXPECT_TRUE(PassesInChild([&] {
    const TRead read = ReadFile(fifo);
    return read.Message.empty() && read.AtomCount == 0;
  }));
}

TEST(OpeningTheInput, ClosesTheFileHoweverTheReadEnds) {
  const auto openDescriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const TTempFolder dir;
  const std::string good = dir.Write("good.xyz", "C 1 2 3\n");
  const std::string bad = dir.Write("bad.xyz", "C 1 2 3\nC 1 oops 3\n");
  const std::string stop = dir.Write("stop.xyz", "C 1 2 3\n\x1a\n");
  const auto before = openDescriptors();
  for (const std::string& path : {good, bad, stop, dir.File(""), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    ReadFile(path);
    EXPECT_EQ(openDescriptors(), before);
  }
}

TEST(OpeningTheInput, TooManyOpenFiles) {
  const TTempFolder dir;
  const std::string file = dir.Write("a.xyz", "C 1 2 3\n");
  EXPECT_TRUE(PassesInChild([&] {
    // A refusal while descriptors are left: the sanitizer build checks each
    // error's type once, through a pipe of its own, which it cannot open later.
    if (ReadFile(dir.File("missing.xyz")).Message != "File not found") return false;
    const rlimit limit{16, 16};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    while (::dup(0) >= 0 || ::open("/", O_RDONLY) >= 0) {
    }
    return ReadFile(file).Message == "Too many open files";
  }));
}

TEST(OpeningTheInput, UnreadableFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const TTempFolder dir;
  const std::string file = dir.Write("secret.xyz", "C 1 2 3\n");
  ::chmod(file.c_str(), 0);
  EXPECT_EQ(ReadFile(file).Message, "File access denied");
}

}  // namespace
}  // namespace vantrel
