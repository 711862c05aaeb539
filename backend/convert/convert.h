#pragma once
// Document conversion: the result record, the child's side (one process per conversion, started
// with "--md-convert-sidecar" PATH) and the table of formats the editor offers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_writer.h"
#include "core/result.h"

namespace lumaret {

// Most Markdown one conversion may give: past it the child refuses the document, and the app never
// holds more of a child's answer than its JSON form of that much text can take.
inline constexpr size_t kMaxMarkdownBytes = size_t(64) << 20;
inline constexpr size_t kMaxAnswerBytes = 2 * kMaxMarkdownBytes + (size_t(64) << 10);
// The child's own error text for a result past kMaxMarkdownBytes.
inline constexpr std::string_view kResultTooLarge = "转换结果超过 64 MB，文档过大";

enum class SourceFormat { md, txt, docx, pdf, html, xlsx, pptx, other };

std::string_view source_format_name(SourceFormat f);
// The format for an extension (ASCII letters lower-cased first); `other` for anything unknown.
SourceFormat source_format_from_extension(std::string_view ext);

struct ConvertResult {
  std::string markdown;
  SourceFormat source_format = SourceFormat::other;
  // A SHA-256 in hex, whatever the name says: "source_sha1" is the key of the answer the child
  // writes and the conversion command hands to the page, so the member keeps it.
  std::string source_sha1;
  int64_t source_mtime_unix_ms = 0;
  bool fallback_used = false;
  std::optional<std::string> fallback_reason;
};

// One compact JSON object without raw line breaks.
std::string encode_convert_result(const ConvertResult& r);
// Reads the child's answer: an object (first five keys required) or an array of the six values.
Result<ConvertResult> parse_convert_result(std::string_view json);

struct ConvertFormatInfo {
  std::string extension;
  std::string label;
  bool via_converter = false;
};
std::vector<ConvertFormatInfo> supported_formats();
void write_convert_format_info_json(JsonWriter& w, const ConvertFormatInfo& f);
std::string encode_convert_format_list_response(const std::vector<ConvertFormatInfo>& list);

// The conversion itself, in the child.
Result<ConvertResult> convert_file_to_markdown(const std::string& path);
// The child's whole life: converts, prints, answers the exit status (0, 1 or 2).
int run_convert_sidecar(const std::string& path);

}  // namespace lumaret
