#include "convert/pdf_layout.h"

#include <algorithm>
#include <numeric>

#include "convert/markdown.h"
#include "core/utf8.h"

namespace lumaret::convert {

namespace {

// One line of the extractor: its words joined, and their box.
struct Line {
  std::string text;
  double x0, y0, x1, y1;
  int words = 1;
  bool upright = true;
  double h() const { return y1 - y0; }
  double cy() const { return (y0 + y1) / 2; }
};

// Lines stacked into a paragraph, a column of cells, or one cell.
struct Block {
  std::vector<size_t> lines;
  bool prose = false;
  bool upright = true;
  Line box{};         // around all its lines
  double line_h = 0;  // of its tallest line
  size_t group = 0;   // union-find parent: blocks whose lines sit side by side in rows
};

double v_overlap(const Line& a, const Line& b) { return std::min(a.y1, b.y1) - std::max(a.y0, b.y0); }
double h_overlap(const Line& a, const Line& b) { return std::min(a.x1, b.x1) - std::max(a.x0, b.x0); }
bool same_row(const Line& a, const Line& b) { return v_overlap(a, b) >= 0.6 * std::min(a.h(), b.h()); }

std::vector<Line> lines_of(const std::vector<PdfWord>& words) {
  std::vector<Line> out;
  const PdfWord* prev = nullptr;
  for (const auto& w : words) {
    if (w.text.empty()) continue;
    bool upright = w.rotation == 0;
    bool same = false;
    if (prev && out.back().upright == upright) {
      // The extractor marks a space after every word its line goes on with; words that touch
      // (a change of font inside a word) follow without one.
      double h = std::min(prev->y1 - prev->y0, w.y1 - w.y0);
      double overlap = std::min(prev->y1, w.y1) - std::max(prev->y0, w.y0);
      same = prev->space_after ||
             (upright && overlap >= 0.5 * h && w.x0 >= prev->x1 - 0.5 * h && w.x0 - prev->x1 < 0.3 * h);
    }
    if (same) {
      Line& l = out.back();
      if (prev->space_after) {
        l.text += ' ';
        ++l.words;
      }
      l.text += w.text;
      l.x0 = std::min(l.x0, w.x0), l.y0 = std::min(l.y0, w.y0);
      l.x1 = std::max(l.x1, w.x1), l.y1 = std::max(l.y1, w.y1);
    } else {
      out.push_back({w.text, w.x0, w.y0, w.x1, w.y1, 1, upright});
    }
    prev = &w;
  }
  return out;
}

// Whether `next` goes on the paragraph (or column of cells) that `prev` ends: just below it, under
// it, in a like size of type.
bool continues(const Line& prev, const Line& next) {
  if (prev.upright != next.upright) return false;
  if (!next.upright) return true;  // turned text keeps the extractor's order
  double h = std::max(prev.h(), next.h());
  return next.cy() > prev.cy() + 0.5 * std::min(prev.h(), next.h()) && h_overlap(prev, next) > 0 &&
         next.y0 - prev.y1 < 0.8 * h && h < 1.25 * std::min(prev.h(), next.h());
}

size_t find(std::vector<Block>& blocks, size_t b) {
  while (blocks[b].group != b) b = blocks[b].group = blocks[blocks[b].group].group;
  return b;
}

bool letter_before_hyphen(const std::string& s) {
  if (s.size() < 2) return false;
  unsigned char c = static_cast<unsigned char>(s[s.size() - 2]);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

// The lines of a block, a word broken by a hyphen at a line's end joined again.
std::string block_text(const std::vector<Line>& lines, const Block& b) {
  std::string out;
  for (size_t i = 0; i < b.lines.size(); ++i) {
    const std::string& t = lines[b.lines[i]].text;
    if (i > 0) {
      unsigned char first = static_cast<unsigned char>(t[0]);
      bool lower = (first >= 'a' && first <= 'z') || first >= 0xC0;
      if (out.back() == '-' && letter_before_hyphen(out) && lower) out.pop_back();
      else out += "  \n";
    }
    out += t;
  }
  return out;
}

// The lines of blocks laid out side by side, written row by row, the cells of a row left to right.
std::string rows_text(const std::vector<Line>& lines, const std::vector<size_t>& members) {
  std::vector<size_t> order = members;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return lines[a].cy() < lines[b].cy(); });
  std::vector<std::vector<size_t>> rows;
  Line band{};
  for (size_t i : order) {
    if (!rows.empty() && v_overlap(band, lines[i]) >= 0.5 * std::min(band.h(), lines[i].h())) {
      rows.back().push_back(i);
      band.y0 = std::min(band.y0, lines[i].y0), band.y1 = std::max(band.y1, lines[i].y1);
    } else {
      rows.push_back({i});
      band = lines[i];
    }
  }
  std::string out;
  for (auto& row : rows) {
    std::sort(row.begin(), row.end(), [&](size_t a, size_t b) { return lines[a].x0 < lines[b].x0; });
    if (!out.empty()) out += "  \n";
    for (size_t k = 0; k < row.size(); ++k) out += (k ? "  " : "") + lines[row[k]].text;
  }
  return out;
}

}  // namespace

