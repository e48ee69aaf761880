#include "io/ReplacingFile.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "core/Error.h"

namespace vantrel {
namespace {

// Named temporaries that a signal must remove. A signal handler reaches only
// static storage, so this is the save's one piece of process-wide state: fixed
// slots, claimed and released with lock-free atomics and read by the handler,
// and the two atomics by which the handler stops every naming step.
struct TCleanupSlot {
  std::atomic<int> State{0};  // kFree, kFilling or kNamed
  int FolderFd = -1;
  char Name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets the stop");
constexpr int kFree = 0, kFilling = 1, kNamed = 2;
constexpr int kCleanupSlots = 256;  // more files pending at once are simply not cleaned up
TCleanupSlot gCleanupSlots[kCleanupSlots];
std::atomic<bool> gStopping{false};  // a cleanup handler has begun: nothing may be named any more
std::atomic<int> gNamingSteps{0};    // threads inside a TNamingStep

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t CleanupSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kCleanupSignals) sigaddset(&set, signal);
  return set;
}

extern "C" void RemoveTemporariesAndDie(int signal) {
  const int savedErrno = errno;
  // Other threads go on saving while this runs. First no new step may begin;
  // then the steps under way end (their threads hold these signals off, so
  // this thread is none of them). Only then is every temporary name known,
  // and none can appear after it is removed.
  gStopping.store(true);
  while (gNamingSteps.load() != 0) {
    const timespec pause{0, 100'000};
    nanosleep(&pause, nullptr);
  }
  for (TCleanupSlot& slot : gCleanupSlots) {
    if (slot.State.load(std::memory_order_acquire) == kNamed) unlinkat(slot.FolderFd, slot.Name, 0);
  }
  errno = savedErrno;
  // SA_RESETHAND has restored the default action, which ends the process
  // with this signal as soon as the handler returns.
  raise(signal);
}

// Only where the signal would end the process anyway: an ignored or handled
// signal stays the program's business.
void InstallCleanupHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int signal : kCleanupSignals) {
      struct sigaction current {};
      if (sigaction(signal, nullptr, &current) != 0) continue;
      if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = RemoveTemporariesAndDie;
      action.sa_mask = CleanupSignals();  // one handler per thread at a time
      action.sa_flags = static_cast<int>(SA_RESETHAND);  // the top bit of an int
      sigaction(signal, &action, nullptr);
    }
  });
}

// Creating or naming a file, and recording a temporary name, as one step that
// the cleanup handler either waits for or keeps from starting. Its thread holds
// the cleanup signals off meanwhile, so the handler never waits for its own
// thread. Once the handler has begun, a step never starts: its thread waits
// for the signal to end the process.
class TNamingStep {
 public:
  TNamingStep() {
    InstallCleanupHandlers();
    const sigset_t cleanup = CleanupSignals();
    pthread_sigmask(SIG_BLOCK, &cleanup, &before_);
    gNamingSteps.fetch_add(1);
    if (gStopping.load()) {
      gNamingSteps.fetch_sub(1);
      pthread_sigmask(SIG_SETMASK, &before_, nullptr);
      for (;;) pause();
    }
  }
  ~TNamingStep() {
    gNamingSteps.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  TNamingStep(const TNamingStep&) = delete;
  TNamingStep& operator=(const TNamingStep&) = delete;

 private:
  sigset_t before_;
};

int ClaimCleanupSlot(int folderFd, const std::string& name) {
  for (int i = 0; i < kCleanupSlots; ++i) {
    TCleanupSlot& slot = gCleanupSlots[i];
    int expected = kFree;
    if (!slot.State.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) continue;
    slot.FolderFd = folderFd;
    std::memcpy(slot.Name, name.c_str(), name.size() + 1);
    slot.State.store(kNamed, std::memory_order_release);
    return i;
  }
  return -1;
}

void ReleaseCleanupSlot(int& slot) {
  if (slot >= 0) gCleanupSlots[slot].State.store(kFree, std::memory_order_release);
  slot = -1;
}

// ".vantrel-" and six letters or digits: short, so any name that the folder
// accepts for the target leaves room for it, and telling if it is ever seen.
std::string TemporaryName() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6] = {};
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // Hardly possible; the names only need to differ between attempts.
    static std::atomic<unsigned> counter{0};
    const unsigned value = counter.fetch_add(1) ^ static_cast<unsigned>(getpid()) * 2654435761u;
    for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(value >> (5 * i));
  }
  std::string name = ".vantrel-";
  for (const unsigned char r : random) name += kAlphabet[r % 62];
  return name;
}

// The path a write to `path` lands in: path itself, or the file its chain of
// symbolic links names, which need not exist. False on a loop.
bool ResolveLinks(std::string path, std::string& resolved) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
      resolved = path;
      return true;
    }
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return false;
    // A relative link is read from the link's own folder.
    const std::size_t keep = target[0] == '/' ? 0 : path.find_last_of('/') + 1;  // npos + 1 is 0
    path.resize(keep);
    path.append(target, static_cast<std::size_t>(length));
  }
  return false;
}

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    folder.assign(1, '.');
    name = path;
  } else {
    folder.assign(path, 0, slash == 0 ? 1 : slash);  // "/x" lies in "/"
    name.assign(path, slash + 1);
  }
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether the unnamed file can be linked the one way that needs no privilege.
bool ProcLinkReachable(int fd) {
  struct stat viaProc {}, direct {};
  return stat(ProcPath(fd).c_str(), &viaProc) == 0 && fstat(fd, &direct) == 0 && viaProc.st_ino == direct.st_ino &&
         viaProc.st_dev == direct.st_dev;
}

