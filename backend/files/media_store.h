#pragma once
// Where stored media files lie under the data folder, and the file-level steps of an avatar: the
// data URL it arrives as, the file it is written to, the media type it is served with.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace lumaret {

// "png" -> "image/png", "jpg"/"jpeg" -> "image/jpeg", "webp", "gif"; anything else
// "application/octet-stream". ASCII letters are lower-cased first.
std::string mime_for_extension(std::string_view ext);
// The same table compared exactly as written (an upper-case extension is octet-stream).
std::string mime_for_extension_exact(std::string_view ext);
// The text after the last dot of the last path component; empty when there is none.
std::string extension_of_name(std::string_view path);

struct DataUrl {
  std::string mime;
  std::string bytes;
};
// "data:{mime}[;...][;base64],{payload}"; Base64 strictly (padding required, no white space),
// otherwise percent-decoded and read as UTF-8 with replacement.
Result<DataUrl> parse_data_url(std::string_view text);
std::string make_data_url(std::string_view mime, std::string_view bytes);

// jpg, png, gif, webp or bin for an accepted image media type (compared exactly).
std::string avatar_extension(std::string_view mime);
// True when the text can stand as one path component: not "." or "..", no "/", "\" or ":".
bool is_single_component(std::string_view s);

// ---------------------------------------------------------------- the media area
// Stored media lie below the data folder in "{user}/avatar/...", and a storage key (or an avatar's
// filename, which holds the same text) names such a file with "/" between its components. Keys
// arrive from other devices through the cloud, so every column is checked before it becomes a
// path, and the folders below the data folder are walked one by one without following a symbolic
// link: nothing outside the media area is ever read, written or removed through a key.

// A key "{user}/avatar/.../{name}": at least three components, none empty or "."; no ".." anywhere,
// no "\", ":" or NUL (separators, drives and shares of other systems), not rooted, at most 1024 bytes.
bool is_safe_media_key(std::string_view key);

// Larger than any avatar the app stores (2 MiB); a larger file is not read into a data URL.
inline constexpr size_t kMaxMediaFileBytes = 16 * 1024 * 1024;

// The file a key names, whole. 0 or an errno: ENOENT for an unsafe key, ELOOP for a symbolic link
// on the way, EISDIR for a folder, ENOENT for anything else that is not a regular file, EFBIG past
// kMaxMediaFileBytes.
int read_media_file(const std::filesystem::path& data_folder, std::string_view key, std::string& out);
// The same as a result; both refusals read as a missing file ("No such file or directory (os error 2)").
Result<std::string> read_media_file(const std::filesystem::path& data_folder, std::string_view key);

// Whether anything (a file, a folder, a link) lies at the key's place: 0 when something does,
// ENOENT when nothing does, another errno (ELOOP: a linked folder) when the place cannot be looked at.
int media_entry_state(const std::filesystem::path& data_folder, std::string_view key);

// The size of the regular file a key names: 0 and `size` set, or an errno (EISDIR for a folder,
// ENOENT for anything else that is not a regular file, ELOOP for a symbolic link on the way).
int media_file_size(const std::filesystem::path& data_folder, std::string_view key, uint64_t& size);

struct MediaWrite {
  int err = 0;                                         // 0, or the errno of the step that failed
  bool in_folder = false;                              // the failure came while making or opening a folder
  std::vector<std::filesystem::path> created_folders;  // outermost first
};
// Writes the bytes as the key's file: missing folders are made 0700, the file is written aside as
// 0600, flushed to the disk and renamed into place (a file already there is replaced). A failure
// leaves no temporary file behind; the folders it made are listed for the caller to undo.
MediaWrite write_media_file(const std::filesystem::path& data_folder, std::string_view key, std::string_view bytes);
// Removes the key's file (a link there is removed itself, never followed); silent on any failure.
void remove_media_file(const std::filesystem::path& data_folder, std::string_view key);
// Undoes a write: its file and the folders it made, as far as they are empty.
void undo_media_write(const std::filesystem::path& data_folder, std::string_view key, const MediaWrite& w);

struct StoredAvatar {
  std::filesystem::path full_path;
  std::string storage_key;  // "{user_id}/avatar/contact/{contact_id}/{uuid}.{ext}"
  MediaWrite write;
};
// The user and contact ids each become one folder of the avatar's path (is_single_component).
Status check_avatar_ids(const std::string& user_id, const std::string& contact_id);
// Writes the picture as a new file in the contact's avatar folder (write_media_file).
Result<StoredAvatar> store_avatar_file(const std::filesystem::path& data_folder, const std::string& user_id,
                                       const std::string& contact_id, const std::string& extension,
                                       std::string_view bytes);
// Takes a stored avatar back when what should follow it failed: nothing of it stays on the disk.
void discard_avatar_file(const std::filesystem::path& data_folder, const StoredAvatar& stored);

}  // namespace lumaret
