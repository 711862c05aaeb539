#include "convert/convert.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "convert/document.h"
#include "core/fd_io.h"
#include "core/json_reader.h"
#include "core/os_error.h"
#include "core/sha256.h"
#include "core/utf8.h"
#include "files/encoding.h"
#include "files/md_file.h"
#include "framework/hooks.h"

namespace lumaret {

namespace {

constexpr std::string_view kFormatNames[] = {"md", "txt", "docx", "pdf", "html", "xlsx", "pptx", "other"};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The part of the file name after its last dot; none for a name whose only dot leads it.
std::string extension_of(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  if (name == "." || name == "..") return {};
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  return utf8::valid(ext) ? ext : std::string();
}

// The child's own look at the file: the app refuses what is not a regular file before starting
// it, and the file may have been swapped since. Past 1 GiB the child could not hold it anyway.
Result<std::string> read_whole(const std::string& path) {
  constexpr uint64_t kMaxDocumentBytes = uint64_t{1} << 30;
  FileRead f = read_regular_file(path, kMaxDocumentBytes);
  switch (f.outcome) {
    case FileRead::Outcome::ok: return std::move(f.bytes);
    case FileRead::Outcome::not_regular:
      return make_error(ErrorKind::invalid_input, f.is_directory ? os_error_text(EISDIR) : "不是普通文件");
    case FileRead::Outcome::too_large:
      return make_error(ErrorKind::invalid_input, "文件过大（" + std::to_string(f.size) + " bytes）");
    default: return make_error(ErrorKind::io, os_error_text(f.err));
  }
}

// A text file as UTF-8. One that begins with UTF-16's byte-order mark (either order) is decoded
// from UTF-16, the mark dropped; any other is read as UTF-8, with U+FFFD for what is not.
bool is_utf16(std::string_view bytes) { return bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF"; }

std::string text_of(std::string_view bytes) {
  if (is_utf16(bytes)) return decode_with_label(bytes, "utf-8").text;
  return utf8::lossy(bytes);
}

Result<SourceFormat> read_format(const nlohmann::json& j) {
  if (!j.is_string()) return make_error(ErrorKind::invalid_input, invalid_type_text(j, "variant identifier"));
  const std::string& s = j.get_ref<const std::string&>();
  for (size_t i = 0; i < std::size(kFormatNames); ++i)
    if (s == kFormatNames[i]) return static_cast<SourceFormat>(i);
  return make_error(
      ErrorKind::invalid_input,
      "unknown variant `" + s + "`, expected one of `md`, `txt`, `docx`, `pdf`, `html`, `xlsx`, `pptx`, `other`");
}

// The Markdown is moved out of the parsed answer: it may be tens of megabytes.
Result<ConvertResult> read_fields(nlohmann::json* v[6]) {
  ConvertResult r;
  if (!v[0]->is_string()) return make_error(ErrorKind::invalid_input, invalid_type_text(*v[0], "a string"));
  r.markdown = std::move(v[0]->get_ref<std::string&>());
  auto f = read_format(*v[1]);
  if (!f.ok()) return f.error();
  r.source_format = *f;
  if (!v[2]->is_string()) return make_error(ErrorKind::invalid_input, invalid_type_text(*v[2], "a string"));
  r.source_sha1 = v[2]->get<std::string>();
  if (!v[3]->is_number_integer()) return make_error(ErrorKind::invalid_input, invalid_type_text(*v[3], "i64"));
  if (v[3]->is_number_unsigned() && v[3]->get<uint64_t>() > uint64_t(INT64_MAX))
    return make_error(ErrorKind::invalid_input, invalid_value_text(describe_value(*v[3]), "i64"));
  r.source_mtime_unix_ms = v[3]->get<int64_t>();
  if (!v[4]->is_boolean()) return make_error(ErrorKind::invalid_input, invalid_type_text(*v[4], "a boolean"));
  r.fallback_used = v[4]->get<bool>();
  if (v[5] && !v[5]->is_null()) {
    if (!v[5]->is_string()) return make_error(ErrorKind::invalid_input, invalid_type_text(*v[5], "a string"));
    r.fallback_reason = v[5]->get<std::string>();
  }
  return r;
}

// The app holds a result whole (and the editor shows it): a small document that expands to hundreds
// of megabytes of text is refused here rather than handed on.
Result<ConvertResult> bounded(ConvertResult r) {
  if (r.markdown.size() > kMaxMarkdownBytes) return make_error(ErrorKind::invalid_input, std::string(kResultTooLarge));
  return r;
}

}  // namespace

std::string_view source_format_name(SourceFormat f) { return kFormatNames[static_cast<size_t>(f)]; }

SourceFormat source_format_from_extension(std::string_view ext) {
  std::string e = ascii_lower(ext);
  if (e == "md" || e == "markdown") return SourceFormat::md;
  if (e == "txt") return SourceFormat::txt;
  if (e == "docx") return SourceFormat::docx;
  if (e == "pdf") return SourceFormat::pdf;
  if (e == "html" || e == "htm") return SourceFormat::html;
  if (e == "xlsx") return SourceFormat::xlsx;
  if (e == "pptx") return SourceFormat::pptx;
  return SourceFormat::other;
}

std::string encode_convert_result(const ConvertResult& r) {
  JsonWriter w;
  w.begin_object()
      .field("markdown", r.markdown)
      .field("source_format", source_format_name(r.source_format))
      .field("source_sha1", r.source_sha1)
      .field("source_mtime_unix_ms", r.source_mtime_unix_ms)
      .field("fallback_used", r.fallback_used)
      .field("fallback_reason", r.fallback_reason)
      .end_object();
  return w.take();
}

Result<ConvertResult> parse_convert_result(std::string_view json) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(json);
  } catch (const nlohmann::json::parse_error& e) {
    return make_error(ErrorKind::invalid_input, e.what());
  }
  static const char* const kKeys[] = {"markdown",      "source_format",  "source_sha1", "source_mtime_unix_ms",
                                      "fallback_used", "fallback_reason"};
  nlohmann::json* v[6] = {};
  if (j.is_object()) {
    for (int i = 0; i < 6; ++i) {
      auto it = j.find(kKeys[i]);
      if (it != j.end()) v[i] = &*it;
      else if (i < 5) return make_error(ErrorKind::invalid_input, std::string("missing field `") + kKeys[i] + "`");
    }
    return read_fields(v);
  }
  if (j.is_array()) {
    if (j.size() < 6 || j.size() > 6)
      return make_error(ErrorKind::invalid_input, "invalid length " + std::to_string(j.size()) +
                                                      ", expected struct ConvertResult with 6 elements");
    for (int i = 0; i < 6; ++i) v[i] = &j[static_cast<size_t>(i)];
    return read_fields(v);
  }
  return make_error(ErrorKind::invalid_input, invalid_type_text(j, "struct ConvertResult"));
}

