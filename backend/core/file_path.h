#pragma once
// Paths that come from the user interface. The system stops a path at its first NUL byte, so
// "a\0b" would quietly name "a": such a path is refused before it reaches any file call. A relative
// path would be resolved against whatever folder the process happened to start in, so only an
// absolute path names a file.
#include <string_view>

#include "core/result.h"

namespace lumaret {

// A path the system can take as it stands: absolute, no NUL byte, and shorter than the system's
// path limit (a longer one can never name a file).
Status check_path(std::string_view path);

}  // namespace lumaret
