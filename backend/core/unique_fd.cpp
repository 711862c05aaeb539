/*
 * Closes the held descriptor, if any, then marks the holder empty.
 */
#include "core/unique_fd.h"

#include <unistd.h>

namespace lumaret {

void UniqueFd::reset() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace lumaret
