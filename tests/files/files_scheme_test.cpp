/*
 * Checks how stored media is served by request path and how older copies are brought into the data
 * folder. Each test starts from a fresh scratch tree that mixes media under a user's avatar folder
 * with a database, a log, links and a neighbouring folder outside the root. Requests go through
 * serve_files_request with that root, and the status, type and body are compared. The copying
 * tests build a second tree, merge it in, then look at what landed and what stayed behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "files/files_scheme.h"
#include "support/scratch_dir.h"

namespace lumaret {
namespace {

namespace fs = std::filesystem;

class FilesScheme : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root sits one level down so that the scratch folder can also hold files that lie outside
    // it.
    data_ = dir_ / "data";
    fs::create_directories(data_ / "u1" / "avatar" / "contact" / "c1");
    write(data_ / "u1" / "avatar" / "contact" / "c1" / "a.png", "PNGDATA");
    write(data_ / "u1" / "avatar" / "contact" / "c1" / "noext", "raw");
    write(data_ / "u1" / "avatar" / "contact" / "c1" / "100%.jpg", "pct");
    write(data_ / "dev.db", "SQLite format 3");
    write(data_ / "boot.log", "diary");
    write(dir_ / "outside.png", "secret");
    fs::create_symlink(dir_ / "outside.png", data_ / "u1" / "avatar" / "contact" / "c1" / "link.png");
    // This target is inside the root but is not media, so checking only that a resolved link stays
    // under the root would let it through.
    fs::create_symlink(data_ / "dev.db", data_ / "u1" / "avatar" / "db.png");
    // The name begins with "data", so a plain string prefix test against the root would wrongly
    // accept this folder.
    fs::create_directories(dir_ / "data-sibling" / "u1" / "avatar");
    write(dir_ / "data-sibling" / "u1" / "avatar" / "x.png", "sibling");
  }
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next step reads it.
  static void write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
  testing_support::ScratchDir dir_{"files"};
  fs::path data_;
};

TEST_F(FilesScheme, ServesStoredMediaWithItsType) {
  struct Case {
    const char* path;
    int status;
    const char* type;
    const char* body;
  } cases[] = {
      {"/files/u1/avatar/contact/c1/a.png", 200, "image/png", "PNGDATA"},
      {"/files/u1/avatar/contact/c1/a.png?v=abc123", 200, "image/png", "PNGDATA"},
      {"/files/u1/avatar/contact/c1/noext", 200, "application/octet-stream", "raw"},
      {"/files/u1/avatar/contact/c1/100%.jpg", 200, "image/jpeg", "pct"},
      {"/files/u1/avatar/contact/c1/100%25.jpg", 404, "", ""},
      {"/files/u1/avatar/contact/c1", 404, "", ""},
      {"/files/u1/avatar/contact/c1/missing.png", 404, "", ""},
  };
  for (const auto& c : cases) {
    FilesResponse r = serve_files_request(c.path, data_);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.content_type, c.type) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
  }
}

TEST_F(FilesScheme, RefusesEveryWayOut) {
  // The expected answer is 403 even where no such file exists, as with notavatar/x.png; 404 is
  // kept for paths in a permitted place. In "/files//etc/passwd" the part after the prefix is
  // itself absolute, and joining it to the root with fs::path would discard the root.
  const char* refused[] = {
      "/files/dev.db",
      "/files/boot.log",
      "/u1/avatar/contact/c1/a.png",  // no prefix: stays rooted
      "/files//etc/passwd",
      "/files/../outside.png",
      "/files/u1/avatar/../../dev.db",
      "/files/u1/avatar/contact/c1/%2e%2e/%2e%2e/%2e%2e/%2e%2e/dev.db",
      "/files/u1/avatar/%2E%2E/%2e%2E/dev.db",
      "/files/u1/avatar/contact/c1/..%2f..%2f..%2fdev.db",
      "/files/u1/avatar/contact/c1/link.png",
      "/files/u1/avatar/db.png",
      "/files/u1/notavatar/x.png",
      "/files/../data-sibling/u1/avatar/x.png",
      "/files/",
      "/",
  };
  for (const char* p : refused) {
    FilesResponse r = serve_files_request(p, data_);
    EXPECT_EQ(r.status, 403) << p;
    EXPECT_TRUE(r.body.empty()) << p;
    EXPECT_TRUE(r.content_type.empty()) << p;
  }
}

TEST_F(FilesScheme, LegacyCopyNeverOverwrites) {
  fs::path legacy = dir_ / "legacy";
  fs::create_directories(legacy / "u1" / "avatar" / "contact" / "c2");
  write(legacy / "u1" / "avatar" / "contact" / "c1" / "a.png", "LEGACY");
  fs::create_directories(legacy / "u1" / "avatar" / "contact" / "c1");
  write(legacy / "u1" / "avatar" / "contact" / "c1" / "a.png", "LEGACY");
  write(legacy / "u1" / "avatar" / "contact" / "c2" / "b.png", "NEW");
  // Only media files are copied: nothing may take the place of the database or the diary.
  write(legacy / "dev.db", "OLD DATABASE");
  write(legacy / "u1" / "notes.txt", "not media");
  // With the database gone, the rule that existing files win cannot explain its absence after the
  // copy; only the media filter can.
  fs::remove(data_ / "dev.db");
  ::umask(022);
  ASSERT_TRUE(copy_tree_keep_existing(legacy, data_).ok());
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(data_ / "u1" / "avatar" / "contact" / "c1" / "a.png"), "PNGDATA");
  EXPECT_EQ(read(data_ / "u1" / "avatar" / "contact" / "c2" / "b.png"), "NEW");
  EXPECT_EQ(read(legacy / "u1" / "avatar" / "contact" / "c1" / "a.png"), "LEGACY");
  EXPECT_FALSE(fs::exists(data_ / "dev.db"));
  EXPECT_FALSE(fs::exists(data_ / "u1" / "notes.txt"));
  auto mode = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  };
  // Under the umask of 022 set above, default creation would give 0755 and 0644, so these tighter
  // modes must come from the copy itself.
  EXPECT_EQ(mode(data_ / "u1" / "avatar" / "contact" / "c2"), 0700u);
  EXPECT_EQ(mode(data_ / "u1" / "avatar" / "contact" / "c2" / "b.png"), 0600u);
  EXPECT_FALSE(copy_tree_keep_existing(dir_ / "none", data_).ok());
}

TEST_F(FilesScheme, StartUpCopiesTheOlderAvatarsFolderIntoTheDataFolder) {
  fs::path roaming = dir_ / "roaming";
  fs::create_directories(roaming / "Lumaret" / "avatars" / "u2" / "avatar");
  write(roaming / "Lumaret" / "avatars" / "u2" / "avatar" / "old.png", "OLD");
  ::setenv("XDG_DATA_HOME", roaming.c_str(), 1);
  ::setenv("LUMARET_DATA_DIR", data_.c_str(), 1);
  migrate_legacy_avatars();
  ::unsetenv("LUMARET_DATA_DIR");
  ::unsetenv("XDG_DATA_HOME");
  // The file is found at u2/avatar directly under the root: the "avatars" level of the older
  // layout is not carried over.
  EXPECT_EQ(serve_files_request("/files/u2/avatar/old.png", data_).body, "OLD");
  EXPECT_TRUE(fs::exists(roaming / "Lumaret" / "avatars" / "u2" / "avatar" / "old.png"));
}

}  // namespace
}  // namespace lumaret
