// The avatar upload through the dispatcher: what it leaves on the disk when it fails, and the
// modes of what it creates.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "support/data_dir_commands.h"

using namespace lumaret;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

class MediaCommands : public testing_support::DataDirCommandTest {
 protected:
  MediaCommands() : DataDirCommandTest("media-cmd") {}
  void SetUp() override {
    DataDirCommandTest::SetUp();
    ASSERT_TRUE(
        c().exec("INSERT INTO Contact (id, user_id, name, created_at, updated_at) VALUES ('c1', 'local-default', "
                 "'n', 'x', 'x'), ('locked', 'local-default', 'n', 'x', 'x')")
            .ok());
  }
  // Everything below the data folder but the database's own files.
  std::set<std::string> entries() {
    std::set<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir_.path())) {
      std::string rel = fs::relative(e.path(), dir_.path()).string();
      if (rel.rfind("dev.db", 0) != 0) out.insert(rel);
    }
    return out;
  }
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
};

const char* const kPicture = "data:image/png;base64,iVBORw0KGgo=";

}  // namespace

TEST_F(MediaCommands, AFailedUploadLeavesNothingBehind) {
  // The contact's row refuses every change, so the upload fails after its file is written.
  ASSERT_TRUE(c().exec("CREATE TRIGGER no_avatar BEFORE UPDATE ON Contact WHEN NEW.id = 'locked' "
                       "BEGIN SELECT RAISE(ABORT, 'contact is locked'); END")
                  .ok());
  const std::set<std::string> before = entries();
  struct Case {
    const char* user;
    const char* contact;
    const char* answer;
  } cases[] = {
      {"nobody", "c1", "FOREIGN KEY constraint failed"},
      {"..", "c1", "invalid user id for a storage path: .."},
      {"local-default", "a/b", "invalid contact id for a storage path: a/b"},
      {"local-default", "locked", "contact is locked"},
  };
  for (const auto& k : cases) {
    Reply r = call("upload_avatar", {{"user_id", k.user}, {"contact_id", k.contact}, {"data_url", kPicture}});
    EXPECT_FALSE(r.ok) << k.user << "/" << k.contact;
    EXPECT_EQ(r.body, k.answer) << k.user << "/" << k.contact;
    EXPECT_EQ(entries(), before) << k.user << "/" << k.contact;
    EXPECT_EQ(*c().query_int("SELECT COUNT(*) FROM Media"), 0) << k.user << "/" << k.contact;
  }
}

TEST_F(MediaCommands, WhatTheUploadCreatesIsOwnerOnly) {
  ::umask(022);
  Reply r = call("upload_avatar", {{"user_id", "local-default"}, {"contact_id", "c1"}, {"data_url", kPicture}});
  ASSERT_TRUE(r.ok) << r.body;
  std::string key = json::parse(r.body)["media"]["storage_key"];
  EXPECT_EQ(mode(dir_ / key), 0600u);
  for (fs::path p = fs::path(key).parent_path(); !p.empty(); p = p.parent_path()) EXPECT_EQ(mode(dir_ / p), 0700u) << p;
  // Nothing but the picture was left in its folder.
  size_t files = 0;
  for (auto& e : fs::directory_iterator((dir_ / key).parent_path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}
