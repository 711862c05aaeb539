/*
 * Refuses a path at the first of three tests it fails: a NUL byte, too many bytes, or no leading
 * slash.
 */
#include "core/file_path.h"

#include <climits>
#include <string>

#include "core/error_text.h"

namespace lumaret {

Status check_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos)
    return make_error(ErrorKind::invalid_input, "路径中含有空字符，无法使用: " + printable_name(path));
  // PATH_MAX counts the terminating NUL, so the longest accepted path has PATH_MAX - 1 bytes.
  if (path.size() >= PATH_MAX)
    return make_error(ErrorKind::invalid_input, "路径过长（" + std::to_string(path.size()) + " 字节），无法使用");
  if (path.empty() || path.front() != '/')
    return make_error(ErrorKind::invalid_input, "不是绝对路径，无法使用: " + clip_quoted(path));
  return ok_status();
}

}  // namespace lumaret