bool pdf_text_has_rows(std::string_view text) {
  size_t lines = 0, short_lines = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    size_t tokens = 0, chars = 0, amounts = 0;
    bool in_token = false, digit = false, amount = true;
    for (size_t i = 0; i <= line.size(); ++i) {
      char c = i < line.size() ? line[i] : ' ';
      bool space = c == ' ' || c == '\t' || c == '\f' || c == '\r';
      if (space && in_token && digit && amount) ++amounts;
      if (!space && !in_token) {
        ++tokens;
        digit = false;
        amount = true;
      }
      in_token = !space;
      if (space) continue;
      if (!utf8::is_continuation(static_cast<unsigned char>(c))) ++chars;
      digit = digit || (c >= '0' && c <= '9');
      amount = amount && ((c >= '0' && c <= '9') || std::string_view(".,+-%$()/:'").find(c) != std::string_view::npos);
    }
    if (tokens == 0) continue;
    // "180 -24": a row's amounts the extractor read apart from the rest of their row.
    if (tokens >= 2 && amounts == tokens) return true;
    ++lines;
    // "Guest name:", "2024-05-01", "Deluxe double", "入住日期：" are short; a line of prose is not.
    if (tokens <= 3 && chars <= 16) ++short_lines;
  }
  return short_lines >= 4 && short_lines * 10 >= lines * 3;
}

