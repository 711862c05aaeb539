#pragma once
// Keyset cursors of the paged lists: "<sort value>,<id>".
#include <string_view>

#include "core/result.h"

namespace lumaret {

struct CursorParts {
  std::string_view updated_at;
  std::string_view id;
};
// Splits a keyset cursor "<sort value>,<id>" at its LAST comma, so a first part that holds a comma
// survives; a cursor without a comma is refused with a clear text instead of being misread.
Result<CursorParts> split_cursor(std::string_view cursor);

}  // namespace lumaret
