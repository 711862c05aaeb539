#pragma once
// The cloud API's media upload: a contact's avatar bytes as multipart/form-data to {server}/api/media.
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret {

inline constexpr const char* kDesktopUserAgent = "lumaret-desktop/0.1.8";

// Success needs a 2xx answer whose body is one JSON value.
Status upload_media(const std::string& server_url, const std::string& access_token, const std::string& contact_id,
                    const std::string& extension, const std::string& mime, std::string_view bytes);

// An avatar whose bytes the server has not got (its upload failed, or no account was linked):
// the media row's id and the storage key of the file to send. A later upload of the same row
// replaces the entry.
Status note_pending_avatar_upload(sql::Connection& conn, const std::string& media_id, const std::string& storage_key);
// Sends the bytes of every pending avatar that is still its contact's live picture, once: a sent
// one is forgotten, a failed one waits for the next pass, one replaced or deleted meanwhile is
// dropped. Failures are logged, never returned: the pass goes on.
void send_pending_avatar_uploads(sql::Connection& conn, const std::string& server_url, const std::string& access_token);

}  // namespace lumaret
