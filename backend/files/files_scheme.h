#pragma once
// The `files` URI scheme: serves stored media (contact avatars) from the data folder to the page.
// Only files under a user's "avatar" folder are served; the database, the diary and anything else
// of the data folder answer 403, as do parent components, encoded dots, absolute paths and
// symbolic links that lead out.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace lumaret {

struct FilesResponse {
  int status = 404;
  std::string content_type;  // set with 200 only
  std::string body;
};

// `request_path` is the URI's path as it arrived (still percent-encoded); a query is ignored.
FilesResponse serve_files_request(std::string_view request_path, const std::filesystem::path& data_folder);
// The same against data_dir().
FilesResponse serve_files_request(std::string_view request_path);

// Copies the media files of a folder tree (those whose path below it is a key of the media area) to
// the same keys below `to`, never touching anything that already exists there. Links are not
// followed on either side; folders are made 0700 and files 0600.
Status copy_tree_keep_existing(const std::filesystem::path& from, const std::filesystem::path& to);
// The older avatars folder ("Lumaret/avatars" in the roaming application-data folder) copied into
// the data folder; every failure is silent.
void migrate_legacy_avatars();

}  // namespace lumaret
