// Whole-file writes: the modes they create, what a failure leaves, and a write into a folder the
// caller opened staying in that folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;
using namespace lumaret;
using lumaret::testing_support::ScratchDir;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Sets the umask for one test and puts the old one back.
struct Umask {
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

}  // namespace

TEST(AtomicFile, OwnerOnlyUnlessTheCallerAsksForAnotherMode) {
  ScratchDir dir("atomic");
  Umask umask(022);
  struct Case {
    const char* name;
    AtomicWriteOptions options;
    mode_t want;
  } cases[] = {
      {"default", {}, 0600},
      {"usual", {.create_mode = 0666}, 0644},  // the umask applies to a new file's mode
      {"kept", {.exact_mode = 0664}, 0664},    // a kept mode does not go through the umask
      {"kept-private", {.create_mode = 0666, .exact_mode = 0600}, 0600},
      {"durable", {.must_reach_disk = true}, 0600},
  };
  for (const auto& c : cases) {
    const fs::path target = dir / c.name;
    AtomicWrite w = write_file_atomically(target.string(), c.name, c.options);
    ASSERT_TRUE(w.ok()) << c.name << ": " << w.err;
    EXPECT_EQ(slurp(target), c.name);
    EXPECT_EQ(mode_of(target), c.want) << c.name;
  }
  // A bare name writes in the working folder.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_TRUE(write_file_atomically("bare", "b").ok());
  fs::current_path(cwd);
  EXPECT_EQ(slurp(dir / "bare"), "b");
}

TEST(AtomicFile, AFailureNamesItsStepAndLeavesNoTemporary) {
  ScratchDir dir("atomic");
  // The rename cannot replace a folder that holds something: the folder and its content stay.
  fs::create_directories(dir / "taken" / "inside");
  AtomicWrite w = write_file_atomically((dir / "taken").string(), "bytes");
  EXPECT_EQ(w.failed, AtomicWrite::Step::rename);
  EXPECT_NE(w.err, 0);
  EXPECT_TRUE(fs::is_directory(dir / "taken" / "inside"));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"taken"});

  // A missing folder fails before anything is made.
  w = write_file_atomically((dir / "missing" / "f").string(), "bytes");
  EXPECT_EQ(w.failed, AtomicWrite::Step::create);
  EXPECT_EQ(w.err, ENOENT);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"taken"});
}

TEST(AtomicFile, AWriteIntoAnOpenedFolderStaysThere) {
  ScratchDir dir("atomic");
  fs::create_directories(dir / "media");
  fs::create_directories(dir / "elsewhere");
  int fd = ::open((dir / "media").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The folder's path now leads somewhere else: the write still goes into the folder opened.
  fs::rename(dir / "media", dir / "moved");
  fs::create_directory_symlink(dir / "elsewhere", dir / "media");
  AtomicWrite w = write_file_atomically_at(fd, "avatar.png", "png", {.must_reach_disk = true});
  ::close(fd);
  ASSERT_TRUE(w.ok()) << w.err;
  EXPECT_EQ(names_in(dir / "moved"), std::vector<std::string>{"avatar.png"});
  EXPECT_EQ(slurp(dir / "moved" / "avatar.png"), "png");
  EXPECT_EQ(mode_of(dir / "moved" / "avatar.png"), 0600u);
  EXPECT_TRUE(names_in(dir / "elsewhere").empty());
}
