#pragma once
// The one owner of an open file descriptor: closed when its holder goes, so that no early return
// leaks one. Moving hands the descriptor on; the moved-from holder then owns nothing.
#include <utility>

namespace lumaret {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  // Closes the descriptor held so far before taking the other's.
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  // The descriptor, or -1 when none is held.
  int get() const noexcept { return fd_; }
  // Hands the descriptor to a new owner that closes it (fdopen, fdopendir); this holder then owns none.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the descriptor now. A failed close is not reported: no holder writes through its
  // descriptor, so a close has nothing to lose.
  void reset() noexcept;

 private:
  int fd_;
};

}  // namespace lumaret
