#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "core/fd_io.h"
#include "core/unique_fd.h"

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

// The write end of a pipe is closed exactly when the reader sees the end of the stream: a holder
// that closed too early (a moved-from one) or never (a replaced one) shows here.
TEST(UniqueFd, ClosesTheDescriptorOnceWithItsLastHolder) {
  int a[2], b[2];
  ASSERT_EQ(::pipe(a), 0);
  ASSERT_EQ(::pipe(b), 0);
  auto at_end = [](int read_end) {
    char c;
    return ::read(read_end, &c, 1) == 0;
  };
  UniqueFd holder{a[1]};
  {
    UniqueFd other{std::move(holder)};
    EXPECT_EQ(holder.get(), -1);
    holder = UniqueFd(b[1]);
    EXPECT_EQ(::write(other.get(), "x", 1), 1);
  }
  char c = 0;
  EXPECT_EQ(::read(a[0], &c, 1), 1);
  EXPECT_TRUE(at_end(a[0]));
  EXPECT_EQ(::write(holder.get(), "y", 1), 1);
  holder = UniqueFd();  // replacing the descriptor closes it
  EXPECT_EQ(holder.get(), -1);
  EXPECT_EQ(::read(b[0], &c, 1), 1);
  EXPECT_TRUE(at_end(b[0]));
  ::close(a[0]);
  ::close(b[0]);
}
