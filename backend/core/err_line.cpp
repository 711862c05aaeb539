/*
 * Joins text and newline in one buffer, so a single fwrite hands over the whole line.
 */
#include "core/err_line.h"

#include <cstdio>
#include <string>

namespace lumaret {

void err_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace lumaret
