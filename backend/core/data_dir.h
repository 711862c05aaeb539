#pragma once
#include <filesystem>

namespace lumaret {
// The application-data folder: $LUMARET_DATA_DIR when set, else $XDG_DATA_HOME (or ~/.local/share)
// joined with "com.lumaret.desktop", else "./com.lumaret.desktop". Made private (see
// make_private_dir) on every call, since it holds cloud tokens; a failure to create it is left for
// the caller's open to report.
std::filesystem::path data_dir();

// Creates the folder (parents included) with mode 0700 when missing; an existing folder loses its
// group and other bits, and never gains a bit it did not have. Failures are silent.
void make_private_dir(const std::filesystem::path& dir);
}  // namespace lumaret
