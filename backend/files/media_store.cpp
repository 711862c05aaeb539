/*
 * Reads, writes, sizes and removes media files addressed by slash-separated keys below a data
 * folder, and converts between data URLs, MIME types and extensions. The file operations share one
 * path: the key is validated, split into components, its folder opened step by step without
 * following links, and the last component handled relative to that open descriptor. Low-level
 * results are errno values with 0 for success. A write also records the folders it created, so
 * that an undo can take back just those; storing an avatar builds a fresh key, writes it and
 * undoes a failed attempt itself.
 */
#include "files/media_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/atomic_file.h"
#include "core/base64.h"
#include "core/error_text.h"
#include "core/ids.h"
#include "core/os_error.h"
#include "core/unique_fd.h"
#include "core/utf8.h"

namespace lumaret {

namespace fs = std::filesystem;

// Matching is case-sensitive, so "PNG" falls through to the generic type here; mime_for_extension
// lowers the case first.
std::string mime_for_extension_exact(std::string_view e) {
  if (e == "png") return "image/png";
  if (e == "jpg" || e == "jpeg") return "image/jpeg";
  if (e == "webp") return "image/webp";
  if (e == "gif") return "image/gif";
  return "application/octet-stream";
}

std::string mime_for_extension(std::string_view ext) {
  std::string e(ext);
  for (auto& c : e)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return mime_for_extension_exact(e);
}

// The dot is searched for in the last component only, so "a.b/c" has no extension. A leading dot
// doesn't count either: ".png" gives "", while "x.tar.gz" gives "gz".
std::string extension_of_name(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot + 1));
}

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Surrounding whitespace is trimmed first, and the first comma parts header from payload. The MIME
// type is whatever precedes the first semicolon, unchecked and possibly empty: "data:,hi" yields
// an empty type and the bytes "hi".
Result<DataUrl> parse_data_url(std::string_view text) {
  std::string_view s = utf8::trim(text);
  if (s.substr(0, 5) != "data:") return make_error(ErrorKind::invalid_input, "expected data URL");
  s.remove_prefix(5);
  size_t comma = s.find(',');
  if (comma == std::string_view::npos) return make_error(ErrorKind::invalid_input, "malformed data URL");
  std::string_view header = s.substr(0, comma), payload = s.substr(comma + 1);
  DataUrl out;
  out.mime = std::string(header.substr(0, header.find(';')));
  if (header.find(";base64") != std::string_view::npos) {
    auto bytes = decode_base64(payload);
    if (!bytes.ok()) return bytes.error();
    out.bytes = std::move(bytes).value();
    return out;
  }
  std::string raw;
  for (size_t i = 0; i < payload.size(); ++i) {
    // An escape needs two hex digits after it, otherwise the percent sign is kept as it stands:
    // "%41" becomes 4 * 16 + 1 = 65, "A", while "%4" at the end stays "%4".
    if (payload[i] == '%' && i + 2 < payload.size() && hex(payload[i + 1]) >= 0 && hex(payload[i + 2]) >= 0) {
      raw += static_cast<char>(hex(payload[i + 1]) * 16 + hex(payload[i + 2]));
      i += 2;
    } else {
      raw += payload[i];
    }
  }
  // A payload without base64 is treated as text, so decoded bytes that aren't valid UTF-8 don't
  // survive unchanged. Binary content has to come as base64.
  out.bytes = utf8::lossy(raw);
  return out;
}

std::string make_data_url(std::string_view mime, std::string_view bytes) {
  return "data:" + std::string(mime) + ";base64," + encode_base64(bytes);
}

// Compares the whole MIME string exactly; upper case or a trailing parameter gives "bin", which
// mime_for_extension maps back to the generic type.
std::string avatar_extension(std::string_view mime) {
  if (mime == "image/jpeg" || mime == "image/jpg") return "jpg";
  if (mime == "image/png") return "png";
  if (mime == "image/gif") return "gif";
  if (mime == "image/webp") return "webp";
  return "bin";
}

