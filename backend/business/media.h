#pragma once
// Media rows (contact avatars) and the contact's avatar columns. Files live under the data folder
// at their storage key (files/media_store.h); these functions take the folder so callers and tests
// decide which one.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite.h"
#include "records.h"

namespace lumaret::media {

Result<MediaItem> map_media_row(const sql::Statement& st);

// Single-row lookups; "none" answers cover both no row and a failed lookup. Where a contact has
// several avatar rows, the live one, then the newest, is taken; the media id and the filename
// (the avatar get_avatar answers) are those of the live row only.
std::optional<std::string> query_row_avatar_media_id(sql::Connection& conn, const std::string& user_id,
                                                     const std::string& contact_id);
Result<MediaItem> query_row_media_by_id(sql::Connection& conn, const std::string& id);
// Outer: a row was found; inner: its filename (NULL is absent).
std::optional<std::optional<std::string>> query_row_avatar_filename(sql::Connection& conn, const std::string& user_id,
                                                                    const std::string& contact_id);
std::optional<std::string> query_row_avatar_storage_key(sql::Connection& conn, const std::string& user_id,
                                                        const std::string& contact_id);
std::optional<std::string> query_row_media_storage_key(sql::Connection& conn, const std::string& media_id);
std::optional<std::pair<std::string, std::string>> query_row_media_key_mime(sql::Connection& conn,
                                                                            const std::string& media_id);

// The media row's user must exist (the table refers to it): the same refusal as the row's insert,
// asked before any file is written.
Status check_media_user(sql::Connection& conn, const std::string& user_id);

struct AvatarRow {
  std::string user_id, contact_id, mime;
  int64_t size_bytes = 0;
  std::string sha256, filename, storage_key;
};
// Updates the contact's live avatar row in place, or inserts one when it has none (a deleted row
// stays deleted and is no longer the contact's picture). The row is stamped after every stamp the
// contact's avatar rows carry, so a replacement is newer than what it replaces whatever the clocks.
Result<MediaItem> upsert_avatar_media(sql::Connection& conn, const AvatarRow& row);
// Leaves the contact one live avatar row, the newest (by updated_at), removing the rows of the
// pictures it replaced (two devices' uploads, or an upload and the server's row for it, each bring
// a row of their own), and points the contact's avatar columns at it, or at nothing when every
// row was removed.
Status keep_newest_avatar(sql::Connection& conn, const std::string& user_id, const std::string& contact_id);
// Points the contact at the new file; a contact id that matches nothing is no error.
Result<int64_t> set_contact_avatar(sql::Connection& conn, const std::string& storage_key, const std::string& mime,
                                   const std::string& timestamp, const std::string& contact_id);

// The avatar file as a data URL (type from the file name's extension), or none without a row.
Result<std::optional<std::string>> get_avatar(sql::Connection& conn, const std::filesystem::path& data_folder,
                                              const std::string& user_id, const std::string& contact_id);
// Removes the file and marks the contact's avatar rows deleted; the live one is stamped after its
// own stamp, so the removal is a change the push sends and other devices apply.
Status delete_avatar(sql::Connection& conn, const std::filesystem::path& data_folder, const std::string& user_id,
                     const std::string& contact_id);
// The live row's file as a data URL with the row's stored type, or none.
Result<std::optional<std::string>> get_media_data_url(sql::Connection& conn, const std::filesystem::path& data_folder,
                                                      const std::string& media_id);
// Removes one live row's file and marks it deleted, stamped as delete_avatar stamps (the contact's
// avatar columns stay).
Status delete_media(sql::Connection& conn, const std::filesystem::path& data_folder, const std::string& media_id);
Result<std::vector<MediaItem>> list_media_by_owner(sql::Connection& conn, const std::string& user_id,
                                                   const std::string& kind, const std::string& owner_type,
                                                   const std::string& owner_id);

}  // namespace lumaret::media
