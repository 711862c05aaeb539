#pragma once
#include <cerrno>
#include <cstring>
#include <string>

namespace lumaret {
// The system's text for an errno value with its number: "No such file or directory (os error 2)".
inline std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}
}  // namespace lumaret
