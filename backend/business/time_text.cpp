/*
 * Parses a time text and formats it again for storage; the optional and clearable overloads pass
 * absent values through and hand the rest to the plain one, so all three refuse bad text with the
 * same message.
 */
#include "business/time_text.h"

#include "core/clock.h"
#include "core/error_text.h"

namespace lumaret::time_text {

std::string invalid(const std::string& text) { return "无效的时间：“" + clip_quoted(text) + "”"; }

Result<std::string> utc(const std::string& text) {
  auto t = clock::parse(text);
  if (!t) return make_error(ErrorKind::invalid_input, invalid(text));
  return clock::format_utc(*t);
}

Result<std::optional<std::string>> utc(const std::optional<std::string>& text) {
  if (!text) return std::optional<std::string>{};
  LUMARET_ASSIGN(std::string t, utc(*text));
  return std::optional<std::string>(std::move(t));
}

Result<Clearable<std::string>> utc(const Clearable<std::string>& text) {
  // Past this check there is a text to convert behind stored().
  if (!text.given() || text.clears()) return text;
  LUMARET_ASSIGN(std::string t, utc(*text.stored()));
  return Clearable<std::string>(std::move(t));
}

}  // namespace lumaret::time_text
