/*
 * Turns the cached values of a chart into a Markdown table. chart_data_table walks the charts in
 * the plot area and collects a name and a set of points for each series, plus one shared set of
 * category labels. Points are kept in maps keyed by their index, so series with gaps or different
 * lengths still line up by row. The readers above it hide whether the data is a literal, a cached
 * reference or a set of nested labels.
 */
#include "convert/chart.h"

#include <cstdlib>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "convert/markdown.h"
#include "convert/number_format.h"
#include "convert/zip_package.h"

namespace lumaret::convert {

namespace {

using Points = std::map<long, std::string>;  // point index -> text

// A missing index reads as 0, because pugixml gives an empty string for an absent attribute and
// atol turns that into 0.
long point_index(const pugi::xml_node& pt) { return std::atol(attr_local(pt, "idx").value()); }

// The points of a cache or literal: numbers through their format code, texts as they are.
Points read_cache(const pugi::xml_node& cache, bool date1904) {
  Points out;
  bool numbers = local_name(cache) == "numCache" || local_name(cache) == "numLit";
  std::string code = child_local(cache, "formatCode").text().get();
  // Built once for all points without a format code of their own; a cache that names none uses
  // General.
  NumberFormat shared(code.empty() ? "General" : code);
  for (auto pt : cache.children()) {
    if (local_name(pt) != "pt") continue;
    std::string v = child_local(pt, "v").text().get();
    if (numbers) {
      char* end = nullptr;
      double d = std::strtod(v.c_str(), &end);
      // Only text that strtod consumes whole is a number. Anything else, such as #N/A, is kept as
      // it stands. The test for empty text is needed because strtod would leave end at the
      // terminator and report 0.
      if (v.empty() || !end || *end) {
        out[point_index(pt)] = v;
        continue;
      }
      pugi::xml_attribute own = attr_local(pt, "formatCode");
      out[point_index(pt)] = own ? NumberFormat(own.value()).format(d, date1904) : shared.format(d, date1904);
    } else {
      out[point_index(pt)] = v;
    }
  }
  return out;
}

// Labels of categories in several levels ("2023 / Q1"): each outer label covers the points from its
// index up to the next one of its level.
Points read_levels(const pugi::xml_node& cache) {
  std::vector<Points> levels;
  for (auto lvl : cache.children()) {
    if (local_name(lvl) != "lvl") continue;
    Points p;
    for (auto pt : lvl.children())
      if (local_name(pt) == "pt") p[point_index(pt)] = child_local(pt, "v").text().get();
    levels.push_back(std::move(p));
  }
  if (levels.empty()) return {};
  // The first level is the innermost and decides which points exist; the outer levels only add
  // prefixes to it.
  Points out = levels[0];
  for (auto& [idx, label] : out) {
    std::string prefix;
    // Runs from the outermost level down to level 1: with three levels it visits 2, then 1, and
    // never 0.
    for (size_t l = levels.size(); l-- > 1;) {
      // Finds the last outer label at or before the point. With 2023 at index 0 and 2024 at index
      // 4, point 3 steps back from 4 to 2023, and point 5 steps back from the end to 2024.
      auto it = levels[l].upper_bound(idx);
      if (it == levels[l].begin()) continue;
      --it;
      if (!it->second.empty()) prefix += it->second + " / ";
    }
    label = prefix + label;
  }
  return out;
}

// The points of a c:cat, c:val, c:xVal or c:yVal element, whichever way it holds them.
Points read_data(const pugi::xml_node& data, bool date1904) {
  // The first child of a known kind decides. A reference without a cache gives no points, since a
  // null node has no children.
  for (auto c : data.children()) {
    std::string_view name = local_name(c);
    if (name == "strLit" || name == "numLit") return read_cache(c, date1904);
    if (name == "strRef" || name == "numRef")
      return read_cache(child_local(c, name == "strRef" ? "strCache" : "numCache"), date1904);
    if (name == "multiLvlStrRef") return read_levels(child_local(c, "multiLvlStrCache"));
  }
  return {};
}

std::string series_name(const pugi::xml_node& ser, size_t number) {
  pugi::xml_node tx = child_local(ser, "tx");
  std::string name;
  if (pugi::xml_node v = child_local(tx, "v")) {
    name = v.text().get();
  } else {
    Points p = read_data(tx, false);
    // A name that spans several cells is joined with spaces, in index order.
    for (const auto& [idx, text] : p) name += (name.empty() ? "" : " ") + text;
  }
  name = trim(collapse_ws(name));
  return name.empty() ? "系列 " + std::to_string(number) : name;
}

}  // namespace

std::string chart_data_table(const pugi::xml_node& chart_space) {
  pugi::xml_node chart = child_local(chart_space, "chart");
  pugi::xml_node plot = child_local(chart, "plotArea");
  pugi::xml_node d1904 = child_local(chart_space, "date1904");
  bool date1904 = d1904 && std::string_view(attr_local(d1904, "val").value()) != "0";
  Points categories;
  bool have_categories = false;
  std::vector<std::string> names;
  std::vector<Points> values;
  // Every kind of chart in the plot area (a bar chart with a line over it holds two) gives its series.
  for (auto kind : plot.children()) {
    // Passes over the axes and layout that sit beside the charts in the plot area.
    if (!local_name(kind).ends_with("Chart")) continue;
    for (auto ser : kind.children()) {
      if (local_name(ser) != "ser") continue;
      pugi::xml_node cat = child_local(ser, "cat");
      // Scatter and bubble charts hold their data as xVal and yVal instead of cat and val.
      if (!cat) cat = child_local(ser, "xVal");
      pugi::xml_node val = child_local(ser, "val");
      if (!val) val = child_local(ser, "yVal");
      if (!have_categories && cat) {
        categories = read_data(cat, date1904);
        // Stays false when the labels come out empty, so the next series gets a chance to supply
        // them.
        have_categories = !categories.empty();
      }
      // Name and values are added in step, so header and columns keep the same order. The number
      // counts across all charts in the plot: an unnamed third series becomes "系列 3".
      names.push_back(series_name(ser, names.size() + 1));
      values.push_back(read_data(val, date1904));
    }
  }
  if (names.empty()) return {};
  // The sorted union of all indexes, so a value without a category still gets its row.
  std::set<long> rows;
  for (const auto& [idx, label] : categories) rows.insert(idx);
  for (const auto& v : values)
    for (const auto& [idx, text] : v) rows.insert(idx);
  std::vector<std::vector<std::string>> table;
  std::vector<std::string> header{""};
  for (const auto& n : names) header.push_back(escape_md(n));
  table.push_back(std::move(header));
  for (long idx : rows) {
    std::vector<std::string> row;
    auto c = categories.find(idx);
    // A point without a label stays blank when the chart has categories; when it has none, the row
    // is numbered from 1, so index 0 shows as 1.
    row.push_back(escape_md(trim(collapse_ws(c != categories.end() ? c->second
                                             : have_categories     ? ""
                                                                   : std::to_string(idx + 1)))));
    for (const auto& v : values) {
      auto it = v.find(idx);
      // A series without this point gets an empty cell, which keeps the later columns in place.
      row.push_back(it != v.end() ? escape_md(trim(it->second)) : std::string());
    }
    table.push_back(std::move(row));
  }
  return md_table(table);
}

}  // namespace lumaret::convert
