#include "files/media_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/base64.h"
#include "core/ids.h"
#include "core/os_error.h"
#include "core/read_fd.h"
#include "files/encoding.h"

namespace lumaret {

namespace fs = std::filesystem;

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

std::string extension_of_name(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot + 1));
}

namespace {

bool is_unicode_space_at(std::string_view s, size_t i, size_t& len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return len = 1, true;
  static const char* const kSpaces[] = {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
                                        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
                                        "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
                                        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (const char* sp : kSpaces) {
    std::string_view v(sp);
    if (s.substr(i, v.size()) == v) return len = v.size(), true;
  }
  return false;
}

std::string_view trim_unicode(std::string_view s) {
  size_t len = 0;
  while (!s.empty() && is_unicode_space_at(s, 0, len)) s.remove_prefix(len);
  while (!s.empty()) {
    size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (!is_unicode_space_at(s, start, len) || start + len != s.size()) break;
    s.remove_suffix(len);
  }
  return s;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<DataUrl> parse_data_url(std::string_view text) {
  std::string_view s = trim_unicode(text);
  if (s.substr(0, 5) != "data:") return make_error("expected data URL");
  s.remove_prefix(5);
  size_t comma = s.find(',');
  if (comma == std::string_view::npos) return make_error("malformed data URL");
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
    if (payload[i] == '%' && i + 2 < payload.size() && hex(payload[i + 1]) >= 0 &&
        hex(payload[i + 2]) >= 0) {
      raw += static_cast<char>(hex(payload[i + 1]) * 16 + hex(payload[i + 2]));
      i += 2;
    } else {
      raw += payload[i];
    }
  }
  out.bytes = utf8_lossy(raw);
  return out;
}

std::string make_data_url(std::string_view mime, std::string_view bytes) {
  return "data:" + std::string(mime) + ";base64," + encode_base64(bytes);
}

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

std::optional<fs::path> resolve_storage_key(const fs::path& data_folder, std::string_view key) {
  if (key.empty() || key[0] == '/' || key[0] == '\\') return std::nullopt;
  if (key.size() >= 2 && key[1] == ':') return std::nullopt;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find_first_of("/\\", start);
    std::string_view part = key.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return std::nullopt;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return data_folder / fs::path(std::string(key));
}

Result<std::string> read_file_bytes(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_error(os_error_text(errno));
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return make_error(os_error_text(EISDIR));
  }
  std::string out;
  int err = read_to_end(fd, out);
  ::close(fd);
  if (err != 0) return make_error(os_error_text(err));
  return out;
}

Result<StoredAvatar> store_avatar_file(const fs::path& data_folder, const std::string& user_id,
                                       const std::string& contact_id, const std::string& extension,
                                       std::string_view bytes) {
  if (!is_single_component(user_id)) return make_error("invalid user id for a storage path: " + user_id);
  if (!is_single_component(contact_id)) return make_error("invalid contact id for a storage path: " + contact_id);
  fs::path dir = data_folder / user_id / "avatar" / "contact" / contact_id;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return make_error(os_error_text(ec.value()));
  std::string file = new_uuid() + "." + extension;
  fs::path full = dir / file;
  fs::path tmp = dir / ("." + file + ".tmp");
  // Written beside its final name and renamed, so a reader never sees half a picture.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return make_error(os_error_text(errno));
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return make_error(os_error_text(err));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  if (::rename(tmp.c_str(), full.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return make_error(os_error_text(err));
  }
  return StoredAvatar{full, user_id + "/avatar/contact/" + contact_id + "/" + file};
}

}  // namespace lumaret
