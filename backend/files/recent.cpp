#include "files/recent.h"

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/file_path.h"
#include "sync/config.h"

namespace lumaret {

void write_json(JsonWriter& w, const RecentFile& f) {
  w.begin_object().field("path", f.path).field("last_opened_at", f.last_opened_at).end_object();
}

void write_json(JsonWriter& w, const std::vector<RecentFile>& list) {
  w.begin_array();
  for (const auto& f : list) write_json(w, f);
  w.end_array();
}

namespace {

bool read_entry(const nlohmann::json& e, RecentFile& out) {
  const nlohmann::json *path = nullptr, *time = nullptr;
  if (e.is_object()) {
    auto p = e.find("path"), t = e.find("last_opened_at");
    if (p == e.end() || t == e.end()) return false;
    path = &*p, time = &*t;
  } else if (e.is_array() && e.size() == 2) {
    path = &e[0], time = &e[1];
  } else {
    return false;
  }
  if (!path->is_string() || !time->is_number_integer()) return false;
  if (time->is_number_unsigned() && time->get<uint64_t>() > uint64_t(INT64_MAX)) return false;
  out.path = path->get<std::string>();
  out.last_opened_at = time->get<int64_t>();
  return true;
}

}  // namespace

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
  if (!j.is_array()) return {};
  std::vector<RecentFile> out;
  for (const auto& e : j) {
    RecentFile f;
    if (!read_entry(e, f)) return {};
    out.push_back(std::move(f));
  }
  return out;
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
