// Excel (xlsx): every sheet under a heading of its name, as a table whose first row is the header.
// Cells are kept sparse: only cells that exist in the sheet are held, whatever range it declares.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "convert/formats.h"
#include "convert/markdown.h"
#include "convert/zip_package.h"

namespace lumaret::convert {

namespace {

// The largest table (rows x columns) one sheet may spread to once written out.
constexpr size_t kMaxSheetCells = size_t(4) << 20;

// "BC12" -> column index 54 (0-based); -1 when the reference has no letters.
long column_of(std::string_view ref) {
  long col = 0;
  size_t i = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && i < 4) {
    col = col * 26 + (ref[i] - 'A' + 1);
    ++i;
  }
  return i == 0 ? -1 : col - 1;
}

std::string rich_text(const pugi::xml_node& si) {
  std::string out;
  for (auto n : si.children()) {
    std::string_view name = local_name(n);
    if (name == "t") out += n.text().get();
    else if (name == "r") out += child_local(n, "t").text().get();
  }
  return out;
}

std::string number_text(const std::string& v) {
  char* end = nullptr;
  double d = std::strtod(v.c_str(), &end);
  if (v.empty() || !end || *end || !std::isfinite(d)) return v;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

}  // namespace

DocumentAnswer convert_xlsx(ZipPackage& pkg) {
  if (!pkg.has("xl/workbook.xml")) return {DocumentAnswer::Kind::not_recognised, {}, {}};
  std::vector<std::string> shared;
  if (auto ss = pkg.xml("xl/sharedStrings.xml")) {
    for (auto si : child_local(*ss, "sst").children())
      if (local_name(si) == "si") shared.push_back(rich_text(si));
  }
  auto wb = pkg.xml("xl/workbook.xml");
  auto rels = pkg.rels("xl/workbook.xml");
  std::vector<std::string> blocks;
  for (auto sheet : child_local(child_local(*wb, "workbook"), "sheets").children()) {
    if (local_name(sheet) != "sheet") continue;
    std::string name = sheet.attribute("name").value();
    auto rel = rels.find(rel_id(sheet));
    if (rel == rels.end() || rel->second.external) continue;
    auto doc = pkg.xml(rel->second.target);
    if (!doc) continue;
    blocks.push_back("## " + escape_md(trim(collapse_ws(name))));
    std::map<long, std::map<long, std::string>> cells;  // row -> column -> text, non-empty only
    long max_col = -1, min_col = -1;
    long next_row = 0;
    for (auto row : child_local(child_local(*doc, "worksheet"), "sheetData").children()) {
      if (local_name(row) != "row") continue;
      long r = row.attribute("r") ? std::atol(row.attribute("r").value()) - 1 : next_row;
      if (r < 0) r = next_row;
      next_row = r + 1;
      long next_col = 0;
      for (auto c : row.children()) {
        if (local_name(c) != "c") continue;
        long col = c.attribute("r") ? column_of(c.attribute("r").value()) : next_col;
        if (col < 0) col = next_col;
        next_col = col + 1;
        std::string t = c.attribute("t").value();
        std::string v = child_local(c, "v").text().get();
        std::string text;
        if (t == "s") {
          char* end = nullptr;
          unsigned long i = std::strtoul(v.c_str(), &end, 10);
          if (!v.empty() && end && !*end && i < shared.size()) text = shared[i];
        } else if (t == "inlineStr") {
          text = rich_text(child_local(c, "is"));
        } else if (t == "b") {
          text = v == "1" ? "TRUE" : "FALSE";
        } else if (t == "str" || t == "e") {
          text = v;
        } else {
          text = number_text(v);
        }
        text = trim(text);
        if (text.empty()) continue;
        cells[r][col] = escape_md(text);
        if (col > max_col) max_col = col;
        if (min_col < 0 || col < min_col) min_col = col;
      }
    }
    if (cells.empty()) continue;
    size_t width = static_cast<size_t>(max_col - min_col + 1);
    if (width * cells.size() > kMaxSheetCells)
      throw ConvertFailure{"工作表 " + name + " 过大（" + std::to_string(cells.size()) + " 行 × " +
                           std::to_string(width) + " 列）"};
    std::vector<std::vector<std::string>> rows;
    for (auto& [r, cols] : cells) {
      std::vector<std::string> row(width);
      for (auto& [c, text] : cols) row[static_cast<size_t>(c - min_col)] = std::move(text);
      rows.push_back(std::move(row));
    }
    blocks.push_back(md_table(rows));
  }
  return {DocumentAnswer::Kind::converted, join_blocks(blocks) + "\n", {}};
}

}  // namespace lumaret::convert
