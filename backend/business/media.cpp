/*
 * Stores the rows that describe pictures, the avatar columns of a contact and the removal of the
 * files they name. The lookups built on first_row fold a failed query into none, while the writes
 * pass their errors on. Inserts, updates and removals of Media rows take their updated_at from
 * stamp_after, so the later write wins when devices compare rows. A removal takes the file first,
 * then marks the row and keeps it. No function here opens a transaction, so grouping several steps
 * is up to the caller.
 */
#include "business/media.h"

#include <chrono>
#include <climits>

#include "core/clock.h"
#include "core/ids.h"
#include "files/media_store.h"

namespace lumaret::media {

namespace fs = std::filesystem;

namespace {

// A contact has one live avatar row, the newest: the order that picks it.
constexpr const char* kNewestFirst = " ORDER BY updated_at DESC, created_at DESC, id DESC";

// The order is a contract with map_media_row, which reads these columns by index, 0 (id) to 14
// (updated_at); move one here and the numbers there must follow. deleted_at is not among them, so
// a MediaItem does not tell whether its row was removed.
constexpr const char* kColumns =
    "id, user_id, kind, owner_type, owner_id, mime, size_bytes, sha256, filename, storage_key, width, height, "
    "alt_text, created_at, updated_at";

// For columns a row can do without: NULL and a value of another type both read as absent, so an
// odd filename does not cost the caller the whole row.
std::optional<std::string> text_or_absent(const sql::Statement& st, int col) {
  if (st.column_type(col) != SQLITE_TEXT) return std::nullopt;
  return st.text(col);
}

// A number that does not fit is dropped, not wrapped: a stored width of 3000000000 is above
// 2147483647 and reads as absent.
std::optional<int32_t> i32_or_absent(const sql::Statement& st, int col) {
  if (st.column_type(col) != SQLITE_INTEGER) return std::nullopt;
  int64_t v = st.int64(col);
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

Result<std::string> strict_text(const sql::Statement& st, int col) {
  if (st.column_type(col) != SQLITE_TEXT) return make_error(ErrorKind::failed, st.column_type_error(col));
  return st.text(col);
}

Result<std::optional<std::string>> strict_opt_text(const sql::Statement& st, int col) {
  if (st.is_null(col)) return std::optional<std::string>{};
  if (st.column_type(col) != SQLITE_TEXT) return make_error(ErrorKind::failed, st.column_type_error(col));
  return std::optional<std::string>(st.text(col));
}

// One text column of the first row, none for no row or any failure.
std::optional<sql::Statement> first_row(sql::Connection& conn, const std::string& sql_text, const std::string& a,
                                        const std::string* b = nullptr) {
  auto st = conn.prepare(sql_text);
  if (!st.ok()) return std::nullopt;
  st->bind(1, a);
  if (b) st->bind(2, *b);
  auto row = st->step();
  if (!row.ok() || !*row) return std::nullopt;
  // The statement goes back still standing on its first row, so callers read its columns without
  // stepping again.
  return std::move(st).value();
}

// There is no deleted_at test here: avatar_stamp has to see removed rows too, and
// keep_newest_avatar adds the test itself. ?1 is the user and ?2 the contact, however often one
// statement repeats this text.
const std::string kAvatarRowsOf =
    " FROM \"Media\" WHERE user_id=?1 AND kind='avatar' AND owner_type='contact' AND owner_id=?2";

// A write is stamped now, or just after `previous` when that lies ahead (another device's clock):
// a later write never looks older than what it changes, on any device.
std::string stamp_after(const std::optional<std::string>& previous) {
  auto now = clock::now();
  if (previous) {
    // With a previous stamp of 10:00:05.000 and a clock at 10:00:00.000 the result is
    // 10:00:05.001; with a previous stamp of 09:59:00.000 it is the clock's time. A stamp equal to
    // the clock also moves on by a millisecond, and an unreadable one is ignored.
    if (auto at = clock::parse(*previous)) {
      auto next = *at + std::chrono::milliseconds(1);
      if (next > now) return clock::format_utc(next);
    }
  }
  return clock::format_utc(now);
}

// The stamp of a write to a contact's picture: after every stamp its avatar rows carry.
Result<std::string> avatar_stamp(sql::Connection& conn, const std::string& user_id, const std::string& contact_id) {
  // MAX without GROUP BY yields one row even when nothing matches, holding NULL, and stamp_after
  // then gives the current time. Removed rows count, so a picture set after a removal is stamped
  // later than that removal.
  LUMARET_ASSIGN(auto st, conn.prepare("SELECT MAX(updated_at)" + kAvatarRowsOf));
  st.bind(1, user_id).bind(2, contact_id);
  LUMARET_ASSIGN(bool row, st.step());
  return stamp_after(row ? st.opt_text(0) : std::nullopt);
}

}  // namespace

// Identity, owner, type, size and key must have the right column type or the whole row is an
// error. The two times may be NULL but nothing else besides text; the other columns fall back to
// absent.
Result<MediaItem> map_media_row(const sql::Statement& st) {
  MediaItem m;
  LUMARET_ASSIGN(m.id, strict_text(st, 0));
  LUMARET_ASSIGN(m.user_id, strict_text(st, 1));
  LUMARET_ASSIGN(m.kind, strict_text(st, 2));
  LUMARET_ASSIGN(m.owner_type, strict_text(st, 3));
  LUMARET_ASSIGN(m.owner_id, strict_text(st, 4));
  LUMARET_ASSIGN(m.mime, strict_text(st, 5));
  if (st.column_type(6) != SQLITE_INTEGER) return make_error(ErrorKind::failed, st.column_type_error(6));
  m.size_bytes = st.int64(6);
  m.sha256 = text_or_absent(st, 7);
  m.filename = text_or_absent(st, 8);
  LUMARET_ASSIGN(m.storage_key, strict_text(st, 9));
  m.width = i32_or_absent(st, 10);
  m.height = i32_or_absent(st, 11);
  m.alt_text = text_or_absent(st, 12);
  LUMARET_ASSIGN(m.created_at, strict_opt_text(st, 13));
  LUMARET_ASSIGN(m.updated_at, strict_opt_text(st, 14));
  return m;
}

std::optional<std::string> query_row_avatar_media_id(sql::Connection& conn, const std::string& user_id,
                                                     const std::string& contact_id) {
  auto st = first_row(conn,
                      "SELECT id FROM \"Media\" WHERE user_id=?1 AND kind='avatar' AND owner_type='contact' AND "
                      "owner_id=?2 AND deleted_at IS NULL" +
                          std::string(kNewestFirst),
                      user_id, &contact_id);
  if (!st || st->is_null(0)) return std::nullopt;
  return st->text(0);
}

// Unlike the optional lookups, a missing row is an error here, and removed rows are found as well.
Result<MediaItem> query_row_media_by_id(sql::Connection& conn, const std::string& id) {
  LUMARET_ASSIGN(auto st, conn.prepare(std::string("SELECT ") + kColumns + " FROM \"Media\" WHERE id=?1"));
  st.bind(1, id);
  LUMARET_ASSIGN(bool row, st.step());
  if (!row) return sql::no_rows();
  return map_media_row(st);
}

std::optional<std::optional<std::string>> query_row_avatar_filename(sql::Connection& conn, const std::string& user_id,
                                                                    const std::string& contact_id) {
  auto st = first_row(conn,
                      "SELECT filename FROM \"Media\" WHERE user_id=?1 AND kind='avatar' AND owner_type='contact' "
                      "AND owner_id=?2 AND deleted_at IS NULL" +
                          std::string(kNewestFirst),
                      user_id, &contact_id);
  if (!st) return std::nullopt;
  if (st->is_null(0)) return std::optional<std::string>{};
  return std::optional<std::string>(st->text(0));
}

// The sort key deleted_at IS NOT NULL is 0 for a live row and 1 for a removed one, so a live row
// updated on Monday comes before a removed row updated on Tuesday.
std::optional<std::string> query_row_avatar_storage_key(sql::Connection& conn, const std::string& user_id,
                                                        const std::string& contact_id) {
  // A deleted row is still found (deleting twice dates the deletion again), the live one first.
  auto st = first_row(conn,
                      "SELECT storage_key FROM \"Media\" WHERE user_id=?1 AND kind='avatar' AND owner_type='contact' "
                      "AND owner_id=?2 ORDER BY deleted_at IS NOT NULL, updated_at DESC, created_at DESC, id DESC",
                      user_id, &contact_id);
  if (!st || st->is_null(0)) return std::nullopt;
  return st->text(0);
}

// Removed rows are left out, so a second delete_media for the same id finds nothing and the times
// of the first deletion stay.
std::optional<std::string> query_row_media_storage_key(sql::Connection& conn, const std::string& media_id) {
  auto st = first_row(conn, "SELECT storage_key FROM \"Media\" WHERE id=?1 AND deleted_at IS NULL", media_id);
  if (!st || st->is_null(0)) return std::nullopt;
  return st->text(0);
}

std::optional<std::pair<std::string, std::string>> query_row_media_key_mime(sql::Connection& conn,
                                                                            const std::string& media_id) {
  auto st = first_row(conn, "SELECT storage_key, mime FROM \"Media\" WHERE id=?1 AND deleted_at IS NULL", media_id);
  if (!st || st->is_null(0) || st->is_null(1)) return std::nullopt;
  return std::make_pair(st->text(0), st->text(1));
}

Status check_media_user(sql::Connection& conn, const std::string& user_id) {
  LUMARET_ASSIGN(int64_t known, conn.query_int("SELECT COUNT(*) FROM \"User\" WHERE id = ?1", user_id));
  if (!known) return make_error(ErrorKind::conflict, "FOREIGN KEY constraint failed");
  return ok_status();
}

Result<MediaItem> upsert_avatar_media(sql::Connection& conn, const AvatarRow& r) {
  auto found = query_row_avatar_media_id(conn, r.user_id, r.contact_id);
  std::string now = clock::now_text();
  LUMARET_ASSIGN(std::string stamp, avatar_stamp(conn, r.user_id, r.contact_id));
  std::string id;
  if (found) {
    id = *found;
    // The row keeps its id and created_at; width, height and alt_text are left as they were, since
    // AvatarRow carries no values for them.
    LUMARET_ASSIGN(auto st, conn.prepare("UPDATE \"Media\" SET mime=?1, size_bytes=?2, sha256=?3, filename=?4, "
                                         "storage_key=?5, updated_at=?6 WHERE id=?7"));
    st.bind(1, r.mime)
        .bind(2, r.size_bytes)
        .bind(3, r.sha256)
        .bind(4, r.filename)
        .bind(5, r.storage_key)
        .bind(6, stamp)
        .bind(7, id);
    LUMARET_TRY(st.run());
  } else {
    id = new_uuid();
    LUMARET_ASSIGN(auto st, conn.prepare("INSERT INTO \"Media\" (id, user_id, kind, owner_type, owner_id, mime, "
                                         "size_bytes, sha256, filename, storage_key, created_at, updated_at) VALUES "
                                         "(?1, ?2, 'avatar', 'contact', ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
    // created_at is the plain clock time and updated_at the stamp, so updated_at lies ahead from
    // the start when an older row was stamped by a faster clock.
    st.bind(1, id).bind(2, r.user_id).bind(3, r.contact_id).bind(4, r.mime).bind(5, r.size_bytes).bind(6, r.sha256);
    st.bind(7, r.filename).bind(8, r.storage_key).bind(9, now).bind(10, stamp);
    LUMARET_TRY(st.run());
  }
  return query_row_media_by_id(conn, id);
}

// The order of the two steps matters: first thin out the live rows, then copy the survivor to the
// contact. SQLite reads LIMIT -1 as no limit and OFFSET 1 skips the newest, so of three live rows
// the two older ones go, and with one or none nothing goes. Rows already marked deleted are not
// touched.
Status keep_newest_avatar(sql::Connection& conn, const std::string& user_id, const std::string& contact_id) {
  const std::string live = kAvatarRowsOf + " AND deleted_at IS NULL";
  // The rows it replaces go: they were pictures, not removals, and must not travel as removals.
  LUMARET_TRY(
      conn.execute("DELETE FROM \"Media\" WHERE rowid IN (SELECT rowid" + live + kNewestFirst + " LIMIT -1 OFFSET 1)",
                   user_id, contact_id));
  // The contact shows that picture, or none when every row was removed; its own time of change
  // stays, as this is no edit of the contact.
  const std::string key = "(SELECT storage_key" + live + " LIMIT 1)";
  // LIMIT 1 needs no ordering, since the delete above leaves at most one live row. With none left,
  // both subqueries yield NULL and clear the contact's columns.
  const std::string mime = "(SELECT mime" + live + " LIMIT 1)";
  // IS NOT treats NULL as a value: NULL against NULL is no difference, NULL against a key is one.
  // With <> a contact whose columns are both NULL would not get a picture here. When both columns
  // already match, nothing is written.
  return conn.execute("UPDATE \"Contact\" SET avatar_storage_key = " + key + ", avatar_mime = " + mime +
                          " WHERE id = ?2 AND (avatar_storage_key IS NOT " + key + " OR avatar_mime IS NOT " + mime +
                          ")",
                      user_id, contact_id);
}

Result<int64_t> set_contact_avatar(sql::Connection& conn, const std::string& storage_key, const std::string& mime,
                                   const std::string& timestamp, const std::string& contact_id) {
  LUMARET_ASSIGN(
      auto st, conn.prepare("UPDATE \"Contact\" SET avatar_storage_key=?1, avatar_mime=?2, updated_at=?3 WHERE id=?4"));
  st.bind(1, storage_key).bind(2, mime).bind(3, timestamp).bind(4, contact_id);
  LUMARET_TRY(st.run());
  // This counts the update just run, so no other statement may come between; 0 means no contact
  // had that id.
  return conn.changes();
}

// Files are reached only through the media area's checks (files/media_store.h): a key or filename
// that would lead outside it, pulled from another device or not, reads as a missing file and
// deletes nothing.
Result<std::optional<std::string>> get_avatar(sql::Connection& conn, const fs::path& data_folder,
                                              const std::string& user_id, const std::string& contact_id) {
  auto filename = query_row_avatar_filename(conn, user_id, contact_id);
  if (!filename || !*filename) return std::optional<std::string>{};
  LUMARET_ASSIGN(std::string bytes, read_media_file(data_folder, **filename));
  // The type comes from the extension, not from the row's mime, and the file is found by filename;
  // get_media_data_url goes by the stored mime and storage key instead.
  return std::optional<std::string>(make_data_url(mime_for_extension_exact(extension_of_name(**filename)), bytes));
}

Status delete_avatar(sql::Connection& conn, const fs::path& data_folder, const std::string& user_id,
                     const std::string& contact_id) {
  auto key = query_row_avatar_storage_key(conn, user_id, contact_id);
  // Without a single avatar row, live or removed, the call ends here and the contact's columns are
  // not touched.
  if (!key) return ok_status();
  remove_media_file(data_folder, *key);
  std::string now = clock::now_text();
  // A removal of the live picture is a change of its row, stamped after it, so that it travels to
  // the other devices and wins over the picture there; rows already removed keep their stamp.
  LUMARET_ASSIGN(std::string stamp, avatar_stamp(conn, user_id, contact_id));
  // SQLite evaluates the right-hand sides against the row as it was before the update, so the CASE
  // tests the old deleted_at although the same statement sets it. A live row takes the stamp; a
  // row removed earlier gets a fresh deleted_at but keeps its updated_at, so it does not look
  // newly changed.
  LUMARET_ASSIGN(auto st, conn.prepare("UPDATE \"Media\" SET deleted_at = ?1, updated_at = CASE WHEN deleted_at IS "
                                       "NULL THEN ?4 ELSE updated_at END WHERE user_id=?2 AND kind='avatar' AND "
                                       "owner_type='contact' AND owner_id=?3"));
  st.bind(1, now).bind(2, user_id).bind(3, contact_id).bind(4, stamp);
  LUMARET_TRY(st.run());
  LUMARET_ASSIGN(auto c, conn.prepare("UPDATE \"Contact\" SET avatar_storage_key=NULL, avatar_mime=NULL, updated_at=?1 "
                                      "WHERE id=?2"));
  c.bind(1, now).bind(2, contact_id);
  LUMARET_TRY(c.run());
  return ok_status();
}

Result<std::optional<std::string>> get_media_data_url(sql::Connection& conn, const fs::path& data_folder,
                                                      const std::string& media_id) {
  auto row = query_row_media_key_mime(conn, media_id);
  if (!row) return std::optional<std::string>{};
  LUMARET_ASSIGN(std::string bytes, read_media_file(data_folder, row->first));
  return std::optional<std::string>(make_data_url(row->second, bytes));
}

Status delete_media(sql::Connection& conn, const fs::path& data_folder, const std::string& media_id) {
  auto key = query_row_media_storage_key(conn, media_id);
  if (!key) return ok_status();
  remove_media_file(data_folder, *key);
  // Stamped after every row of its owner's media, as a removal that travels (delete_avatar).
  std::string stamp;
  {
    // Joins the row to those with the same user, kind, owner type and owner, itself and removed
    // ones included, and takes their latest stamp. The block ends the life of the read statement
    // before the update is prepared.
    LUMARET_ASSIGN(auto old, conn.prepare("SELECT MAX(o.updated_at) FROM \"Media\" m JOIN \"Media\" o ON "
                                          "o.user_id = m.user_id AND o.kind = m.kind AND o.owner_type = m.owner_type "
                                          "AND o.owner_id = m.owner_id WHERE m.id=?1"));
    old.bind(1, media_id);
    LUMARET_ASSIGN(bool found, old.step());
    stamp = stamp_after(found ? old.opt_text(0) : std::nullopt);
  }
  // deleted_at records the clock time of the removal, updated_at the stamp that orders it among
  // changes; they differ when a related row's stamp lies ahead of this clock.
  LUMARET_ASSIGN(auto st, conn.prepare("UPDATE \"Media\" SET deleted_at = ?1, updated_at = ?3 WHERE id=?2"));
  st.bind(1, clock::now_text()).bind(2, media_id).bind(3, stamp);
  LUMARET_TRY(st.run());
  return ok_status();
}

Result<std::vector<MediaItem>> list_media_by_owner(sql::Connection& conn, const std::string& user_id,
                                                   const std::string& kind, const std::string& owner_type,
                                                   const std::string& owner_id) {
  LUMARET_ASSIGN(auto st, conn.cached(std::string("SELECT ") + kColumns +
                                      " FROM \"Media\" WHERE user_id=?1 AND kind=?2 AND owner_type=?3 AND owner_id=?4 "
                                      "AND deleted_at IS NULL ORDER BY created_at DESC"));
  st->bind(1, user_id).bind(2, kind).bind(3, owner_type).bind(4, owner_id);
  return sql::collect(*st, map_media_row);
}

}  // namespace lumaret::media
