#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace lumaret {

// Appends the rest of an open descriptor to `out`, reading again after an interrupted read.
// Answers 0, or the errno of the read that failed; the descriptor is left open for the caller.
int read_to_end(int fd, std::string& out);

// Writes all of `bytes`, writing again after an interrupted or short write. Answers 0, or the errno
// of the write that failed (ENOSPC for a write that took nothing). Calls only write(2), so a fatal
// signal's handler may use it.
int write_all(int fd, std::string_view bytes);

// One read of a file a caller named. A FIFO, a device or a folder is refused before anything is
// read (and opened without blocking, so a FIFO never holds up the caller), and no more than
// `max_bytes` are taken: /dev/zero behind a link, or a file that keeps growing, ends there.
struct FileRead {
  enum class Outcome { ok, missing, not_regular, open_failed, read_failed, too_large };
  Outcome outcome = Outcome::ok;
  int err = 0;                // errno of missing, open_failed and read_failed
  bool is_directory = false;  // of not_regular
  std::string bytes;          // ok: the whole file
  uint64_t size = 0;          // ok: bytes read; too_large: the file's size as far as it is known (> max_bytes)
};
FileRead read_regular_file(const std::string& path, uint64_t max_bytes);

}  // namespace lumaret
