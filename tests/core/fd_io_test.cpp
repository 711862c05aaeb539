#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "core/fd_io.h"

using namespace lumaret;

// More than a pipe holds at once, so the writer must come back for the rest as the reader drains it.
TEST(FdIo, WriteAllDeliversEveryByteOrTheErrorThatStoppedIt) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  std::string sent(1 << 20, '\0');
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 251);
  std::string got;
  std::thread reader([&] {
    EXPECT_EQ(read_to_end(p[0], got), 0);
    ::close(p[0]);
  });
  EXPECT_EQ(write_all(p[1], sent), 0);
  ::close(p[1]);
  reader.join();
  EXPECT_EQ(got, sent);

  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  EXPECT_EQ(write_all(full, "x"), ENOSPC);
  EXPECT_EQ(write_all(full, ""), 0);
  ::close(full);

  int ro = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(ro, 0);
  EXPECT_EQ(write_all(ro, "x"), EBADF);
  ::close(ro);
}
