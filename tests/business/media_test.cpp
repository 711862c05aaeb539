/*
 * Exercises avatar pictures on the way from data URL to file, database row and back. Pure
 * functions are checked against tables of inputs. The rest runs on a fixture whose upload() writes
 * a file, stores its key in a Media row and copies that key to contact c1, after which the tests
 * read, delete or replace the picture and check that the three places agree. Later tests insert
 * rows by SQL, to get keys, dates and column types that upload() does not produce.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "business/media.h"
#include "business/people_fixture.h"
#include "files/media_store.h"
#include "support/scratch_dir.h"

namespace lumaret {
namespace {

namespace fs = std::filesystem;

// The scheme must be lower case, surrounding whitespace is dropped, parameters such as charset are
// skipped, and the MIME type keeps its case or may be empty. Without ";base64" the data is
// percent-decoded: %FF is not valid UTF-8 and becomes U+FFFD (EF BF BD), while "+" and the
// unfinished "%2" stay as written.
TEST(DataUrl, ParsesAsTheUploadExpects) {
  struct Case {
    std::string url;
    // An empty error means the URL must parse; otherwise mime and bytes are not looked at. The
    // base64 errors are strict: in "aGl=" the last symbol "l" has value 37 (100101), whose two low
    // bits belong to no byte and must be zero, whereas "k" is 36 (100100) and passes.
    std::string mime, bytes, error;
  } cases[] = {
      {"data:image/png;base64,aGk=", "image/png", "hi", ""},
      {"  data:image/png;charset=utf-8;base64,aGk=\n", "image/png", "hi", ""},
      {"data:image/PNG;base64,aGk=", "image/PNG", "hi", ""},
      {"data:;base64,aGk=", "", "hi", ""},
      {"data:image/svg+xml,%3Csvg%3E", "image/svg+xml", "<svg>", ""},
      {"data:image/x,%FF+%2", "image/x", "\xEF\xBF\xBD+%2", ""},
      {"DATA:image/png;base64,aGk=", "", "", "expected data URL"},
      {"data:image/png;base64", "", "", "malformed data URL"},
      {"data:image/png;base64,aGk", "", "", "Invalid padding"},
      {"data:image/png;base64,a", "", "", "Invalid input length: 1"},
      {"data:image/png;base64,aG k=", "", "", "Invalid symbol 32, offset 2."},
      {"data:image/png;base64,aGl=", "", "", "Invalid last symbol 108, offset 2."},
  };
  for (const auto& c : cases) {
    auto r = parse_data_url(c.url);
    if (!c.error.empty()) {
      // A URL that parses against expectation yields "ok" here, so the comparison fails with a
      // readable message and error_text() is not asked of a success.
      EXPECT_EQ(r.ok() ? "ok" : r.error_text(), c.error) << c.url;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.url << ": " << r.error_text();
    EXPECT_EQ(r->mime, c.mime) << c.url;
    EXPECT_EQ(r->bytes, c.bytes) << c.url;
  }
  EXPECT_EQ(make_data_url("image/png", "hi"), "data:image/png;base64,aGk=");
}

// Letter case matters in avatar_extension, so "image/PNG" falls back to "bin". mime_for_extension
// ignores case, and its _exact variant does not: "PNG" gives the generic type there.
TEST(MediaTypes, ExtensionTables) {
  EXPECT_EQ(avatar_extension("image/jpeg"), "jpg");
  EXPECT_EQ(avatar_extension("image/jpg"), "jpg");
  EXPECT_EQ(avatar_extension("image/webp"), "webp");
  EXPECT_EQ(avatar_extension("image/PNG"), "bin");
  EXPECT_EQ(mime_for_extension("PNG"), "image/png");
  EXPECT_EQ(mime_for_extension_exact("PNG"), "application/octet-stream");
  EXPECT_EQ(mime_for_extension("jpeg"), "image/jpeg");
  EXPECT_EQ(mime_for_extension(""), "application/octet-stream");
}

// Each test gets its own database and scratch directory, so keys and rows from one test cannot
// show up in another.
class Media : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = fixture::people_db();
    // upload() points this contact at the stored file, so the row has to exist before the first
    // upload.
    fixture::put_contact(conn(), {.id = "c1"});
  }
  // Dereferences db_, which is empty until SetUp has run.
  sql::Connection& conn() { return db_->unlocked_connection(); }
  // Stores a picture for c1 in the order file, Media row, contact, because both database writes
  // need the key that the file store picks. Returns that key. The checks are EXPECT because ASSERT
  // cannot be used in a function that returns a value.
  std::string upload(const std::string& bytes, const std::string& mime = "image/png") {
    auto stored = store_avatar_file(dir_.path(), "local-default", "c1", avatar_extension(mime), bytes);
    EXPECT_TRUE(stored.ok()) << stored.error_text();
    // The storage key is given twice, once as storage_key and once as filename, so later checks
    // can expect the two columns to be equal.
    media::AvatarRow row{"local-default",    "c1", mime, static_cast<int64_t>(bytes.size()), "sha", stored->storage_key,
                         stored->storage_key};
    auto item = media::upsert_avatar_media(conn(), row);
    EXPECT_TRUE(item.ok()) << item.error_text();
    EXPECT_TRUE(media::set_contact_avatar(conn(), stored->storage_key, mime, "2025-01-01T00:00:00.000Z", "c1").ok());
    return stored->storage_key;
  }
  std::unique_ptr<Database> db_;
  testing_support::ScratchDir dir_{"media"};
};

TEST_F(Media, StoragePathsAndRefusedIds) {
  auto s = store_avatar_file(dir_.path(), "u1", "c9", "png", "xx");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->storage_key.rfind("u1/avatar/contact/c9/", 0), 0u);
  // After the prefix come a 36-character generated name and the four characters of ".png".
  EXPECT_EQ(s->storage_key.size(), std::string("u1/avatar/contact/c9/").size() + 36 + 4);
  EXPECT_EQ(s->full_path, dir_.path() / s->storage_key);
  struct stat st;
  ::stat(s->full_path.c_str(), &st);
  // The mask drops the file type bits and keeps the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Each of these would change the directory depth, or is a separator, drive-like or empty name.
  // They are tried as the user id and then as the contact id, since both become path components.
  for (const char* bad : {"..", ".", "a/b", "a\\b", "c:x", ""}) {
    EXPECT_FALSE(store_avatar_file(dir_.path(), bad, "c", "png", "x").ok()) << bad;
    EXPECT_FALSE(store_avatar_file(dir_.path(), "u", bad, "png", "x").ok()) << bad;
  }
  // "u" itself is a valid user id, so its absence shows that the contact id is checked before a
  // directory is made.
  EXPECT_FALSE(fs::exists(dir_ / "u"));
}

// A second upload for the same owner rewrites the live Media row but not the first file, which
// stays on disk under its own key. The contact and get_avatar follow the newer key; "dHdv" is
// base64 for "two".
TEST_F(Media, TwoUploadsKeepOneRowAndBothFiles) {
  std::string first = upload("one");
  std::string second = upload("two");
  EXPECT_NE(first, second);
  auto list = media::list_media_by_owner(conn(), "local-default", "avatar", "contact", "c1");
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].storage_key, second);
  EXPECT_EQ((*list)[0].filename, second);
  EXPECT_TRUE(fs::exists(dir_ / first));
  EXPECT_EQ(fixture::text_of(conn(), "SELECT avatar_storage_key FROM Contact WHERE id=?1", "c1"), second);
  auto url = media::get_avatar(conn(), dir_.path(), "local-default", "c1");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(*url, "data:image/png;base64,dHdv");
}

// delete_avatar removes the file, hides the row and clears the contact's key. Reading afterwards
// is a success holding no value, not an error, and deleting again succeeds too.
TEST_F(Media, DeletesAndReadsAfterwards) {
  std::string key = upload("pic", "image/webp");
  std::string id = fixture::text_of(conn(), "SELECT id FROM Media WHERE owner_id=?1", "c1");
  EXPECT_EQ(media::get_media_data_url(conn(), dir_.path(), id).value(), "data:image/webp;base64,cGlj");
  ASSERT_TRUE(media::delete_avatar(conn(), dir_.path(), "local-default", "c1").ok());
  EXPECT_FALSE(fs::exists(dir_ / key));
  // text_of renders an SQL NULL as the text "<null>".
  EXPECT_EQ(fixture::text_of(conn(), "SELECT avatar_storage_key FROM Contact WHERE id=?1", "c1"), "<null>");
  // A deleted avatar is no avatar.
  EXPECT_FALSE(media::get_avatar(conn(), dir_.path(), "local-default", "c1").value());
  EXPECT_FALSE(media::get_media_data_url(conn(), dir_.path(), id).value());
  EXPECT_TRUE(media::delete_avatar(conn(), dir_.path(), "local-default", "c1").ok());
  EXPECT_TRUE(media::list_media_by_owner(conn(), "local-default", "avatar", "contact", "c1")->empty());
  // A new picture after the deletion is a live row of its own, and the answer.
  std::string again = upload("new");
  auto list = media::list_media_by_owner(conn(), "local-default", "avatar", "contact", "c1");
  ASSERT_EQ(list->size(), 1u);
  // A different id shows that the upload inserted a new row and did not revive the deleted one.
  EXPECT_NE((*list)[0].id, id);
  EXPECT_EQ((*list)[0].storage_key, again);
  EXPECT_EQ(media::get_avatar(conn(), dir_.path(), "local-default", "c1").value(), "data:image/png;base64,bmV3");
  // Without a row: null and nothing changed.
  EXPECT_FALSE(media::get_avatar(conn(), dir_.path(), "local-default", "nobody").value());
  EXPECT_TRUE(media::delete_media(conn(), dir_.path(), "no-such-id").ok());
}

// Rows of one contact's avatar from several places (an upload here, the server's row for it,
// another device's picture): one stays live, the newest, and the contact shows it.
TEST_F(Media, TheNewestAvatarRowIsTheContactsOneLiveRow) {
  upload("local");
  // Read after upload(), which passes the contact a time of its own, so that a later difference
  // could come only from keep_newest_avatar.
  const std::string updated = fixture::text_of(conn(), "SELECT updated_at FROM Contact WHERE id=?1", "c1");
  // One row is dated long before the upload and one long after it, so the newest is known whatever
  // the clock says. The third belongs to c2 and must survive the call for c1.
  fixture::exec(conn(),
                "INSERT INTO Media (id, user_id, kind, owner_type, owner_id, mime, storage_key, filename, created_at, "
                "updated_at) VALUES ('server-old', 'local-default', 'avatar', 'contact', 'c1', 'image/gif', "
                "'u/avatar/contact/c1/old.gif', 'u/avatar/contact/c1/old.gif', '2000-01-01T00:00:00.000Z', "
                "'2000-01-01T00:00:00.000Z'), ('server-new', 'local-default', 'avatar', 'contact', 'c1', 'image/webp', "
                "'u/avatar/contact/c1/new.webp', 'u/avatar/contact/c1/new.webp', '2999-01-01T00:00:00.000Z', "
                "'2999-01-01T00:00:00.000Z'), ('other', 'local-default', 'avatar', 'contact', 'c2', 'image/png', "
                "'u/avatar/contact/c2/x.png', 'u/avatar/contact/c2/x.png', 'x', 'x')");
  ASSERT_TRUE(media::keep_newest_avatar(conn(), "local-default", "c1").ok());
  EXPECT_EQ(
      fixture::text_of(conn(), "SELECT group_concat(id) FROM Media WHERE owner_id=?1 AND deleted_at IS NULL", "c1"),
      "server-new");
  EXPECT_EQ(fixture::text_of(conn(), "SELECT avatar_storage_key || ' ' || avatar_mime FROM Contact WHERE id=?1", "c1"),
            "u/avatar/contact/c1/new.webp image/webp");
  // Not an edit of the contact: nothing for the push to send.
  EXPECT_EQ(fixture::text_of(conn(), "SELECT updated_at FROM Contact WHERE id=?1", "c1"), updated);
  EXPECT_EQ(fixture::text_of(conn(), "SELECT COUNT(*) FROM Media WHERE owner_id=?1 AND deleted_at IS NULL", "c2"), "1");
  // The next upload changes that live row.
  upload("next");
  // The upsert finds the row by its owner and not by where it came from: the id stays "server-new"
  // while the MIME type goes from webp to png.
  EXPECT_EQ(
      fixture::text_of(conn(), "SELECT id || ' ' || mime FROM Media WHERE owner_id=?1 AND deleted_at IS NULL", "c1"),
      "server-new image/png");
}

TEST(MediaArea, OnlyKeysOfTheMediaAreaMayBecomePaths) {
  // A percent sign and a leading dot are ordinary characters in a file name.
  const char* accepted[] = {"u/avatar/x.png", "local-default/avatar/contact/c1/0f8e.png", "u/avatar/100%.jpg",
                            "u/avatar/.x.png"};
  for (const char* k : accepted) EXPECT_TRUE(is_safe_media_key(k)) << k;
  // A key needs the form user/avatar/name with relative, non-empty components and no backslash.
  // ".." is refused even inside a name, as in "a..b.png". The string with a zero byte is given its
  // length of 15, because a plain literal would end at "u/avatar/x", which is a different key. The
  // last entry, 1109 bytes long, tests the length limit.
  const std::string refused[] = {
      "",
      "dev.db",
      "boot.log",
      "u/notes/x.png",  // another folder of the user
      "u/avatar",
      "/u/avatar/x.png",
      "u/avatar/../../dev.db",
      "u/avatar/a..b.png",
      "u//avatar/x.png",
      "u/avatar/./x.png",
      "u/avatar/x/",
      "C:/u/avatar/x.png",
      "u\\avatar\\x.png",
      "\\\\share\\u/avatar/x.png",
      std::string("u/avatar/x\0.png", 15),
      "u/avatar/" + std::string(1100, 'x'),
  };
  for (const auto& k : refused) EXPECT_FALSE(is_safe_media_key(k)) << k;
}

// Rows stored before keys were checked on arrival (or written by another program) are checked
// again wherever a column becomes a path: reads answer a missing file, deletes remove nothing, and
// no link in the media area is followed.
TEST_F(Media, StoredKeysAndNamesNeverLeadOutOfTheMediaArea) {
  std::string key = upload("pic");
  std::string id = fixture::text_of(conn(), "SELECT id FROM Media WHERE owner_id=?1", "c1");
  ASSERT_TRUE(media::delete_media(conn(), dir_.path(), id).ok());
  EXPECT_FALSE(fs::exists(dir_ / key));
  // Unlike delete_avatar, delete_media leaves the contact's key in place, even though the file is
  // gone.
  EXPECT_EQ(fixture::text_of(conn(), "SELECT avatar_storage_key FROM Contact WHERE id=?1", "c1"), key);

  testing_support::ScratchDir outside{"media-outside"};
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // links and rows refer to it.
  std::ofstream(dir_ / "victim.png") << "keep";
  std::ofstream(outside / "secret.png") << "keep";
  fs::create_directories(dir_ / "u" / "avatar" / "contact");
  // One link is a file and the next a directory, so a check of the last component alone would miss
  // the second.
  fs::create_symlink(dir_ / "victim.png", dir_ / "u" / "avatar" / "link.png");
  fs::create_symlink(outside.path(), dir_ / "u" / "avatar" / "contact" / "out");
  // In order: a key climbing with "..", a file outside an avatar folder, an absolute path, a good
  // key with a bad filename, a linked file, and a file below a linked directory.
  struct Case {
    std::string key, filename;
  } cases[] = {
      {"local-default/../victim.png", "local-default/../victim.png"},
      {"victim.png", "victim.png"},
      {(dir_ / "victim.png").string(), (dir_ / "victim.png").string()},
      {"u/avatar/x.png", "../victim.png"},
      {"u/avatar/link.png", "u/avatar/link.png"},
      {"u/avatar/contact/out/secret.png", "u/avatar/contact/out/secret.png"},
  };
  int n = 0;
  for (const auto& k : cases) {
    // Both names use the same number, since n is raised only in the second initialiser: "m0" with
    // "o0", then "m1" with "o1". Separate owners keep the avatar lookups of the cases apart.
    std::string mid = "m" + std::to_string(n), owner = "o" + std::to_string(n++);
    ASSERT_TRUE(conn()
                    .execute("INSERT INTO Media (id, user_id, kind, owner_type, owner_id, mime, storage_key, filename, "
                             "created_at, updated_at) VALUES (?1, 'local-default', 'avatar', 'contact', ?2, "
                             "'image/png', ?3, ?4, 'x', 'x')",
                             mid, owner, k.key, k.filename)
                    .ok());
    // A refused key gives the same text as a file that does not exist, so callers need no extra
    // error case.
    EXPECT_EQ(media::get_media_data_url(conn(), dir_.path(), mid).error_text(),
              "No such file or directory (os error 2)")
        << k.key;
    EXPECT_EQ(media::get_avatar(conn(), dir_.path(), "local-default", owner).error_text(),
              "No such file or directory (os error 2)")
        << k.filename;
    // The deletes still report success, so a row with a bad key can be got rid of, but the files
    // it points at must remain.
    EXPECT_TRUE(media::delete_media(conn(), dir_.path(), mid).ok());
    EXPECT_TRUE(media::delete_avatar(conn(), dir_.path(), "local-default", owner).ok());
    EXPECT_TRUE(fs::exists(dir_ / "victim.png")) << k.key;
    EXPECT_TRUE(fs::exists(outside / "secret.png")) << k.key;
  }
}

TEST_F(Media, RowMappingOfOddColumns) {
  // sha256 holds a blob where text is expected, and width is 99999999999, above the 32-bit maximum
  // of 2147483647. Such values are read as absent and do not make the whole row fail.
  fixture::exec(conn(),
                "INSERT INTO Media (id, user_id, kind, owner_type, owner_id, mime, size_bytes, sha256, "
                "storage_key, width, created_at, updated_at) VALUES ('m3', 'local-default', 'avatar', "
                "'contact', 'c3', 'image/png', 4, X'01', 'k', 99999999999, 'a', 'b')");
  auto m = media::query_row_media_by_id(conn(), "m3");
  ASSERT_TRUE(m.ok()) << m.error_text();
  EXPECT_FALSE(m->sha256);
  EXPECT_FALSE(m->width);
  JsonWriter w;
  write_json(w, *m);
  // An absent optional is left out of the JSON entirely, not written as null.
  EXPECT_EQ(w.str().find("sha256"), std::string::npos);
  EXPECT_EQ(media::query_row_media_by_id(conn(), "none").error_text(), "Query returned no rows");
}

}  // namespace
}  // namespace lumaret