std::vector<ConvertFormatInfo> supported_formats() {
  return {{"md", "Markdown", false}, {"txt", "纯文本", false}, {"docx", "Word 文档", true}, {"pdf", "PDF", true},
          {"html", "HTML", true},    {"xlsx", "Excel", true},  {"pptx", "PowerPoint", true}};
}

void write_convert_format_info_json(JsonWriter& w, const ConvertFormatInfo& f) {
  w.begin_object()
      .field("extension", f.extension)
      .field("label", f.label)
      .field("via_converter", f.via_converter)
      .end_object();
}

std::string encode_convert_format_list_response(const std::vector<ConvertFormatInfo>& list) {
  JsonWriter w;
  w.begin_array();
  for (const auto& f : list) write_convert_format_info_json(w, f);
  w.end_array();
  return w.take();
}

Result<ConvertResult> convert_file_to_markdown(const std::string& path) {
  auto bytes = read_whole(path);
  if (!bytes.ok()) return prefixed("读取失败: ", bytes.error());
  ConvertResult r;
  r.source_sha1 = sha256_hex(*bytes);
  r.source_mtime_unix_ms = file_mtime_ms(path);
  std::string ext = ascii_lower(extension_of(path));
  r.source_format = source_format_from_extension(ext);
  switch (r.source_format) {
    case SourceFormat::md:
    case SourceFormat::txt: r.markdown = text_of(*bytes); return bounded(std::move(r));
    case SourceFormat::other: {
      std::string list;
      for (const auto& f : supported_formats()) list += (list.empty() ? "" : ", ") + f.extension;
      return make_error(ErrorKind::invalid_input, "不支持的格式: ." + ext + " (支持: " + list + ")");
    }
    default: break;
  }
  std::string hint = "." + ext;
  // A page in UTF-16 reaches the HTML reader as UTF-8, which it takes without guessing.
  if (r.source_format == SourceFormat::html && is_utf16(*bytes)) *bytes = text_of(*bytes);
  convert::DocumentAnswer a = convert::convert_document(*bytes, hint);
  bool html = r.source_format == SourceFormat::html;
  if (a.kind == convert::DocumentAnswer::Kind::converted) {
    r.markdown = std::move(a.markdown);
    return bounded(std::move(r));
  }
  if (html && a.kind != convert::DocumentAnswer::Kind::refused) {
    r.markdown = text_of(*bytes);
    r.fallback_used = true;
    r.fallback_reason = a.kind == convert::DocumentAnswer::Kind::not_recognised ? "no converter matched" : a.error;
    return bounded(std::move(r));
  }
  if (a.kind == convert::DocumentAnswer::Kind::not_recognised)
    return make_error(ErrorKind::invalid_input,
                      "无法解析 " + hint + " 文件：转换器未能识别该文档（可能已损坏、加密，或是不支持的新版格式）");
  return make_error(ErrorKind::invalid_input, "无法解析 " + hint + " 文件: " + a.error);
}

