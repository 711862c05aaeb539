#include <gtest/gtest.h>

#include <sys/stat.h>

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
