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

// Escapes the characters that would start emphasis, code, links or strikethrough ("~~").
std::string escape_md(std::string_view text);
// Escapes what would start a block at the start of each line of a paragraph's text (already escaped
// by escape_md): a heading's "#", a quote's ">", a list marker ("-", "+", "3.", "3)"), a rule or
// underline of "-" or "=". With `keep_lists`, lines numbered one after another
// ("1. a", "2. b") stay a list; a lone "N." or a number that starts a sentence never becomes one.
std::string escape_line_starts(std::string_view text, bool keep_lists = false);

// A stretch of inline text (escaped Markdown) and its formatting. An atomic span (a link, a code
// span, an equation) is written whole: emphasis never starts or ends inside it.
enum InlineFormat : unsigned { kBold = 1, kItalic = 2, kStruck = 4 };
struct InlineSpan {
  std::string text;
  unsigned format = 0;
  bool atomic = false;
};
// The spans with their emphasis as a CommonMark reader takes it: adjacent spans of one formatting
// share one pair of markers, formats nest, and no marker stands where it would show as text (next
// to white space or punctuation on the wrong side); such edge characters are written unformatted.
std::string emphasis_markdown(const std::vector<InlineSpan>& spans);
// Collapses runs of white space to one blank (HTML's rule for inline text).
std::string collapse_ws(std::string_view text);
// Trims ASCII white space from both ends.
std::string trim(std::string_view text);
// What stands between the lines of a table cell: a pipe table's row is one line, and raw HTML
// ("<br>") shows as text in the app's preview.
inline constexpr std::string_view kCellLineBreak = " · ";
// One Markdown table; the first row is the header. "|" is escaped; a cell's line breaks (a hard
// break's trailing blanks included) become kCellLineBreak, empty lines dropped.
std::string md_table(const std::vector<std::vector<std::string>>& rows);
// Joins blocks with one blank line, dropping empty ones. A list that follows another list of the
// same marker is a list of its own: its markers switch ("-" and "*", "." and ")"), as CommonMark
// starts a new list at a new marker, where a blank line alone would join the two.
std::string join_blocks(const std::vector<std::string>& blocks);

}  // namespace lumaret::convert
