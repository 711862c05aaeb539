#pragma once
#include <string>

namespace lumaret {

// Appends the rest of an open descriptor to `out`, reading again after an interrupted read.
// Answers 0, or the errno of the read that failed; the descriptor is left open for the caller.
int read_to_end(int fd, std::string& out);

}  // namespace lumaret
