#pragma once
// The user's free key/value settings and the local user. The back end gives no key a meaning.
#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite.h"
#include "records.h"

namespace lumaret {

// Maps a row of (id, user_id, key, value, updated_at). A value of another storage class reads
// as its text form; only NULL fails.
Result<Setting> map_setting_row(const sql::Statement& st);

// The user's settings ordered by key (byte order, so "B" comes before "a").
Result<std::vector<Setting>> query_settings(sql::Connection& conn, const std::string& user_id);

// Stores the value under the key and returns the row as read back. The first store of a key
// makes its id; later ones keep it and only change value and updated_at.
Result<Setting> upsert_setting_row(sql::Connection& conn, const std::string& user_id, const std::string& key,
                                   const std::string& value);

// Deleting a key that does not exist is no error.
Status delete_setting_row(sql::Connection& conn, const std::string& user_id, const std::string& key);

// The row of User whose is_local is 1; "Query returned no rows" when there is none.
Result<LocalUser> query_local_user(sql::Connection& conn);

}  // namespace lumaret
