#pragma once
#include <string>

namespace lumaret {
// A random version-4 UUID in lower-case hyphenated form.
std::string new_uuid();
}  // namespace lumaret