std::string pdf_page_text(const std::vector<PdfWord>& words) {
  std::vector<Line> lines = lines_of(words);
  if (lines.empty()) return {};

  std::vector<Block> blocks;
  std::vector<size_t> block_of(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 0 || !continues(lines[i - 1], lines[i])) {
      blocks.push_back({});
      blocks.back().group = blocks.size() - 1;
      blocks.back().upright = lines[i].upright;
      blocks.back().box = lines[i];
    }
    Line& box = blocks.back().box;
    box.x0 = std::min(box.x0, lines[i].x0), box.y0 = std::min(box.y0, lines[i].y0);
    box.x1 = std::max(box.x1, lines[i].x1), box.y1 = std::max(box.y1, lines[i].y1);
    blocks.back().line_h = std::max(blocks.back().line_h, lines[i].h());
    blocks.back().lines.push_back(i);
    block_of[i] = blocks.size() - 1;
  }
  // Prose runs over several lines of several words (or, in scripts without spaces, lines ten times
  // as wide as they are high), and its lines fill the column but for a paragraph's last; labels,
  // values and cells are short, or of ragged lengths.
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  for (auto& b : blocks) {
    if (b.lines.size() < 2) continue;
    std::vector<double> words, ems;
    size_t full = 0;
    for (size_t k = 0; k < b.lines.size(); ++k) {
      const Line& l = lines[b.lines[k]];
      words.push_back(l.words);
      ems.push_back((l.x1 - l.x0) / std::max(l.h(), 1.0));
      if (k + 1 < b.lines.size() && l.x1 - l.x0 >= 0.75 * (b.box.x1 - b.box.x0)) ++full;
    }
    b.prose = full >= 0.7 * static_cast<double>(b.lines.size() - 1) && (median(words) >= 4 || median(ems) >= 10);
  }

  // Lines that share a row bind their blocks into one table or form, but for columns of prose side
  // by side: each is read whole, one after the other. A paragraph beside short cells is a table's
  // column of descriptions, and keeps each line on its row. A page with columns of prose binds only
  // tables of four cells or more: a heading of one column beside one of the next is no row of a table.
  std::vector<size_t> prose;
  for (size_t b = 0; b < blocks.size(); ++b)
    if (blocks[b].prose) prose.push_back(b);
  bool prose_columns = false;
  std::vector<bool> column(blocks.size(), false);
  for (size_t a = 0; a < prose.size(); ++a)
    for (size_t b = a + 1; b < prose.size(); ++b) {
      const Line &x = blocks[prose[a]].box, &y = blocks[prose[b]].box;
      if (v_overlap(x, y) > 0 && h_overlap(x, y) <= 0) prose_columns = column[prose[a]] = column[prose[b]] = true;
    }
  std::vector<size_t> by_top(lines.size());
  std::iota(by_top.begin(), by_top.end(), 0);
  std::sort(by_top.begin(), by_top.end(), [&](size_t a, size_t b) { return lines[a].y0 < lines[b].y0; });
  std::vector<std::pair<size_t, size_t>> pairs;
  std::vector<bool> paired(lines.size(), false);
  for (size_t a = 0; a < by_top.size(); ++a) {
    const Line& la = lines[by_top[a]];
    for (size_t b = a + 1; b < by_top.size() && lines[by_top[b]].y0 < la.y1; ++b) {
      const Line& lb = lines[by_top[b]];
      size_t ba = block_of[by_top[a]], bb = block_of[by_top[b]];
      if (ba == bb || !la.upright || !lb.upright || h_overlap(la, lb) > 0 || !same_row(la, lb)) continue;
      if (!column[ba] && !column[bb] && !(blocks[ba].prose && blocks[bb].prose)) {
        pairs.emplace_back(ba, bb);
        paired[by_top[a]] = paired[by_top[b]] = true;
      }
    }
  }
  for (auto [a, b] : pairs) blocks[find(blocks, a)].group = find(blocks, b);
  std::vector<size_t> in_rows(blocks.size(), 0);  // lines of a group that share a row with another
  for (size_t i = 0; i < lines.size(); ++i)
    if (paired[i]) ++in_rows[find(blocks, block_of[i])];
  std::vector<bool> tabular(blocks.size());
  for (size_t b = 0; b < blocks.size(); ++b) {
    size_t n = in_rows[find(blocks, b)];
    tabular[b] = n >= 4 || (n >= 2 && !prose_columns);
  }
  // Rows the extractor kept apart (each cell a block of its own) are one table when they follow
  // each other closely in shared columns.
  std::vector<size_t> cells;
  double tallest = 0;
  for (size_t b = 0; b < blocks.size(); ++b) {
    if (!tabular[b]) continue;
    cells.push_back(b);
    tallest = std::max(tallest, blocks[b].line_h);
  }
  std::sort(cells.begin(), cells.end(), [&](size_t a, size_t b) { return blocks[a].box.y0 < blocks[b].box.y0; });
  for (size_t i = 0; i < cells.size(); ++i) {
    const Line& x = blocks[cells[i]].box;
    for (size_t j = i + 1; j < cells.size() && blocks[cells[j]].box.y0 < x.y1 + 1.2 * tallest; ++j) {
      size_t a = cells[i], b = cells[j];
      if (find(blocks, a) == find(blocks, b)) continue;
      const Line& y = blocks[b].box;
      double gap = std::max(y.y0 - x.y1, x.y0 - y.y1);
      double h = std::max(blocks[a].line_h, blocks[b].line_h);
      if (h_overlap(x, y) > 0 && gap > -0.2 * h && gap < 1.2 * h) blocks[find(blocks, a)].group = find(blocks, b);
    }
  }
  std::vector<std::vector<size_t>> members(blocks.size());  // lines of each table, by its root block
  for (size_t b = 0; b < blocks.size(); ++b)
    if (tabular[b]) {
      auto& m = members[find(blocks, b)];
      m.insert(m.end(), blocks[b].lines.begin(), blocks[b].lines.end());
    }

  // Each block is escaped on its own: a line that starts like Markdown stays text ("0. Auflage", a
  // section's number alone), but for lines numbered one after another, a list.
  std::vector<std::string> out;
  std::vector<bool> written(blocks.size(), false);
  for (size_t b = 0; b < blocks.size(); ++b) {
    if (!tabular[b]) {
      out.push_back(escape_line_starts(escape_md(block_text(lines, blocks[b])), true));
      continue;
    }
    // A table is written whole where the reading order first meets it.
    size_t root = find(blocks, b);
    if (written[root]) continue;
    written[root] = true;
    out.push_back(escape_line_starts(escape_md(rows_text(lines, members[root])), true));
  }
  return join_blocks(out);
}

}  // namespace lumaret::convert
