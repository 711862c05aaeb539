#include "files/md_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/atomic_file.h"
#include "core/error_text.h"
#include "core/fd_io.h"
#include "core/file_path.h"
#include "core/os_error.h"
#include "core/unique_fd.h"
#include "core/utf8.h"
#include "files/encoding.h"

namespace lumaret {

namespace fs = std::filesystem;

namespace {

int64_t mtime_of(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

std::string io_text(const std::error_code& ec) { return os_error_text(ec.value()); }

// The label of undecodable-as-UTF-8 content from the detector's guess.
std::string label_for_guess(std::string guess) {
  for (auto& c : guess)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (guess.find("gb18030") != std::string::npos) return "gb18030";
  if (guess.find("gb") != std::string::npos) return "gbk";
  if (guess.find("utf") != std::string::npos) return "utf-8";
  return "unknown";
}

}  // namespace

void write_json(JsonWriter& w, const MdReadResult& r) {
  w.begin_object()
      .field("content", r.content)
      .field("encoding", r.encoding)
      .field("size_bytes", static_cast<int64_t>(r.size_bytes))
      .field("mtime_unix_ms", r.mtime_unix_ms)
      .field("bom_detected", r.bom_detected)
      .field("had_replacement_chars", r.had_replacement_chars)
      .field("lossless", r.lossless)
      .end_object();
}

void write_json(JsonWriter& w, const MdWriteResult& r) {
  w.begin_object()
      .field("mtime_unix_ms", r.mtime_unix_ms)
      .field("size_bytes", static_cast<int64_t>(r.size_bytes))
      .end_object();
}

int64_t file_mtime_ms(const std::string& path) {
  if (!check_path(path).ok()) return 0;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return mtime_of(st);
}

Status set_file_modified_time(const std::string& path, clock::TimePoint when) {
  LUMARET_TRY(check_path(path));
  // Without blocking: opening a FIFO for writing would wait for a reader.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return make_error(ErrorKind::io, os_error_text(errno));
  int64_t ms = when.time_since_epoch().count();
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  times[1].tv_nsec = static_cast<long>((ms - static_cast<int64_t>(times[1].tv_sec) * 1000) * 1000000);
  if (::futimens(fd.get(), times) != 0) return make_error(ErrorKind::io, os_error_text(errno));
  return ok_status();
}

std::string editor_file_too_large(uint64_t size_bytes) {
  return "文件超过 64 MB，无法在编辑器中打开（" + std::to_string(size_bytes) + " bytes）";
}

namespace {

Result<std::string> read_file_bytes(const std::string& path, const ReadLimit& limit) {
  LUMARET_TRY(check_path(path));
  FileRead f = read_regular_file(path, limit.max_bytes);
  switch (f.outcome) {
    case FileRead::Outcome::ok: return std::move(f.bytes);
    case FileRead::Outcome::missing: return make_error(ErrorKind::not_found, "文件不存在: " + clip_quoted(path));
    case FileRead::Outcome::not_regular:
      // A folder keeps the system's own answer; a FIFO or a device is named for what it is.
      if (f.is_directory) return make_error(ErrorKind::io, "读取失败: " + os_error_text(EISDIR));
      return make_error(ErrorKind::invalid_input, "不是普通文件，无法打开: " + clip_quoted(path));
    case FileRead::Outcome::open_failed: return make_error(ErrorKind::io, "打开失败: " + os_error_text(f.err));
    case FileRead::Outcome::read_failed: return make_error(ErrorKind::io, "读取失败: " + os_error_text(f.err));
    case FileRead::Outcome::too_large: return make_error(ErrorKind::invalid_input, limit.too_large(f.size));
  }
  return make_error(ErrorKind::io, "读取失败");
}

// The label of a detector's guess that names an encoding read besides UTF-8, or "".
std::string legacy_label_for_guess(std::string guess, std::string_view bytes) {
  for (auto& c : guess)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (guess.find("gb") != std::string::npos) return gb_label_for(bytes);
  if (is_legacy_label(guess)) return guess;
  return {};
}

bool writes_back_exactly(const std::string& content, const std::string& label, std::string_view original) {
  Result<std::string> again = encode_for_label(content, label);
  return again.ok() && *again == original;
}

// Bytes that are neither UTF-8 nor marked. The detector's guess is tried first when it names a
// Chinese, Japanese or Korean encoding; then GBK, which the detector often misses in a short text.
// The first that decodes without a replacement is taken. When none does, the guess decides: its
// own decoder, or UTF-8 ("unknown"), both with replacement characters.
void decode_unmarked(std::string_view bytes, MdReadResult& r) {
  const std::string guess = detect_encoding(bytes);
  const std::string guessed = legacy_label_for_guess(guess, bytes);
  const std::string gb = gb_label_for(bytes);
  for (const std::string& label : {guessed, gb}) {
    if (label.empty()) continue;
    DecodedText d = decode_legacy(bytes, label);
    if (d.replaced) continue;
    r.content = std::move(d.text);
    r.encoding = label;
    return;
  }
  if (!guessed.empty()) {
    DecodedText d = decode_legacy(bytes, guessed);
    r.content = std::move(d.text);
    r.encoding = guessed;
  } else {
    r.encoding = label_for_guess(guess);
    r.content = decode_with_label(bytes, r.encoding).text;
  }
  r.had_replacement_chars = true;
}

// The content and label of a file's bytes. A byte-order mark decides first: UTF-8's, and UTF-16's
// in either byte order, which the file keeps when it is saved again.
MdReadResult decode_file_bytes(std::string bytes) {
  MdReadResult r;
  r.size_bytes = bytes.size();
  std::string_view view(bytes);
  if (view.substr(0, 3) == "\xEF\xBB\xBF") {
    r.content = utf8::lossy(view.substr(3), &r.had_replacement_chars);
    r.encoding = "utf-8-bom";
    r.bom_detected = true;
    r.lossless = !r.had_replacement_chars;
  } else if (view.substr(0, 2) == "\xFF\xFE" || view.substr(0, 2) == "\xFE\xFF") {
    DecodedText d = decode_with_label(view, "utf-8");  // the mark selects UTF-16 and is removed
    r.content = std::move(d.text);
    r.had_replacement_chars = d.replaced;
    r.encoding = view[0] == '\xFF' ? "utf-16le" : "utf-16be";
    r.bom_detected = true;
    r.lossless = !r.had_replacement_chars && writes_back_exactly(r.content, r.encoding, view);
  } else if (utf8::valid(view)) {
    r.content = std::move(bytes);
    r.encoding = "utf-8";
    r.lossless = true;
  } else {
    decode_unmarked(view, r);
    r.lossless = !r.had_replacement_chars && writes_back_exactly(r.content, r.encoding, view);
    // GBK and gb18030 write every character alike but the euro sign (80 against A2 E3): a file
    // takes the label that gives its bytes back.
    if (!r.lossless && !r.had_replacement_chars && (r.encoding == "gbk" || r.encoding == "gb18030")) {
      std::string other = r.encoding == "gbk" ? "gb18030" : "gbk";
      if (writes_back_exactly(r.content, other, view)) r.encoding = std::move(other), r.lossless = true;
    }
  }
  return r;
}

}  // namespace

Result<MdReadResult> read_md_file(const std::string& path, const ReadLimit& limit) {
  LUMARET_ASSIGN(std::string bytes, read_file_bytes(path, limit));
  MdReadResult r = decode_file_bytes(std::move(bytes));
  // No text holds a NUL, and the page would get each back as six characters.
  if (r.content.find('\0') != std::string::npos)
    return make_error(ErrorKind::invalid_input, "不是文本文件（含空字节）: " + clip_quoted(path));
  r.mtime_unix_ms = file_mtime_ms(path);
  return r;
}

Result<MdReadResult> read_text_file(const std::string& path, const ReadLimit& limit) {
  LUMARET_ASSIGN(std::string bytes, read_file_bytes(path, limit));
  MdReadResult r = decode_file_bytes(bytes);
  // The detector may miss GBK in a short text; its decoder is the other one the reader has.
  if (r.had_replacement_chars && r.encoding != "gbk" && r.encoding != "gb18030" && !r.bom_detected) {
    DecodedText gb = decode_with_label(bytes, "gb18030");
    if (!gb.replaced) {
      r.content = std::move(gb.text);
      r.encoding = "gb18030";
      r.had_replacement_chars = false;
    }
  }
  if (r.had_replacement_chars || r.content.find('\0') != std::string::npos)
    return make_error(ErrorKind::invalid_input, "不是文本文件（含空字节，或不是任何可读的编码）: " + clip_quoted(path));
  r.mtime_unix_ms = file_mtime_ms(path);
  return r;
}

Result<MdReadResult> md_get_file_info(const std::string& path) {
  LUMARET_TRY(check_path(path));
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return make_error(ErrorKind::not_found, "文件不存在: " + clip_quoted(path));
  if (::stat(path.c_str(), &st) != 0) return make_error(ErrorKind::io, "stat 失败: " + os_error_text(errno));
  MdReadResult r;
  r.encoding = "unknown";
  r.size_bytes = static_cast<uint64_t>(st.st_size);
  r.mtime_unix_ms = file_mtime_ms(path);
  return r;
}

Result<std::string> encode_for_label(const std::string& content, const std::string& label) {
  if (label == "gbk") return encode_gbk(content);
  if (label == "gb18030") return encode_gb18030(content);
  if (is_legacy_label(label)) {
    EncodedText e = encode_legacy(content, label);
    if (!e.missing.empty())
      return make_error(ErrorKind::invalid_input, "「" + e.missing + "」无法用 " + legacy_display_name(label) +
                                                      " 编码保存：请删除这个字符，或把内容另存为 UTF-8 文件");
    return std::move(e.bytes);
  }
  if (label == "utf-8-bom") return "\xEF\xBB\xBF" + content;
  if (label == "utf-16le") return "\xFF\xFE" + encode_utf16(content, false);
  if (label == "utf-16be") return "\xFE\xFF" + encode_utf16(content, true);
  return content;
}

Result<MdWriteResult> write_md_file(const std::string& path, const std::string& content,
                                    const std::optional<std::string>& encoding,
                                    std::optional<int64_t> expected_mtime_unix_ms, CreateFailure create_failure) {
  LUMARET_TRY(check_path(path));
  fs::path p(path);
  std::error_code ec;
  if (p.has_parent_path()) {
    fs::create_directories(p.parent_path(), ec);
    if (ec) return make_error(ErrorKind::io, "创建目录失败: " + io_text(ec));
  }
  // A symbolic link keeps pointing where it did: the file it names is the one replaced.
  fs::path target = p;
  {
    char resolved[PATH_MAX];
    struct stat lst;
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && ::realpath(path.c_str(), resolved))
      target = resolved;
  }
  struct stat st;
  bool exists = ::stat(target.c_str(), &st) == 0;
  // A FIFO, a device or a folder would be replaced by a plain file: never.
  if (exists && !S_ISREG(st.st_mode))
    return make_error(ErrorKind::invalid_input, "写入失败: 不是普通文件: " + clip_quoted(path));
  if (expected_mtime_unix_ms && exists && mtime_of(st) != *expected_mtime_unix_ms)
    return make_error(ErrorKind::conflict, kExternallyModified);

  LUMARET_ASSIGN(std::string bytes, encode_for_label(content, encoding.value_or("utf-8")));

  // The new file keeps the old one's permissions (a new file gets the usual umask-limited mode).
  AtomicWrite w = write_file_atomically(
      target.string(), bytes,
      exists ? AtomicWriteOptions{.exact_mode = st.st_mode & 07777} : AtomicWriteOptions{.create_mode = 0666});
  if (w.failed == AtomicWrite::Step::create && create_failure == CreateFailure::named)
    return make_error(ErrorKind::io, "创建文件失败: " + os_error_text(w.err));
  if (!w.ok()) return make_error(ErrorKind::io, "写入失败: " + os_error_text(w.err));
  MdWriteResult r;
  r.mtime_unix_ms = file_mtime_ms(path);
  r.size_bytes = bytes.size();
  return r;
}

}  // namespace lumaret
