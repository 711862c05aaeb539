/*
 * Cuts a cursor in two without copying, so both parts are views that stay valid only while the
 * caller's text does.
 */
#include "inputs/cursor.h"

#include <string>

#include "core/error_text.h"

namespace lumaret {

Result<CursorParts> split_cursor(std::string_view cursor) {
  const auto comma = cursor.rfind(',');
  if (comma == std::string_view::npos)
    return make_error(ErrorKind::invalid_input, "invalid cursor \"" + clip_quoted(cursor) +
                                                    "\": expected a sort value and an id joined by a comma");
  // "a,b,7" gives "a,b" and "7"; a trailing comma gives an empty id.
  return CursorParts{cursor.substr(0, comma), cursor.substr(comma + 1)};
}

}  // namespace lumaret
