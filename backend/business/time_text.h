#pragma once
// Times a command stores: an RFC 3339 date and time (any offset) is written in the program's own
// form, UTC with milliseconds and "Z", where text order is time order; any other text is refused.
#include <optional>
#include <string>

#include "core/json_reader.h"
#include "core/result.h"

namespace lumaret::time_text {

// "无效的时间：“…”"
std::string invalid(const std::string& text);

Result<std::string> utc(const std::string& text);
// Not given stays not given.
Result<std::optional<std::string>> utc(const std::optional<std::string>& text);
// Not given and emptied stay as they are.
Result<Clearable<std::string>> utc(const Clearable<std::string>& text);

}  // namespace lumaret::time_text
