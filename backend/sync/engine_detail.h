#pragma once
// What the files of the sync engine share and nothing else uses: the table of the synchronised
// kinds with their columns, how a column's value travels, SQL name quoting and the log line.
#include <string>
#include <string_view>
#include <vector>

#include "core/err_line.h"

namespace lumaret::sync {

struct KindDef {
  const char* kind;
  const char* table;
  bool incremental;
  bool link;
  std::vector<std::string> columns;
};

// Every synchronised kind in push order.
const std::vector<KindDef>& kinds();

enum class ColClass { text, boolean, int_or_null, int_default_zero };

ColClass column_class(std::string_view kind, std::string_view col);

inline std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// A table or column name in double quotes.
inline std::string q(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace lumaret::sync
