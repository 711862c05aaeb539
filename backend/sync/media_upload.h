#pragma once
// The cloud API's media upload: a contact's avatar bytes as multipart/form-data to {server}/api/media.
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret {

inline constexpr const char* kDesktopUserAgent = "lumaret-desktop/0.1.8";

// Success needs a 2xx answer whose body is one JSON value.
Status upload_media(const std::string& server_url, const std::string& access_token, const std::string& contact_id,
                    const std::string& extension, const std::string& mime, std::string_view bytes);

// A picture whose bytes the server has not got waits in SyncAvatarUpload: the media row's id and
// the storage key of the file to send, written in the transaction that writes the row (a later
// upload of the same row replaces the entry). Once the server has the bytes the entry is marked
// sent: the server lists a row of its own for the picture, and the first live row the pull brings
// for the contact takes the place of the sent one (forget_sent_avatars).
Status note_pending_avatar_upload(sql::Connection& conn, const std::string& media_id, const std::string& storage_key);

enum class AvatarSendOutcome { sent, failed, dropped };
struct AvatarSend {
  AvatarSendOutcome outcome = AvatarSendOutcome::failed;
  std::string error;  // why it failed
};
// Runs a step on the database the caller works on (a pass's own connection, or the application's
// shared one under its lock).
using WithConnection = std::function<Status(const std::function<Status(sql::Connection&)>&)>;
// Sends one waiting picture, the check and the upload under one lock per database file: only
// while the entry still waits and its file is still the contact's live picture, checked right
// before sending, so that no older picture reaches the server after a newer one. `dropped`: no
// longer the live picture, or its file is gone (the entry is forgotten); `failed`: it waits on, and
// the caller says why in its own log line.
AvatarSend send_waiting_avatar(const WithConnection& with, const std::string& server_url,
                               const std::string& access_token, const std::string& media_id,
                               const std::string& storage_key);
// Sends every waiting picture (send_waiting_avatar). Failures are logged, never returned: the
// pass goes on.
void send_pending_avatar_uploads(sql::Connection& conn, const std::string& server_url, const std::string& access_token);
// Whether a picture of the contact other than `pulled_id` still waits to be sent: this device's
// change not sent yet, which a pulled row does not replace (sent, it reaches the server after that
// row, and the server's row for it comes back). A waiting picture with the pulled row's bytes
// (sha256) is no such change: the pulled row is its copy, sent while the pull ran.
Result<bool> avatar_waits_to_be_sent(sql::Connection& conn, const std::string& user_id, const std::string& contact_id,
                                     const std::string& pulled_id);
// Before a live avatar row the pull brought (`pulled_id`) is settled: this device's sent pictures of
// the contact that are still live go with their entries (the server's row stands for them), so do
// waiting ones with the pulled row's bytes, and a pulled row with the bytes of a sent picture
// removed here meanwhile is removed too.
Status forget_sent_avatars(sql::Connection& conn, const std::string& user_id, const std::string& contact_id,
                           const std::string& pulled_id);

}  // namespace lumaret
