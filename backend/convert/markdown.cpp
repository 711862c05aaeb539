#include "convert/markdown.h"

#include <algorithm>

namespace lumaret::convert {

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

std::string escape_md(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '*' || c == '_' || c == '`' || c == '[' || c == ']') out += '\\';
    out += c;
  }
  return out;
}

std::string collapse_ws(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool space = false;
  for (char c : text) {
    if (is_space(c)) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    if (space && out.empty()) out += ' ';
    space = false;
    out += c;
  }
  if (space) out += ' ';
  return out;
}

std::string trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && is_space(text[b])) ++b;
  while (e > b && is_space(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::string wrap_inline(std::string_view text, std::string_view marker) {
  size_t b = 0, e = text.size();
  while (b < e && is_space(text[b])) ++b;
  while (e > b && is_space(text[e - 1])) --e;
  if (b == e) return std::string(text);
  std::string out(text.substr(0, b));
  out += marker;
  out += text.substr(b, e - b);
  out += marker;
  out += text.substr(e);
  return out;
}

std::string md_table(const std::vector<std::vector<std::string>>& rows) {
  if (rows.empty()) return {};
  size_t cols = 0;
  for (const auto& r : rows) cols = std::max(cols, r.size());
  if (cols == 0) return {};
  auto cell = [](std::string_view s) {
    std::string out;
    for (char c : s) {
      if (c == '|') out += "\\|";
      else if (c == '\n') out += "<br>";
      else if (c != '\r') out += c;
    }
    return trim(out);
  };
  std::string out;
  auto line = [&](const std::vector<std::string>& r) {
    out += '|';
    for (size_t i = 0; i < cols; ++i) {
      out += ' ';
      if (i < r.size()) out += cell(r[i]);
      out += " |";
    }
    out += '\n';
  };
  line(rows[0]);
  out += '|';
  for (size_t i = 0; i < cols; ++i) out += " --- |";
  out += '\n';
  for (size_t i = 1; i < rows.size(); ++i) line(rows[i]);
  out.pop_back();
  return out;
}

std::string join_blocks(const std::vector<std::string>& blocks) {
  std::string out;
  for (const auto& b : blocks) {
    std::string t = trim(b);
    if (t.empty()) continue;
    if (!out.empty()) out += "\n\n";
    // Keep the block's own leading indentation (nested list items), drop only blank lines around it.
    size_t start = 0;
    while (start < b.size() && (b[start] == '\n' || b[start] == '\r')) ++start;
    size_t end = b.size();
    while (end > start && (b[end - 1] == '\n' || b[end - 1] == ' ' || b[end - 1] == '\r')) --end;
    out.append(b, start, end - start);
  }
  return out;
}

}  // namespace lumaret::convert
