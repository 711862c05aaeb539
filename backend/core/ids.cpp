/*
 * Draws a random UUID with libuuid and returns its text.
 */
#include "core/ids.h"

#include <uuid/uuid.h>

namespace lumaret {
std::string new_uuid() {
  uuid_t u;
  uuid_generate_random(u);
  // 36 characters and the terminating NUL.
  char buf[37];
  uuid_unparse_lower(u, buf);
  return buf;
}
}  // namespace lumaret
