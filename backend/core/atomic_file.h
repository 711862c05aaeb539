#pragma once
// Files written whole: the bytes go to a new temporary beside the target (".{name}.{8 hex}.tmp"),
// are flushed to disk and renamed over the target, so a reader never sees half a file and a failed
// write leaves the old file as it was. The temporary is removed on every failure the writer sees,
// and one left by a write that never finished (the process was killed) is removed by the next
// write of the same target (only regular files of exactly that name's form, never through a link;
// a write in progress holds a lock on its temporary and is left alone). Every file the app writes
// whole goes through here.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace lumaret {

struct AtomicWrite {
  enum class Step { none, create, write, flush, rename };
  Step failed = Step::none;  // the step that failed, none on success
  int err = 0;               // its errno
  bool ok() const { return failed == Step::none; }
};

struct AtomicWriteOptions {
  // The temporary's mode at creation (the umask applies): owner-only unless a caller says otherwise.
  mode_t create_mode = 0600;
  // When given, set on the temporary afterwards whatever the umask (to keep the mode of the file
  // being replaced).
  std::optional<mode_t> exact_mode{};
  // The app's own data must be on the disk once the write answers: a failed flush fails the write,
  // and the folder is flushed after the rename. Otherwise (a user's file, wherever it lies) a file
  // system that cannot flush still holds the whole file once renamed, which is not a failure.
  bool must_reach_disk = false;
};

// `target`'s folder must exist. The rename replaces whatever the target names, a link included:
// callers resolve links first when they mean the file behind it.
AtomicWrite write_file_atomically(const std::string& target, std::string_view bytes,
                                  const AtomicWriteOptions& options = {});
// The same inside a folder the caller has opened (`dir_fd`): `name` is one component, and the
// temporary, the rename and the clean-up all happen in that folder, however its path changes
// meanwhile. For callers that open folders their own way (one by one, following no link).
AtomicWrite write_file_atomically_at(int dir_fd, const std::string& name, std::string_view bytes,
                                     const AtomicWriteOptions& options = {});

}  // namespace lumaret
