// Excel (xlsx): every sheet under a heading of its name, as a table whose first row is the header.
// Cells are kept sparse: only cells that exist in the sheet are held, whatever range it declares.
// Numbers are written as the sheet shows them, through each cell's number format.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "convert/formats.h"
#include "convert/markdown.h"
#include "convert/number_format.h"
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

bool true_attr(const pugi::xml_attribute& a) {
  std::string_view v = a.value();
  return v == "1" || v == "true";
}

// The number format of every cell style (the "s" index of a cell), read from the styles part.
class CellFormats {
 public:
  CellFormats(ZipPackage& pkg, const std::map<std::string, ZipPackage::Rel>& workbook_rels) {
    std::string part = "xl/styles.xml";
    for (const auto& [id, rel] : workbook_rels)
      if (!rel.external && std::string_view(rel.type).ends_with("/styles")) part = rel.target;
    auto doc = pkg.xml(part);
    if (!doc) return;
    pugi::xml_node sheet = child_local(*doc, "styleSheet");
    std::map<int, std::string> custom;
    for (auto f : child_local(sheet, "numFmts").children())
      if (local_name(f) == "numFmt")
        custom[std::atoi(attr_local(f, "numFmtId").value())] = attr_local(f, "formatCode").value();
    for (auto xf : child_local(sheet, "cellXfs").children()) {
      if (local_name(xf) != "xf") continue;
      int id = std::atoi(attr_local(xf, "numFmtId").value());
      auto [it, fresh] = by_id_.try_emplace(id);
      if (fresh) {
        auto c = custom.find(id);
        it->second = NumberFormat(c != custom.end() ? std::string_view(c->second) : builtin_number_format(id));
      }
      of_style_.push_back(&it->second);
    }
  }

  const NumberFormat& of(const pugi::xml_node& cell) const {
    const char* s = cell.attribute("s").value();
    char* end = nullptr;
    unsigned long i = std::strtoul(s, &end, 10);
    if (*s && end && !*end && i < of_style_.size()) return *of_style_[i];
    return general_;
  }

 private:
  std::map<int, NumberFormat> by_id_;
  std::vector<const NumberFormat*> of_style_;
  NumberFormat general_;
};

// What the sheet shows in a cell; empty for a formula whose value was never stored.
std::string cell_text(const pugi::xml_node& c, const std::vector<std::string>& shared, const NumberFormat& fmt,
                      bool date1904) {
  std::string_view t = c.attribute("t").value();
  std::string v = child_local(c, "v").text().get();
  if (t == "s") {
    char* end = nullptr;
    unsigned long i = std::strtoul(v.c_str(), &end, 10);
    return !v.empty() && end && !*end && i < shared.size() ? fmt.format_text(shared[i]) : std::string();
  }
  if (t == "inlineStr") return fmt.format_text(rich_text(child_local(c, "is")));
  if (t == "str") return fmt.format_text(v);
  if (t == "b") return v.empty() ? std::string() : v == "1" || v == "true" ? "TRUE" : "FALSE";
  if (t == "e") return v;
  if (t == "d") {
    double serial = 0;
    if (fmt.is_date() && iso_to_serial(v, date1904, serial)) return fmt.format(serial, date1904);
    return v;
  }
  if (v.empty()) return {};
  char* end = nullptr;
  double d = std::strtod(v.c_str(), &end);
  if (!end || *end) return v;
  return fmt.format(d, date1904);  // empty for NaN and infinities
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
  bool date1904 = true_attr(attr_local(child_local(child_local(*wb, "workbook"), "workbookPr"), "date1904"));
  CellFormats formats(pkg, rels);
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
        std::string text = trim(cell_text(c, shared, formats.of(c), date1904));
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
