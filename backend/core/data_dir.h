#pragma once
#include <filesystem>

namespace lumaret {
// The application-data folder: $LUMARET_DATA_DIR when set, else $XDG_DATA_HOME (or ~/.local/share)
// joined with "com.lumaret.desktop", else "./com.lumaret.desktop". Created with mode 0700 when
// missing (it holds cloud tokens); a failure to create it is left for the caller's open to report.
std::filesystem::path data_dir();
}  // namespace lumaret
