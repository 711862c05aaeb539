/*
 * Reads and writes whole files through descriptors, carrying on after interrupted calls and
 * partial transfers. The two plain loops answer 0 or an errno. read_regular_file() instead returns
 * a FileRead, filled by the small helpers when it refuses a path or fails, and bounds how much it
 * will hold in memory.
 */
#include "core/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/unique_fd.h"

namespace lumaret {

int write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // Without this, a write that makes no progress would loop forever.
    if (n == 0) return ENOSPC;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

// Appends to whatever out already holds; after an error, the bytes read so far stay in it.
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

namespace {

FileRead failed(FileRead::Outcome o, int err) {
  FileRead r;
  r.outcome = o;
  r.err = err;
  return r;
}

FileRead not_regular(const struct stat& st) {
  FileRead r;
  r.outcome = FileRead::Outcome::not_regular;
  r.is_directory = S_ISDIR(st.st_mode);
  return r;
}

FileRead too_large(uint64_t size) {
  FileRead r;
  r.outcome = FileRead::Outcome::too_large;
  r.size = size;
  return r;
}

}  // namespace

FileRead read_regular_file(const std::string& path, uint64_t max_bytes) {
  // Looked at by name first, so a device is never even opened.
  struct stat st;
  // Any failure of stat is reported as missing; the errno tells the cases apart.
  if (::stat(path.c_str(), &st) != 0) return failed(FileRead::Outcome::missing, errno);
  if (!S_ISREG(st.st_mode)) return not_regular(st);
  // O_NONBLOCK keeps the open from hanging if a FIFO has taken the name, and O_NOCTTY keeps a
  // terminal from becoming ours.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return failed(FileRead::Outcome::open_failed, errno);
  // The name may have been swapped for something else in between: what counts is what was opened.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return not_regular(st);
  // Checked before the reserve below, so a huge file costs no memory.
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return too_large(static_cast<uint64_t>(st.st_size));
  FileRead r;
  r.bytes.reserve(static_cast<size_t>(st.st_size));
  // One byte past the limit tells a file that grew while it was read.
  const uint64_t want = max_bytes + 1;
  char buf[1 << 16];
  // Runs to the end of the file, not to st_size, which may be out of date. With a limit of 10 it
  // stops at 11 bytes.
  while (r.bytes.size() < want) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(sizeof buf, want - r.bytes.size()));
    ssize_t n = ::read(fd.get(), buf, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(FileRead::Outcome::read_failed, errno);
    }
    if (n == 0) break;
    r.bytes.append(buf, static_cast<size_t>(n));
  }
  // For a file that grew, the size reported is what was read, limit plus one, not the file's full
  // size.
  if (r.bytes.size() > max_bytes) return too_large(r.bytes.size());
  r.size = r.bytes.size();
  return r;
}

}  // namespace lumaret
