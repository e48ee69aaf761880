/*
 * Exercises a file writer that puts new content in place of a target only on Commit, so that a
 * failed, abandoned or killed save leaves the old file whole and no temporary behind. Most tests
 * run once per route, unnamed and named, with the route and an optional replacement for the write
 * call passed in as hooks. Save drives the full sequence of construction, Write and Commit. The
 * folder listing after a save is as much part of each check as the content. The signal tests fork
 * a child, since the process that saves has to die.
 */
#include "io/ReplacingFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/io/SaveTestSupport.h"
#include "tests/support/TempFolder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::ErrorOf;
using testing::FolderNames;
using testing::KindOf;
using testing::ReadFileBytes;

// Runs a whole save. An error may come from any of the three steps, so tests that expect one wrap
// this call and need not know whether the bytes failed in Write or only in Commit.
void Save(const std::string& path, const std::string& text, const detail::TReplacingFileHooks& hooks = {}) {
  TReplacingFile file(path, hooks);
  file.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  file.Commit();
}

// Follows links, as stat does, and masks off the file type so that the result compares directly
// with an octal mode such as 0644.
mode_t Mode(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Both routes: the unnamed file, and the named one of file systems without it.
class ReplacingFileTest : public ::testing::TestWithParam<bool> {
 protected:
  detail::TReplacingFileHooks Hooks(TWriteFunction write = nullptr) const { return {write, GetParam()}; }
};

// The generator turns the parameter into the end of the test name, so a failure shows which route
// broke.
INSTANTIATE_TEST_SUITE_P(Routes, ReplacingFileTest, ::testing::Values(true, false),
                         [](const auto& route) { return route.param ? "Unnamed" : "Named"; });

TEST_P(ReplacingFileTest, CreatesOrReplacesAndKeepsPermissions) {
  testing::TTempFolder dir;
  // The mask belongs to the whole process, so it is fixed for a known result and put back below. A
  // new file asked for with 0666 comes out as 0644 under 022.
  const mode_t mask = umask(022);
  const std::string fresh = dir.File("new.bmp");
  Save(fresh, "first", Hooks());
  EXPECT_EQ(ReadFileBytes(fresh), "first");
  EXPECT_EQ(Mode(fresh), 0644u);

  const std::string old = dir.File("old.bmp");
  dir.Write("old.bmp", "a longer old content");
  // 0600 differs from the 0644 a new file gets here, so the check below fails if the replacement
  // does not take over the old mode. The old text is longer than the new one, so a leftover tail
  // would show too.
  chmod(old.c_str(), 0600);
  Save(old, "new", Hooks());
  EXPECT_EQ(ReadFileBytes(old), "new");
  EXPECT_EQ(Mode(old), 0600u);
  umask(mask);
  EXPECT_EQ(FolderNames(dir.Path), (std::vector<std::string>{"new.bmp", "old.bmp"}));  // no temporaries
}

TEST_P(ReplacingFileTest, TheUnnamedRouteIsTakenWhereAllowed) {
  testing::TTempFolder dir;
  TReplacingFile file(dir.File("x.bmp"), Hooks());
  // With the parameter true this needs a temporary folder on a file system that supports unnamed
  // files.
  EXPECT_EQ(file.Unnamed(), GetParam());
  EXPECT_EQ(FolderNames(dir.Path).size(), GetParam() ? 0u : 1u);  // only the named route shows a file while writing
}

// Names up to the folder's limit of 255 bytes save like short ones: the
// temporary name never gets longer than a short one.
TEST_P(ReplacingFileTest, EveryNameTheFolderAcceptsCanBeSaved) {
  testing::TTempFolder dir;
  for (const std::size_t length : {1u, 13u, 238u, 250u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    // Every name is saved twice, first as a new file and then over an existing one, because the
    // two cases can end in different steps.
    Save(dir.File(name), "picture", Hooks());
    EXPECT_EQ(ReadFileBytes(dir.File(name)), "picture");
    Save(dir.File(name), "replaced", Hooks());
    EXPECT_EQ(ReadFileBytes(dir.File(name)), "replaced");
    fs::remove(dir.File(name));
  }
  EXPECT_EQ(ErrorOf([&] { Save(dir.File(std::string(256, 'n')), "x", Hooks()); }),
            "Cannot create file " + (dir.File(std::string(256, 'n'))));
  EXPECT_TRUE(FolderNames(dir.Path).empty());
}

// A link stays a link, whether the file it names exists or not; a hard link
// keeps the old content, as the saved file is a new one.
TEST_P(ReplacingFileTest, LinksStayLinksAndHardLinksKeepTheOldPicture) {
  testing::TTempFolder dir;
  fs::create_directory(dir.File("sub"));
  dir.Write("sub/old.bmp", "old");
  fs::create_symlink("sub/old.bmp", dir.File("existing.bmp"));  // relative to the link's folder
  fs::create_symlink(dir.File("sub/missing.bmp"), dir.File("dangling.bmp"));
  // Two links deep: chain.bmp names dangling.bmp, which names a file that is not there yet.
  fs::create_symlink("dangling.bmp", dir.File("chain.bmp"));
  fs::create_symlink("loop-b.bmp", dir.File("loop-a.bmp"));
  fs::create_symlink("loop-a.bmp", dir.File("loop-b.bmp"));

  Save(dir.File("existing.bmp"), "through the link", Hooks());
  EXPECT_TRUE(fs::is_symlink(dir.File("existing.bmp")));
  EXPECT_EQ(ReadFileBytes(dir.File("sub/old.bmp")), "through the link");

  Save(dir.File("chain.bmp"), "created at the end of the chain", Hooks());
  EXPECT_TRUE(fs::is_symlink(dir.File("chain.bmp")));
  EXPECT_TRUE(fs::is_symlink(dir.File("dangling.bmp")));
  EXPECT_EQ(ReadFileBytes(dir.File("sub/missing.bmp")), "created at the end of the chain");

  // Following the links must end in an error here rather than go on for ever.
  EXPECT_EQ(ErrorOf([&] { Save(dir.File("loop-a.bmp"), "x", Hooks()); }), "Cannot create file " + (dir.File("loop-a.bmp")));

  fs::create_hard_link(dir.File("sub/old.bmp"), dir.File("second-name.bmp"));
  // Writing in place would change second-name.bmp too, as both names share one file. It must still
  // hold what the save through existing.bmp put there.
  Save(dir.File("sub/old.bmp"), "new picture", Hooks());
  EXPECT_EQ(ReadFileBytes(dir.File("sub/old.bmp")), "new picture");
  EXPECT_EQ(ReadFileBytes(dir.File("second-name.bmp")), "through the link");
  EXPECT_EQ(FolderNames(dir.Path), (std::vector<std::string>{"chain.bmp", "dangling.bmp", "existing.bmp", "loop-a.bmp",
                                                   "loop-b.bmp", "second-name.bmp", "sub"}));
}

TEST_P(ReplacingFileTest, TargetsThatCannotBeCreatedLeaveEverythingAsItWas) {
  testing::TTempFolder dir;
  fs::create_directory(dir.File("folder.bmp"));
  // In turn: a missing parent folder, a folder as the target, a name ending in a slash, a device
  // instead of a regular file, and an empty name.
  const std::string names[] = {dir.File("missing/x.bmp"), dir.File("folder.bmp"), dir.File("trailing/"), "/dev/null", ""};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ErrorOf([&] { Save(name, "x", Hooks()); }), "Cannot create file " + name);
    EXPECT_EQ(KindOf([&] { Save(name, "x", Hooks()); }), TErrorKind::FileNotCreated);
  }
  EXPECT_EQ(FolderNames(dir.Path), (std::vector<std::string>{"folder.bmp"}));

  // Root passes permission checks, so the refusals below would not occur. The checks above have
  // already run by then.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  const std::string readOnly = dir.File("read-only.bmp");
  dir.Write("read-only.bmp", "keep");
  // Putting a new file over a name needs write permission on the folder, not on the old file, so a
  // read-only target is refused only if its own mode is looked at.
  chmod(readOnly.c_str(), 0444);
  EXPECT_EQ(ErrorOf([&] { Save(readOnly, "x", Hooks()); }), "Cannot create file " + readOnly);
  EXPECT_EQ(ReadFileBytes(readOnly), "keep");

  fs::create_directory(dir.File("locked"));
  chmod((dir.File("locked")).c_str(), 0555);
  EXPECT_EQ(ErrorOf([&] { Save(dir.File("locked/x.bmp"), "x", Hooks()); }), "Cannot create file " + (dir.File("locked/x.bmp")));
}

