#pragma once
// The cloud API's media upload: a contact's avatar bytes as multipart/form-data to {server}/api/media.
#include <string>
#include <string_view>

#include "core/result.h"

namespace lumaret {

inline constexpr const char* kDesktopUserAgent = "lumaret-desktop/0.1.8";

// Success needs a 2xx answer whose body is one JSON value.
Status upload_media(const std::string& server_url, const std::string& access_token, const std::string& contact_id,
                    const std::string& extension, const std::string& mime, std::string_view bytes);

}  // namespace lumaret
