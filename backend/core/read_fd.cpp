/*
 * Reads a descriptor in blocks of up to 64 KiB until its end, keeping in `out` whatever arrived
 * before a failure.
 */
#include "core/read_fd.h"

#include <unistd.h>

#include <cerrno>

namespace lumaret {

int read_to_end(int fd, std::string& out) {
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace lumaret
