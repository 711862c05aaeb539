#pragma once
// Charts of office documents (DrawingML chart parts): the data a chart shows, from the values the
// part keeps cached beside its references into the embedded workbook.
#include <pugixml.hpp>

#include <string>

namespace lumaret::convert {

// The chart's data as a Markdown table: one row per category, one column per series (headed by its
// name). Empty when the chart holds no series.
std::string chart_data_table(const pugi::xml_node& chart_space);

}  // namespace lumaret::convert