[[noreturn]] void FailToCreate(const std::string& path) {
  Fail(TErrorKind::FileNotCreated, "Cannot create file " + path);
}

}  // namespace

TReplacingFile::TReplacingFile(const std::string& path, const detail::TReplacingFileHooks& hooks) : path_(path) {
  std::string target;
  if (!ResolveLinks(path, target)) FailToCreate(path);
  SplitPath(target, folder_, name_);
  if (name_.empty() || name_ == "." || name_ == "..") FailToCreate(path);
  folderFd_ = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  folderSyncable_ = folderFd_ >= 0;
  if (folderFd_ < 0) folderFd_ = open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);  // a folder we may not list
  if (folderFd_ < 0) FailToCreate(path);
  try {
    // An existing target must be a regular file we may write: renaming over a
    // read-only file, a folder or a device would do what opening it could not.
    struct stat existing {};
    const bool exists = fstatat(folderFd_, name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists) {
      if (!S_ISREG(existing.st_mode)) FailToCreate(path);
      const int probe = openat(folderFd_, name_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
      if (probe < 0) FailToCreate(path);
      close(probe);
    }
    if (hooks.AllowUnnamed) {
      fd_ = openat(folderFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
      if (fd_ >= 0 && !ProcLinkReachable(fd_)) {
        close(fd_);
        fd_ = -1;
      }
      unnamed_ = fd_ >= 0;
    }
    for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
      const std::string name = TemporaryName();
      const TNamingStep step;
      fd_ = openat(folderFd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd_ >= 0) {
        temporary_ = name;
        cleanupSlot_ = ClaimCleanupSlot(folderFd_, temporary_);
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (fd_ < 0) FailToCreate(path);
    if (exists && fchmod(fd_, existing.st_mode & 07777) != 0) FailToCreate(path);
    sink_.emplace(fd_, hooks.Write);
  } catch (...) {
    Abandon();
    close(folderFd_);
    throw;
  }
}

TReplacingFile::~TReplacingFile() {
  if (!committed_) Abandon();
  close(folderFd_);
}

void TReplacingFile::Write(const std::uint8_t* bytes, std::size_t count) { sink_->Write(bytes, count); }

void TReplacingFile::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlinkat(folderFd_, temporary_.c_str(), 0);
  temporary_.clear();
  ReleaseCleanupSlot(cleanupSlot_);
}

void TReplacingFile::Sync() {
  if (synced_) return;
  try {
    sink_->Flush();
  } catch (...) {
    Abandon();
    throw;
  }
  if (fsync(fd_) != 0) {
    Abandon();
    FailStreamWrite();
  }
  synced_ = true;
}

void TReplacingFile::Commit(bool syncFolder) {
  Sync();
  if (unnamed_) {
    const std::string source = ProcPath(fd_);
    // A new name can be given at once; an existing one only by a rename from
    // a temporary name, as linkat never replaces.
    int linked = 0;
    {
      const TNamingStep step;
      linked = linkat(AT_FDCWD, source.c_str(), folderFd_, name_.c_str(), AT_SYMLINK_FOLLOW);
    }
    if (linked == 0) {
      Abandon();  // closes the descriptor; the file now has its name
      committed_ = true;
    } else if (errno != EEXIST) {
      Abandon();
      FailToCreate(path_);
    } else {
      for (int attempt = 0; temporary_.empty() && attempt < 100; ++attempt) {
        const std::string name = TemporaryName();
        const TNamingStep step;
        cleanupSlot_ = ClaimCleanupSlot(folderFd_, name);
        if (linkat(AT_FDCWD, source.c_str(), folderFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
          temporary_ = name;
        } else {
          const int error = errno;
          ReleaseCleanupSlot(cleanupSlot_);
          if (error != EEXIST) break;
        }
      }
      if (temporary_.empty()) {
        Abandon();
        FailToCreate(path_);
      }
    }
  } else {
    // close reports what a network file system held back.
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
      Abandon();
      FailStreamWrite();
    }
  }
  if (!committed_) {
    {
      const TNamingStep step;
      if (renameat(folderFd_, temporary_.c_str(), folderFd_, name_.c_str()) == 0) {
        temporary_.clear();
        ReleaseCleanupSlot(cleanupSlot_);
        committed_ = true;
      }
    }
    Abandon();  // closes what is still open, and removes the temporary if the rename failed
    if (!committed_) FailToCreate(path_);
  }
  if (syncFolder && folderSyncable_ && fsync(folderFd_) != 0) FailStreamWrite();
}

void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // a folder we may not list cannot be synced, as in Commit
  const bool synced = fsync(fd) == 0;
  close(fd);
  if (!synced) FailStreamWrite();
}

}  // namespace vantrel
