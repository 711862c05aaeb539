#pragma once
// The text of a PDF page in reading order, from its words and their boxes. Prose keeps the order the
// text extractor found (columns one after the other); a form or a table without rules, whose cells
// the extractor reads column by column or block by block, is written row by row, each label beside
// its value and each cell on its row.
#include <string>
#include <string_view>
#include <vector>

namespace lumaret::convert {

struct PdfWord {
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // points, y growing down the page
  bool space_after = false;               // another word follows on the same line
  int rotation = 0;                       // in quarter turns
};

// Whether a page's text, as the extractor wrote it in its reading order, reads like the cells of a
// form or a table (many short lines, or a line of amounts alone), whose rows it may have taken
// apart: only then are the words and their boxes worth fetching.
bool pdf_text_has_rows(std::string_view reading_order_text);

// `words` in the extractor's reading order. Paragraphs are separated by a blank line, the lines of
// one by a hard break, the cells of one table row by two blanks; a word hyphenated at a line's end
// is joined again. The text is Markdown: escaped, lines numbered one after another a list.
std::string pdf_page_text(const std::vector<PdfWord>& words);

}  // namespace lumaret::convert
