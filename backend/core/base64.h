#pragma once
#include <string>
#include <string_view>

#include "core/result.h"

namespace lumaret {

// Standard alphabet, canonical "=" padding, no white space. A failure names the first byte that
// breaks these rules: "Invalid symbol 61, offset 3.", "Invalid padding", "Invalid input length: 1",
// "Invalid last symbol 108, offset 2.".
Result<std::string> decode_base64(std::string_view text);
// The same alphabet and padding.
std::string encode_base64(std::string_view bytes);

}  // namespace lumaret