namespace {

// Writes one line to standard error and ends the child with `code`: nothing runs after the answer.
[[noreturn]] void fail_with(std::string line, int code) {
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace

int run_convert_sidecar(const std::string& path) {
  // A hostile document must not take the machine with it: about 1 GiB of address space and the
  // parent's time limit of CPU time. Past them the child dies and the parent reports an abnormal end.
#ifndef __SANITIZE_ADDRESS__
  // (AddressSanitizer reserves terabytes of address space for its shadow memory: a sanitizer build's
  // child runs without this bound.)
  struct rlimit mem = {rlim_t(1) << 30, rlim_t(1) << 30};
  ::setrlimit(RLIMIT_AS, &mem);
#endif
  struct rlimit cpu = {125, 130};
  ::setrlimit(RLIMIT_CPU, &cpu);

  Result<ConvertResult> r = [&]() -> Result<ConvertResult> {
    try {
      return convert_file_to_markdown(path);
    } catch (const std::bad_alloc&) {
      return make_error(ErrorKind::failed, "无法解析文件: 内存不足，文档过大");
    }
  }();
  if (!r.ok()) fail_with(r.error_text(), 1);
  std::string json;
  try {
    json = encode_convert_result(*r);
  } catch (const std::exception& e) {
    fail_with(std::string("conversion-result-serialize-failed: ") + e.what(), 2);
  }
  json += "\n";
  // Escapes can make the answer outgrow what the app reads, even when the text itself is allowed.
  if (json.size() > kMaxAnswerBytes) fail_with(std::string(kResultTooLarge), 1);
  std::fwrite(json.data(), 1, json.size(), stdout);
  std::fflush(stdout);
  std::_Exit(0);
}

namespace {
const ConversionChildRegistrar g_child(&run_convert_sidecar);
}

}  // namespace lumaret
