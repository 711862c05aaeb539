#pragma once
// The editor's recent files: one compact JSON array under the SyncState key "recent_files",
// newest first, at most 10 entries, no two with the same path.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json_writer.h"
#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret {

struct RecentFile {
  std::string path;
  int64_t last_opened_at = 0;  // ms since 1970, UTC
};

inline constexpr const char* kRecentFilesKey = "recent_files";
inline constexpr size_t kRecentFilesMax = 10;

void write_json(JsonWriter& w, const RecentFile& f);
void write_json(JsonWriter& w, const std::vector<RecentFile>& list);

// Never fails: anything unreadable is the empty list.
std::vector<RecentFile> load_recent_files(sql::Connection& conn);
Result<std::vector<RecentFile>> add_recent_file(sql::Connection& conn, const std::string& path);
Status clear_recent_files(sql::Connection& conn);

}  // namespace lumaret
