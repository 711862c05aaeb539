// The conversion child's switch, apart from the rest of the start-up so that the lean child
// executable links it without the application.
#include "framework/hooks.h"

namespace lumaret {

std::optional<std::string> conversion_child_path(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == kConvertSwitch) {
      if (i + 1 < args.size()) return args[i + 1];
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace lumaret
