#include "files/recent.h"

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/file_path.h"
#include "core/json_reader.h"
#include "store/sync_state.h"

namespace lumaret {

void write_json(JsonWriter& w, const RecentFile& f) {
  w.begin_object().field("path", f.path).field("last_opened_at", f.last_opened_at).end_object();
}

void write_json(JsonWriter& w, const std::vector<RecentFile>& list) {
  w.begin_array();
  for (const auto& f : list) write_json(w, f);
  w.end_array();
}

// An entry is an object with both keys (others skipped) or the array [path, time].
const RecordSpec<RecentFile>& record_spec(std::type_identity<RecentFile>) {
  using namespace fields;
  static const RecordSpec<RecentFile> spec{
      "RecentFile",
      {
          required<&RecentFile::path>("path"),
          required<&RecentFile::last_opened_at>("last_opened_at"),
      },
  };
  return spec;
}

std::vector<RecentFile> load_recent_files(sql::Connection& conn) {
  auto stored = config_get(conn, kRecentFilesKey);
  if (!stored.ok() || !*stored) return {};
  const std::string& text = **stored;
  // Only JSON white space may follow the array (a line feed, not a form feed or anything else).
  size_t end = text.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return {};
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text.substr(0, end + 1));
  } catch (const nlohmann::json::exception&) {
    return {};
  }
  // One unreadable entry makes the whole value unreadable.
  auto list = ValueRule<std::vector<RecentFile>>::read(j);
  return list.ok() ? std::move(list).value() : std::vector<RecentFile>{};
}

Result<std::vector<RecentFile>> add_recent_file(sql::Connection& conn, const std::string& path) {
  // An entry is opened again from the list: it must name a file the system can reach.
  LUMARET_TRY(check_path(path));
  int64_t now = clock::now().time_since_epoch().count();
  std::vector<RecentFile> list = load_recent_files(conn);
  std::erase_if(list, [&](const RecentFile& f) { return f.path == path; });
  list.insert(list.begin(), RecentFile{path, now});
  if (list.size() > kRecentFilesMax) list.resize(kRecentFilesMax);
  JsonWriter w;
  write_json(w, list);
  LUMARET_TRY(config_set(conn, kRecentFilesKey, w.take()));
  return list;
}

Status clear_recent_files(sql::Connection& conn) { return config_delete(conn, kRecentFilesKey); }

}  // namespace lumaret
