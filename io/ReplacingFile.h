#pragma once
// Saving a file so that its name shows either the old content or the whole
// new one, never a part of it, and nothing else is left in the folder.
//
// The bytes go into an unnamed file in the target's folder (O_TMPFILE), which
// is fsynced and only then linked under a short temporary name and renamed
// over the target; the folder is fsynced last. A process killed before that,
// even by SIGKILL, leaves nothing behind: the kernel drops an unnamed file.
// Where the file system refuses unnamed files, a hidden named file
// (".vantrel-XXXXXX", so a name the folder accepts is never too long for it)
// takes its place and is removed on SIGINT, SIGTERM and SIGHUP as well, as is
// the temporary name a replacement passes through. Saves on other threads
// stop first: once such a signal is being handled no file is created or
// named any more, so nothing new appears after the temporaries are removed.
//
// Targets: a symbolic link is followed to the file it names, which is created
// when missing, so the link stays a link. Anything else on the way that is not
// a regular file (a folder, a device) is refused, and so is a file that may
// not be written. The new file is a new inode: other hard links keep the old
// content. A new file gets 0666 less the umask, a replaced one its permission
// bits.
//
// Messages: "Cannot create file %s" (the path as given, kind FileNotCreated)
// when the file cannot be created or given its name; "Stream write error"
// (kind WriteFailed) when a write or a sync fails. After any failure the target is as it was and nothing new remains.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "io/ByteSink.h"

namespace vantrel {

namespace detail {
// What tests replace: the write(2) underneath, and whether unnamed files may be
// used at all (false takes the named-file route, as on a file system without
// O_TMPFILE).
struct TReplacingFileHooks {
  TWriteFunction Write = nullptr;
  bool AllowUnnamed = true;
};
}  // namespace detail

class TReplacingFile final : public TByteSink {
 public:
  explicit TReplacingFile(const std::string& path) : TReplacingFile(path, detail::TReplacingFileHooks{}) {}
  TReplacingFile(const std::string& path, const detail::TReplacingFileHooks& hooks);
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;
  ~TReplacingFile() override;  // without a Commit, the new bytes vanish

  void Write(const std::uint8_t* bytes, std::size_t count) override;

  // Writes out and fsyncs the bytes ("Stream write error"). Commit does it
  // when it has not been done; done apart, the slow part of a save can run
  // while other files are given their names.
  void Sync();

  // Sync, then gives the bytes the target's name, and with syncFolder fsyncs
  // the folder so the name survives a crash. A batch of saves into one folder
  // may pass false and call SyncFolder once at the end.
  void Commit(bool syncFolder = true);

  // The folder the file is named in (that of the file a link names).
  const std::string& Folder() const { return folder_; }
  // The new file, open for writing, for a writer that does not go through
  // Write (another program handed the descriptor); Commit names what it wrote.
  int Descriptor() const { return fd_; }
  bool Unnamed() const { return unnamed_; }

 private:
  void Abandon();

  std::string path_, folder_, name_, temporary_;
  int folderFd_ = -1, fd_ = -1;
  bool folderSyncable_ = false, unnamed_ = false, synced_ = false, committed_ = false;
  int cleanupSlot_ = -1;
  std::optional<TDescriptorSink> sink_;
};

// Fsyncs a folder, so the names given in it survive a crash; "Stream write
// error" when that fails.
void SyncFolder(const std::string& folder);

}  // namespace vantrel