bool is_single_component(std::string_view s) {
  if (s.empty() || s == "." || s == "..") return false;
  return s.find_first_of("/\\:") == std::string_view::npos && s.find('\0') == std::string_view::npos;
}

// ---------------------------------------------------------------- the media area

namespace {

constexpr size_t kMaxKeyBytes = 1024;

// Empty components are kept, so "u/avatar//x" gives four parts with an empty third;
// is_safe_media_key relies on this to refuse doubled and trailing slashes.
std::vector<std::string> split_key(std::string_view key) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t slash = key.find('/', start);
    parts.emplace_back(key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// The folder that holds the key's file, opened component by component below the data folder with
// O_NOFOLLOW: a symbolic link on the way answers ELOOP (or ENOTDIR), never the place it points at.
// With `created`, missing folders are made 0700 and listed there. 0 or an errno.
int open_key_folder(const fs::path& data_folder, const std::vector<std::string>& parts, UniqueFd& out,
                    std::vector<fs::path>* created) {
  // The data folder itself may be reached through a link; the no-follow rule starts with the first
  // component below it.
  UniqueFd dir(::open(data_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return errno;
  fs::path at = data_folder;
  // Stops before the last part, which names the file and is left to the caller.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    at /= parts[i];
    int next = ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && created) {
      if (::mkdirat(dir.get(), parts[i].c_str(), 0700) == 0) {
        created->push_back(at);
      } else if (errno != EEXIST) {
        // EEXIST means something else made the entry between the two calls. The open below then
        // decides, again refusing a link.
        return errno;
      }
      next = ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) return errno;
    dir = UniqueFd(next);
  }
  out = std::move(dir);
  return 0;
}

}  // namespace

bool is_safe_media_key(std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyBytes || key[0] == '/') return false;
  // The length is given explicitly because the NUL in the set would otherwise end the literal.
  if (key.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
  // Refuses two dots anywhere, even inside a name such as "a..b", not just as a whole component.
  if (key.find("..") != std::string_view::npos) return false;
  auto parts = split_key(key);
  // The shortest valid key has a user, "avatar" and a file, as in "u/avatar/a.png"; the folder
  // "u/avatar" alone is refused.
  if (parts.size() < 3 || parts[1] != "avatar") return false;
  for (const auto& p : parts)
    if (p.empty() || p == ".") return false;
  return true;
}

// Returns 0 or an errno, and `out` is changed only on success. ELOOP and ENOTDIR are passed on,
// which lets serve_files_request answer 403 for a link instead of 404.
int read_media_file(const fs::path& data_folder, std::string_view key, std::string& out) {
  if (!is_safe_media_key(key)) return ENOENT;
  auto parts = split_key(key);
  UniqueFd dir;
  if (int err = open_key_folder(data_folder, parts, dir, nullptr)) return err;
  // Without blocking: a pipe put in the file's place must not hold the caller.
  UniqueFd file(::openat(dir.get(), parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return errno;
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return ENOENT;
  if (static_cast<uint64_t>(st.st_size) > kMaxMediaFileBytes) return EFBIG;
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(file.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    // Checked again while reading, since the file can grow after its size was taken.
    if (bytes.size() > kMaxMediaFileBytes) return EFBIG;
  }
  out = std::move(bytes);
  return 0;
}

Result<std::string> read_media_file(const fs::path& data_folder, std::string_view key) {
  std::string out;
  int err = read_media_file(data_folder, key, out);
  // Here a link on the way is reported like a missing file.
  if (err == ELOOP || err == ENOTDIR) err = ENOENT;
  if (err) return make_error(err == ENOENT ? ErrorKind::not_found : ErrorKind::io, os_error_text(err));
  return out;
}

// 0 means that something exists at the key, whatever its kind, a dangling link included. ENOENT
// covers a missing folder as well as a missing file; copy_media_keep_existing writes only on that
// answer.
int media_entry_state(const fs::path& data_folder, std::string_view key) {
  if (!is_safe_media_key(key)) return EINVAL;
  auto parts = split_key(key);
  UniqueFd dir;
  if (int err = open_key_folder(data_folder, parts, dir, nullptr)) return err;
  struct stat st;
  return ::fstatat(dir.get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int media_file_size(const fs::path& data_folder, std::string_view key, uint64_t& size) {
  if (!is_safe_media_key(key)) return ENOENT;
  auto parts = split_key(key);
  UniqueFd dir;
  if (int err = open_key_folder(data_folder, parts, dir, nullptr)) return err;
  struct stat st;
  // The entry is examined without being opened, and a link is reported as ELOOP rather than
  // measured. `size` is set only when 0 is returned.
  if (::fstatat(dir.get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (S_ISLNK(st.st_mode)) return ELOOP;
  if (!S_ISREG(st.st_mode)) return ENOENT;
  size = static_cast<uint64_t>(st.st_size);
  return 0;
}

MediaWrite write_media_file(const fs::path& data_folder, std::string_view key, std::string_view bytes) {
  MediaWrite w;
  if (!is_safe_media_key(key)) {
    w.err = EINVAL;
    return w;
  }
  auto parts = split_key(key);
  UniqueFd dir;
  // Folders made before a failure stay listed in `created_folders`, so the caller should pass the
  // result to undo_media_write even then. `in_folder` marks that the failure came before the file
  // was attempted.
  if ((w.err = open_key_folder(data_folder, parts, dir, &w.created_folders))) {
    w.in_folder = true;
    return w;
  }
  // The file is written in the folder just opened, never by its path again.
  const AtomicWrite written =
      write_file_atomically_at(dir.get(), parts.back(), bytes, AtomicWriteOptions{.must_reach_disk = true});
  w.err = written.err;
  return w;
}

void remove_media_file(const fs::path& data_folder, std::string_view key) {
  if (!is_safe_media_key(key)) return;
  auto parts = split_key(key);
  UniqueFd dir;
  if (open_key_folder(data_folder, parts, dir, nullptr) != 0) return;
  ::unlinkat(dir.get(), parts.back().c_str(), 0);
}

void undo_media_write(const fs::path& data_folder, std::string_view key, const MediaWrite& w) {
  // After a failed write the entry at the key is left alone, as it may be an earlier file.
  if (!w.err) remove_media_file(data_folder, key);
  // Deepest first, because rmdir removes only empty folders: "u/avatar" has to go before "u". A
  // folder that has since received other files stays.
  for (auto it = w.created_folders.rbegin(); it != w.created_folders.rend(); ++it) ::rmdir(it->c_str());
}

Status check_avatar_ids(const std::string& user_id, const std::string& contact_id) {
  if (!is_single_component(user_id))
    return make_error(ErrorKind::invalid_input, "invalid user id for a storage path: " + clip_quoted(user_id));
  if (!is_single_component(contact_id))
    return make_error(ErrorKind::invalid_input, "invalid contact id for a storage path: " + clip_quoted(contact_id));
  return ok_status();
}

Result<StoredAvatar> store_avatar_file(const fs::path& data_folder, const std::string& user_id,
                                       const std::string& contact_id, const std::string& extension,
                                       std::string_view bytes) {
  LUMARET_TRY(check_avatar_ids(user_id, contact_id));
  StoredAvatar out;
  out.storage_key = user_id + "/avatar/contact/" + contact_id + "/" + new_uuid() + "." + extension;
  // Catches what the checks on the single ids let through: an id containing "..", or ids that
  // together make the key longer than kMaxKeyBytes.
  if (!is_safe_media_key(out.storage_key))
    return make_error(ErrorKind::invalid_input, "invalid id for a storage path: " + clip_quoted(out.storage_key));
  out.full_path = data_folder / out.storage_key;
  out.write = write_media_file(data_folder, out.storage_key, bytes);
  if (out.write.err) {
    undo_media_write(data_folder, out.storage_key, out.write);
    return make_error(ErrorKind::io, os_error_text(out.write.err));
  }
  return out;
}

// For a caller that stored an avatar successfully but can't keep it: removes the file, then those
// folders created for it that are empty.
void discard_avatar_file(const fs::path& data_folder, const StoredAvatar& stored) {
  undo_media_write(data_folder, stored.storage_key, stored.write);
}

}  // namespace lumaret
