#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "install_id.h"
#include "support/scratch_dir.h"

using namespace lumaret;
namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

bool is_uuid_v4(const std::string& s) {
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-' || s[14] != '4') return false;
  for (char c : s)
    if (c != '-' && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

class InstallId : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_data_dir_cell_for_tests();
    set_app_data_dir_cell(dir_ / "app");
  }
  void TearDown() override { reset_app_data_dir_cell_for_tests(); }
  fs::path file() { return dir_ / "app" / "install_id"; }
  testing_support::ScratchDir dir_{"install-id"};
};

}  // namespace

TEST_F(InstallId, CreatedOnceThenReadBack) {
  std::string first = get_or_create_install_id();
  EXPECT_TRUE(is_uuid_v4(first)) << first;
  EXPECT_EQ(read(file()), first);
  EXPECT_EQ(get_or_create_install_id(), first);
}

TEST_F(InstallId, AcceptedAndReplacedContents) {
  struct Case {
    std::string content;
    std::optional<std::string> kept;
  };
  const Case cases[] = {
      {"abc-DEF-123\n", "abc-DEF-123"},
      {"  0123  ", "0123"},
      {std::string(64, 'a'), std::string(64, 'a')},
      {std::string(65, 'a'), std::nullopt},
      {"a_b", std::nullopt},
      {"caf\xc3\xa9", std::nullopt},
      {"   \n", std::nullopt},
      {"ab\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    fs::create_directories(file().parent_path());
    { std::ofstream(file(), std::ios::binary) << c.content; }
    std::string got = get_or_create_install_id();
    if (c.kept) {
      EXPECT_EQ(got, *c.kept);
      EXPECT_EQ(read(file()), c.content);  // not rewritten
    } else {
      EXPECT_TRUE(is_uuid_v4(got)) << got;
      EXPECT_EQ(read(file()), got);
    }
  }
}

TEST_F(InstallId, UnwritableFolderStillAnswersFreshIds) {
  if (::geteuid() == 0) {
    // root writes through permissions: make the folder's place a file instead.
    reset_app_data_dir_cell_for_tests();
    { std::ofstream(dir_ / "blocked") << "x"; }
    set_app_data_dir_cell(dir_ / "blocked" / "app");
  } else {
    fs::create_directories(dir_ / "app");
    ::chmod((dir_ / "app").c_str(), 0500);
  }
  std::string a = get_or_create_install_id(), b = get_or_create_install_id();
  EXPECT_TRUE(is_uuid_v4(a));
  EXPECT_TRUE(is_uuid_v4(b));
  EXPECT_NE(a, b);
  ::chmod((dir_ / "app").c_str(), 0700);
}

// The id file is owner-only (0600) in an owner-only folder (0700), whatever the umask, and one left
// readable by others by an earlier version is tightened when it is read. Written aside and renamed,
// it leaves nothing else in the folder.
TEST_F(InstallId, FileAndFolderAreOwnerOnly) {
  auto mode = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  };
  const mode_t old_mask = ::umask(022);
  fs::create_directories(file().parent_path());
  ::chmod(file().parent_path().c_str(), 0755);
  const std::string id = get_or_create_install_id();
  EXPECT_EQ(mode(file()), 0600u);
  EXPECT_EQ(mode(file().parent_path()), 0700u);
  ::chmod(file().c_str(), 0644);
  EXPECT_EQ(get_or_create_install_id(), id);
  EXPECT_EQ(mode(file()), 0600u);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file().parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
  ::umask(old_mask);
}

// A FIFO where the file should be is no id: it is replaced at once, never waited on.
TEST_F(InstallId, AFifoInPlaceOfTheFileIsReplacedWithoutWaiting) {
  // A read that waited for a writer would hang the suite: end it as a failure instead.
  ::alarm(120);
  fs::create_directories(file().parent_path());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  const std::string id = get_or_create_install_id();
  ::alarm(0);
  EXPECT_TRUE(is_uuid_v4(id)) << id;
  EXPECT_TRUE(fs::is_regular_file(file()));
  EXPECT_EQ(read(file()), id);
}
