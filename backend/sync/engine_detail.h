#pragma once
// What the files of the sync engine share and nothing else uses: the table of the synchronised
// kinds with their columns, how a column's value travels, SQL name quoting and the log line.
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/err_line.h"
#include "core/join.h"
#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret::sync {

struct KindDef {
  const char* kind;
  const char* table;
  bool incremental;
  bool link;
  std::vector<std::string> columns;
};

// Every synchronised kind in push order.
const std::vector<KindDef>& kinds();
// The kind of that name, or null.
const KindDef* find_kind(std::string_view kind);

enum class ColClass { text, boolean, int_or_null, int_default_zero };

ColClass column_class(std::string_view kind, std::string_view col);

// The columns that name one row of a kind: its id, or the two keys of a link row without one.
std::vector<std::string> key_columns(std::string_view kind);

// ---------------------------------------------------------------- versions of rows sent whole
// A kind without updated_at is sent whole, and the server keeps the version pushed last. For each
// of its rows the device remembers the version it last exchanged with the server (a digest of the
// row object) and the server revision of that exchange: the push sends only rows that differ from
// it, and the pull keeps a local row whose version the server took after the pulled change, or
// whose change has not been sent yet (versions.cpp).

struct RowVersion {
  std::string digest;
  int64_t revision = 0;
};
// The values of the key columns of a row object; nullopt when one is not a non-empty text.
std::optional<std::vector<std::string>> row_key_values(std::string_view kind, const nlohmann::json& obj);
// The key values as one text.
std::string row_key_text(const std::vector<std::string>& values);
// A digest of a row object as the push builds it from the local row (before its user id is replaced).
std::string row_digest(const nlohmann::json& obj);
// Records that a row with updated_at was exchanged as it was at `updated_at`.
Status stamp_sent_row(sql::Connection& conn, const std::string& table, const std::string& id,
                      const std::string& updated_at);
// Every version of a kind, key text -> digest; empty when none was ever kept.
Result<std::map<std::string, std::string>> load_version_digests(sql::Connection& conn, std::string_view kind);
Result<std::optional<RowVersion>> find_version(sql::Connection& conn, std::string_view kind, const std::string& key);
// The local row of the kind with these key values as a row object, or nullopt when there is none.
Result<std::optional<nlohmann::json>> read_local_row(sql::Connection& conn, std::string_view kind,
                                                     const std::vector<std::string>& key_values);
// Records the local row as the version exchanged at `revision`; forgets the key when the row is gone.
Status note_exchanged_row(sql::Connection& conn, std::string_view kind, const std::vector<std::string>& key_values,
                          int64_t revision);
Status save_version(sql::Connection& conn, std::string_view kind, const std::string& key, const std::string& digest,
                    int64_t revision);

// ---------------------------------------------------------------- removals and stamps
// While a link exists, triggers keep a record of every synchronised row deleted outright (the push
// sends it as the row with deleted_at, and for kinds with updated_at that stamp too) and stamp an
// edit that would go back from a row's current updated_at just after it (removals.cpp).

struct Removal {
  std::string key;         // row_key_text of the removed row
  nlohmann::json row;      // the row object to push
  std::string removed_at;  // the removal's stamp
  bool sent = false;
};
// Creates the triggers when missing (the removal records' table is the store's, as are the tables
// of the versions and stamps above).
Status ensure_sync_triggers(sql::Connection& conn);
// Drops the triggers and every removal record: nothing is recorded without a link.
Status drop_sync_triggers(sql::Connection& conn);
// The removals of a kind the server has not got yet, oldest first.
Result<std::vector<Removal>> unsent_removals(sql::Connection& conn, const KindDef& k);
// The server answered the removal (taken or refused): it is not sent again unless it is made again.
Status mark_removal_sent(sql::Connection& conn, std::string_view kind, const std::string& key,
                         const std::optional<std::string>& removed_at);
Result<std::optional<Removal>> find_removal(sql::Connection& conn, std::string_view kind, const std::string& key);
// A removal the pull applied: the record its deletion left is the server's own (dated `removed_at`
// when the pulled removal carried a stamp).
Status note_pulled_removal(sql::Connection& conn, std::string_view kind, const std::string& key,
                           const std::optional<std::string>& removed_at);
// Records the removal of a row this device never kept (one that lost to another of the same
// meaning): the push tells the server to drop it.
Status record_removal(sql::Connection& conn, std::string_view kind, const std::string& key, const nlohmann::json& row);
// Forgets that anything was sent: the next push sends every row and every removal again.
Status forget_sent_marks(sql::Connection& conn);

}  // namespace lumaret::sync
