#pragma once
// One line on standard error, written with a single call so that lines from several threads never
// interleave, and flushed at once so that a crash right after still leaves it.
#include <string_view>

namespace lumaret {

void err_line(std::string_view text);

}  // namespace lumaret
