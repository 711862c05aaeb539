#pragma once
// Small Markdown writing helpers shared by the format converters.
#include <string>
#include <string_view>
#include <vector>

namespace lumaret::convert {

// Thrown inside a converter to end the conversion with an error text; caught by convert_document.
struct ConvertFailure {
  std::string text;
};

// Escapes the characters that would start emphasis, code or links.
std::string escape_md(std::string_view text);
// Collapses runs of white space to one blank (HTML's rule for inline text).
std::string collapse_ws(std::string_view text);
// Trims ASCII white space from both ends.
std::string trim(std::string_view text);
// Wraps text in a marker ("**", "*", "`"), keeping surrounding blanks outside the marker.
std::string wrap_inline(std::string_view text, std::string_view marker);
// One Markdown table; the first row is the header. Cells must not hold line breaks; "|" is escaped.
std::string md_table(const std::vector<std::vector<std::string>>& rows);
// Joins blocks with one blank line, dropping empty ones.
std::string join_blocks(const std::vector<std::string>& blocks);

}  // namespace lumaret::convert
