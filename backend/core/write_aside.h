#pragma once
// Files written whole: the bytes go to a new temporary beside the target (".{name}.{8 hex}.tmp"),
// are flushed to disk and renamed over the target, so a reader never sees half a file and a failed
// write leaves the old file as it was. The temporary is removed on every failure the writer sees,
// and one left by a write that never finished (the process was killed) is removed by the next
// write of the same target.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace lumaret {

struct AsideWrite {
  enum class Step { none, create, write, rename };
  Step failed = Step::none;  // the step that failed, none on success
  int err = 0;               // its errno
  bool ok() const { return failed == Step::none; }
};

// `create_mode` is the temporary's mode at creation (the umask applies); `exact_mode`, when given,
// is set on it afterwards whatever the umask (to keep the mode of the file being replaced).
// The target's folder must exist. The rename replaces whatever the target names, a link included:
// callers resolve links first when they mean the file behind it.
AsideWrite write_aside(const std::string& target, std::string_view bytes, mode_t create_mode,
                       std::optional<mode_t> exact_mode = std::nullopt);

// Whether `name` is a temporary write_aside makes for a target named `target_name`.
bool is_aside_temporary(std::string_view name, std::string_view target_name);

// Removes the temporaries of `target` that no write is busy with. Only regular files with the
// names above are touched; a write in progress holds a lock on its temporary and is left alone.
void remove_stale_temporaries(const std::string& target);

}  // namespace lumaret