// A file-size limit makes the kernel stop a write short and then refuse it
// with EFBIG, just as a disk that fills up midway stops with ENOSPC.
TEST_P(ReplacingFileTest, AWriteThatStopsShortKeepsTheOldFile) {
  testing::TTempFolder dir;
  const std::string target = dir.File("picture.bmp");
  dir.Write("picture.bmp", "the old picture");

  struct sigaction ignore {}, previous {};
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again without privileges.
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  // The message is kept and checked after the limit is lifted, because the limit binds the whole
  // process, including any report the test framework writes to a file.
  const std::string error = ErrorOf([&] { Save(target, std::string(1000000, 'x'), Hooks()); });
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_EQ(error, "Stream write error");
  EXPECT_EQ(ReadFileBytes(target), "the old picture");
  EXPECT_EQ(FolderNames(dir.Path), (std::vector<std::string>{"picture.bmp"}));
}

int gCalls = 0;

TEST_P(ReplacingFileTest, InterruptedAndPartialWritesAreResumed) {
  testing::TTempFolder dir;
  const std::string target = dir.File("picture.bmp");
  // Every other call is interrupted; the rest write at most 3 bytes.
  gCalls = 0;
  // The first call is interrupted, the second writes 3 bytes, and so on. The 24 bytes of text
  // therefore need at least 8 successful writes, and a lost or repeated piece would show in the
  // content.
  auto choppy = [](int fd, const void* buffer, std::size_t count) -> ssize_t {
    if (gCalls++ % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    return ::write(fd, buffer, count < 3 ? count : 3);
  };
  Save(target, "resumed after every stop", Hooks(choppy));
  EXPECT_EQ(ReadFileBytes(target), "resumed after every stop");

  // Unlike EINTR, ENOSPC must not be retried: this function never succeeds, so a retry would loop
  // for ever.
  auto full = [](int, const void*, std::size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  EXPECT_EQ(ErrorOf([&] { Save(target, "lost", Hooks(full)); }), "Stream write error");
  EXPECT_EQ(KindOf([&] { Save(target, "lost", Hooks(full)); }), TErrorKind::WriteFailed);
  EXPECT_EQ(ReadFileBytes(target), "resumed after every stop");
  EXPECT_EQ(FolderNames(dir.Path), (std::vector<std::string>{"picture.bmp"}));
}

TEST_P(ReplacingFileTest, AFileThatIsNotCommittedLeavesNothing) {
  testing::TTempFolder dir;
  dir.Write("old.bmp", "old");
  {
    // The inner scope ends without Commit, so the destructor has to drop the new content before
    // the folder is checked.
    TReplacingFile file(dir.File("old.bmp"), Hooks());
    file.Write(reinterpret_cast<const std::uint8_t*>("new"), 3);
  }
  EXPECT_EQ(ReadFileBytes(dir.File("old.bmp")), "old");
  EXPECT_EQ(FolderNames(dir.Path), (std::vector<std::string>{"old.bmp"}));
}

// The child's writes hang after the first one, which it reports through a
// pipe; the test then kills it mid-save.
int gReportFd = -1;

// Does the real write first, so that the child is stopped with part of the picture in its file.
// The byte in the pipe tells the parent that this point is reached. pause returns after a handled
// signal, hence the loop.
ssize_t ReportThenHang(int fd, const void* buffer, std::size_t count) {
  const ssize_t written = ::write(fd, buffer, count);
  const char byte = 1;
  if (::write(gReportFd, &byte, 1) != 1) _exit(3);
  for (;;) pause();
  return written;
}

// Returns the signal that ended the child, or -1.
int KillMidSave(const std::string& target, bool allowUnnamed, int signal) {
  int report[2];
  if (pipe(report) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    gReportFd = report[1];
    try {
      TReplacingFile file(target, {ReportThenHang, allowUnnamed});
      // Four times the sink's buffer, so bytes reach the write function during Write instead of
      // waiting in the buffer for Commit.
      const std::vector<std::uint8_t> picture(4 * TDescriptorSink::kBufferSize, 7);
      file.Write(picture.data(), picture.size());
      file.Commit();
    } catch (...) {
    }
    // Leaves at once, so the child does not run the destructors and exit handlers it inherited,
    // such as the one of the parent's temporary folder. Reaching this line means the save never
    // hung, and the parent then reports -1.
    _exit(4);
  }
  // With the parent's copy of the write end closed, read returns 0 if the child dies early;
  // otherwise it would block for ever.
  close(report[1]);
  char byte = 0;
  const bool started = read(report[0], &byte, 1) == 1;
  close(report[0]);
  // A child that never reported is killed outright, so that waitpid cannot hang. Its result is
  // still -1, or the SIGKILL case would pass without a save under way.
  kill(pid, started ? signal : SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return started && WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

TEST(ReplacingFileSignalTest, AKilledSaveLeavesNoDebris) {
  struct Case {
    const char* name;
    bool allowUnnamed;
    int signal;
  };
  // SIGKILL cannot be caught: only the unnamed file leaves nothing then.
  const Case cases[] = {
      {"SIGKILL, unnamed file", true, SIGKILL},   {"SIGTERM, unnamed file", true, SIGTERM},
      {"SIGINT, named file", false, SIGINT},      {"SIGTERM, named file", false, SIGTERM},
      {"SIGHUP, named file", false, SIGHUP},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testing::TTempFolder dir;
    dir.Write("old.bmp", "old");
    // The child must die of the very signal sent: a handler that cleaned up and then exited
    // normally would give -1.
    EXPECT_EQ(KillMidSave(dir.File("old.bmp"), k.allowUnnamed, k.signal), k.signal);
    EXPECT_EQ(FolderNames(dir.Path), (std::vector<std::string>{"old.bmp"}));
    EXPECT_EQ(ReadFileBytes(dir.File("old.bmp")), "old");
    // With no old file, the target name itself must stay absent, not hold a partial picture.
    EXPECT_EQ(KillMidSave(dir.File("new.bmp"), k.allowUnnamed, k.signal), k.signal);
    EXPECT_EQ(FolderNames(dir.Path), (std::vector<std::string>{"old.bmp"}));
  }
}

}  // namespace
}  // namespace vantrel
