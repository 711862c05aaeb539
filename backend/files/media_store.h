#pragma once
// Where stored media files lie under the data folder, and the file-level steps of an avatar: the
// data URL it arrives as, the file it is written to, the media type it is served with.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// A stored key resolved inside the data folder; nullopt for a key that is absolute, has a root or
// drive, or has a ".." component (such a key is treated as a missing file).
std::optional<std::filesystem::path> resolve_storage_key(const std::filesystem::path& data_folder,
                                                         std::string_view key);

struct StoredAvatar {
  std::filesystem::path full_path;
  std::string storage_key;  // "{user_id}/avatar/contact/{contact_id}/{uuid}.{ext}"
};
// Writes the picture as a new file (temporary file renamed into place) in the contact's avatar folder.
Result<StoredAvatar> store_avatar_file(const std::filesystem::path& data_folder, const std::string& user_id,
                                       const std::string& contact_id, const std::string& extension,
                                       std::string_view bytes);

// Whole file, or the system's error text.
Result<std::string> read_file_bytes(const std::filesystem::path& p);

}  // namespace lumaret
