/*
 * Posts contact avatars to the server and tracks in SyncAvatarUpload which of them it has. An
 * entry starts with sent = 0; send_waiting_avatar checks it against the Media row, reads the file,
 * posts it through upload_media and sets sent to 1, or deletes the entry when the picture can no
 * longer be sent. When a pull brings an avatar row, avatar_waits_to_be_sent tells whether a local
 * picture still has to go out first, and forget_sent_avatars lets the server's row replace the
 * local ones. Entries are matched by media id and storage key together almost throughout, because
 * a row can get a new file while the old one is being sent.
 */
#include "sync/media_upload.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "business/media.h"
#include "sync/engine.h"
#include "core/err_line.h"
#include "core/error_text.h"
#include "core/os_error.h"
#include "files/media_store.h"
#include "install_id.h"
#include "sync/api.h"
#include "sync/curl_lib.h"

namespace lumaret {

namespace {

// libcurl may call this several times for one answer, with pieces that are not null-terminated.
// Returning a count other than size * n would make it abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// A row m that is not the pulled row ?3's picture (both give their sha256, and they differ or one
// lacks it): the pulled row is the server's copy of a picture of this device only by its bytes.
const char* const kNotSameBytes =
    "COALESCE(m.\"sha256\" = (SELECT \"sha256\" FROM \"Media\" WHERE \"id\" = ?3), 0) = 0";

std::mutex& avatar_send_lock(sql::Connection& conn) { return sync::file_mutex(conn, "avatar-send"); }

}  // namespace

// Blocks until the transfer ends. A transport error comes back as io, a status outside 2xx as
// failed, and an answer that is not JSON as invalid_input.
Status upload_media(const std::string& server_url, const std::string& access_token, const std::string& contact_id,
                    const std::string& extension, const std::string& mime, std::string_view bytes) {
  LUMARET_ASSIGN(const cloud::CurlApi* api, cloud::curl_api());
  std::unique_ptr<CURL, void (*)(CURL*)> curl(api->easy_init(), api->easy_cleanup);
  if (!curl) return make_error(ErrorKind::failed, "could not create the HTTP client");
  std::string url = cloud::trim_base(server_url) + "/api/media";

  // The form must live until easy_perform returns; declared after the handle, it is freed before
  // it.
  std::unique_ptr<curl_mime, void (*)(curl_mime*)> form(api->mime_init(curl.get()), api->mime_free);
  auto text_part = [&](const char* name, const std::string& value) {
    curl_mimepart* p = api->mime_addpart(form.get());
    api->mime_name(p, name);
    api->mime_data(p, value.data(), value.size());
  };
  text_part("kind", "avatar");
  text_part("owner_type", "contact");
  text_part("owner_id", contact_id);
  curl_mimepart* file = api->mime_addpart(form.get());
  api->mime_name(file, "file");
  api->mime_data(file, bytes.data(), bytes.size());
  api->mime_filename(file, ("avatar." + extension).c_str());
  if (api->mime_type(file, mime.c_str()) != CURLE_OK)
    return make_error(ErrorKind::invalid_input, "mime " + clip_quoted(mime) + ": invalid media type");

  std::string auth = "Authorization: Bearer " + access_token;
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(api->slist_append(nullptr, auth.c_str()),
                                                             api->slist_free_all);
  std::string body;
  api->easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  api->easy_setopt(curl.get(), CURLOPT_MIMEPOST, form.get());
  api->easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  api->easy_setopt(curl.get(), CURLOPT_USERAGENT, kDesktopUserAgent);
  // The limit of 30 seconds covers the whole transfer, connecting included. send_waiting_avatar
  // holds its lock meanwhile, so another sender can wait that long for one picture.
  api->easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  api->easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  api->easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
  api->easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  // CURLE_OK means just that an answer arrived: a 500 gives it too, and so does a 302, as
  // redirects are not followed. The status is therefore checked separately below.
  CURLcode rc = api->easy_perform(curl.get());
  if (rc != CURLE_OK) return make_error(ErrorKind::io, api->easy_strerror(rc));
  long status = 0;
  api->easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299)
    return make_error(ErrorKind::failed, "media upload failed (" + cloud::status_text(status) +
                                             "): " + cloud::body_excerpt(body, {access_token}));
  // An empty body does not parse, so even a 204 counts as a failure and the picture stays waiting.
  try {
    // Any JSON value will do; nothing of it is used.
    nlohmann::json answer = nlohmann::json::parse(body);
    (void)answer;
  } catch (const nlohmann::json::exception& e) {
    return make_error(ErrorKind::invalid_input, clip_quoted(e.what()));
  }
  return ok_status();
}

// Replacing the entry also sets sent back to 0: a row whose a.png was already sent waits again
// once b.png is noted for it.
Status note_pending_avatar_upload(sql::Connection& conn, const std::string& media_id, const std::string& storage_key) {
  return conn.execute(
      "INSERT OR REPLACE INTO \"SyncAvatarUpload\" (\"media_id\", \"storage_key\", \"sent\") VALUES (?1, ?2, 0)",
      media_id, storage_key);
}

AvatarSend send_waiting_avatar(const WithConnection& with, const std::string& server_url,
                               const std::string& access_token, const std::string& media_id,
                               const std::string& storage_key) {
  // The mutex is looked up inside a database step but locked outside it. Were it locked inside, a
  // thread could hold the application's connection while waiting for a sender that needs that
  // connection to finish. The pointer is used after the step, so the mutex must outlive it.
  std::mutex* lock = nullptr;
  if (!with([&](sql::Connection& conn) {
         lock = &avatar_send_lock(conn);
         return ok_status();
       }).ok() ||
      !lock)
    return AvatarSend{AvatarSendOutcome::failed, "database closed"};
  // A newer picture of the contact, written while this one is on its way, is sent after it.
  std::lock_guard held(*lock);
  struct Live {
    bool waiting = false;
    std::optional<std::string> owner, mime;  // none: no longer the live picture the entry names
  } live;
  Status read = with([&](sql::Connection& conn) -> Status {
    // The conditions on Media stand in the join, not in WHERE, so a waiting entry whose picture is
    // no longer live still gives a row, with null owner and mime. No row at all means that the
    // entry itself no longer waits.
    LUMARET_ASSIGN(auto st, conn.prepare("SELECT m.\"owner_id\", m.\"mime\" FROM \"SyncAvatarUpload\" p LEFT JOIN "
                                         "\"Media\" m ON m.\"id\" = p.\"media_id\" AND m.\"kind\" = 'avatar' AND "
                                         "m.\"owner_type\" = 'contact' AND m.\"deleted_at\" IS NULL AND "
                                         "m.\"storage_key\" = p.\"storage_key\" WHERE p.\"media_id\" = ?1 AND "
                                         "p.\"storage_key\" = ?2 AND p.\"sent\" = 0"));
    st.bind(1, media_id).bind(2, storage_key);
    LUMARET_ASSIGN(bool row, st.step());
    if (!row) return ok_status();
    live.waiting = true;
    live.owner = st.opt_text(0);
    live.mime = st.opt_text(1);
    return ok_status();
  });
  if (!read.ok()) return AvatarSend{AvatarSendOutcome::failed, read.error_text()};
  // Sent meanwhile (by the upload command or another pass), or replaced by a newer entry.
  if (!live.waiting) return AvatarSend{AvatarSendOutcome::dropped, {}};
  // Both columns are matched so that a newer file noted for the same row keeps its entry. If the
  // delete fails, the entry stays and is looked at again by a later send.
  auto forget = [&] {
    (void)with([&](sql::Connection& conn) {
      return conn.execute("DELETE FROM \"SyncAvatarUpload\" WHERE \"media_id\" = ?1 AND \"storage_key\" = ?2", media_id,
                          storage_key);
    });
  };
  if (!live.owner || !live.mime) {
    forget();
    return AvatarSend{AvatarSendOutcome::dropped, {}};
  }
  std::string bytes;
  if (int err = read_media_file(app_data_folder(), storage_key, bytes)) {
    // Without its file the picture can never be sent.
    err_line("[sync] avatar upload " + clip_quoted(media_id) + " dropped: " + os_error_text(err));
    forget();
    return AvatarSend{AvatarSendOutcome::dropped, {}};
  }
  Status up = upload_media(server_url, access_token, *live.owner, extension_of_name(storage_key), *live.mime, bytes);
  if (!up.ok()) return AvatarSend{AvatarSendOutcome::failed, up.error_text()};
  // If b.png replaced a.png in the entry during the upload, this update matches nothing and b.png
  // goes on waiting. If the update fails, the result is still sent, but the entry stays at 0 and
  // the same bytes may go out again.
  Status marked = with([&](sql::Connection& conn) {
    return conn.execute("UPDATE \"SyncAvatarUpload\" SET \"sent\" = 1 WHERE \"media_id\" = ?1 AND \"storage_key\" = ?2",
                        media_id, storage_key);
  });
  if (!marked.ok())
    err_line("[sync] avatar upload " + clip_quoted(media_id) + " not marked sent: " + marked.error_text());
  err_line("[sync] avatar bytes uploaded: " + clip_quoted(storage_key));
  return AvatarSend{AvatarSendOutcome::sent, {}};
}

void send_pending_avatar_uploads(sql::Connection& conn, const std::string& server_url,
                                 const std::string& access_token) {
  // Waiting pictures that are no longer live (replaced, removed, or their row gone) are done.
  (void)conn.execute(
      "DELETE FROM \"SyncAvatarUpload\" WHERE \"sent\" = 0 AND NOT EXISTS (SELECT 1 FROM \"Media\" m WHERE m.\"id\" = "
      "\"SyncAvatarUpload\".\"media_id\" AND m.\"storage_key\" = \"SyncAvatarUpload\".\"storage_key\" AND "
      "m.\"deleted_at\" IS NULL)");
  // The list is read to its end and the statement closed before sending starts, because
  // send_waiting_avatar updates and deletes rows of the same table.
  std::vector<std::pair<std::string, std::string>> list;
  {
    auto st = conn.prepare("SELECT \"media_id\", \"storage_key\" FROM \"SyncAvatarUpload\" WHERE \"sent\" = 0");
    if (!st.ok()) {
      err_line("[sync] avatar upload: " + st.error_text());
      return;
    }
    for (;;) {
      auto more = st->step();
      if (!more.ok() || !*more) break;
      list.emplace_back(st->text(0), st->text(1));
    }
  }
  WithConnection with = [&](const std::function<Status(sql::Connection&)>& step) { return step(conn); };
  // The list can be out of date by the time an entry's turn comes, which is why the entry is
  // checked again before its upload. A failure is logged and the next picture is tried.
  for (const auto& [id, key] : list) {
    AvatarSend sent = send_waiting_avatar(with, server_url, access_token, id, key);
    if (sent.outcome == AvatarSendOutcome::failed)
      err_line("[sync] avatar upload " + clip_quoted(id) + " failed: " + sent.error);
  }
}

Result<bool> avatar_waits_to_be_sent(sql::Connection& conn, const std::string& user_id, const std::string& contact_id,
                                     const std::string& pulled_id) {
  // With hashes aa and bb the comparison gives 0 and the picture counts as waiting; with aa and aa
  // it gives 1 and does not count. A missing hash, or a pulled row not yet in Media, gives null,
  // which COALESCE turns into 0, so the picture counts as different.
  LUMARET_ASSIGN(int64_t n,
                 conn.query_int("SELECT COUNT(*) FROM \"SyncAvatarUpload\" p JOIN \"Media\" m ON m.\"id\" = "
                                "p.\"media_id\" AND m.\"storage_key\" = p.\"storage_key\" WHERE p.\"sent\" = 0 AND "
                                "m.\"deleted_at\" IS NULL AND m.\"user_id\" = ?1 AND m.\"kind\" = 'avatar' AND "
                                "m.\"owner_type\" = 'contact' AND m.\"owner_id\" = ?2 AND m.\"id\" <> ?3 AND " +
                                    std::string(kNotSameBytes),
                                user_id, contact_id, pulled_id));
  return n > 0;
}

// The pulled row must already be in Media, since its hash is read from there. The statements build
// on each other and no transaction is opened here.
Status forget_sent_avatars(sql::Connection& conn, const std::string& user_id, const std::string& contact_id,
                           const std::string& pulled_id) {
  // This tail starts at FROM so that a count, a list of entries and a list of media rows can share
  // it; those statements therefore bind the same three values.
  const std::string sent_of_contact =
      " FROM \"SyncAvatarUpload\" p JOIN \"Media\" m ON m.\"id\" = p.\"media_id\" AND m.\"storage_key\" = "
      "p.\"storage_key\" WHERE p.\"sent\" = 1 AND m.\"user_id\" = ?1 AND m.\"kind\" = 'avatar' AND "
      "m.\"owner_type\" = 'contact' AND m.\"owner_id\" = ?2 AND m.\"id\" <> ?3";
  // The server's copy of a picture removed here before that copy came back is removed in turn (a
  // removal that travels); the same bytes name it, when the server gives their sha256.
  const std::string same_bytes =
      " AND m.\"deleted_at\" IS NOT NULL AND m.\"sha256\" = (SELECT \"sha256\" FROM \"Media\" WHERE \"id\" = ?3)";
  LUMARET_ASSIGN(int64_t removed_here,
                 conn.query_int("SELECT COUNT(*)" + sent_of_contact + same_bytes, user_id, contact_id, pulled_id));
  if (removed_here > 0) {
    // The entries go before the pulled row is removed. Left behind, they would match a later
    // pulled row with the same bytes and remove that one too.
    LUMARET_TRY(conn.execute("DELETE FROM \"SyncAvatarUpload\" WHERE \"media_id\" IN (SELECT p.\"media_id\"" +
                                 sent_of_contact + same_bytes + ")",
                             user_id, contact_id, pulled_id));
    return media::delete_media(conn, app_data_folder(), pulled_id);
  }
  // This device's sent pictures that are still live give way to the server's row, and so does a
  // picture whose bytes it holds (sent, but not yet marked so when the pull came).
  LUMARET_TRY(conn.execute(
      "DELETE FROM \"Media\" WHERE \"id\" IN (SELECT m.\"id\"" + sent_of_contact + " AND m.\"deleted_at\" IS NULL)",
      user_id, contact_id, pulled_id));
  // NOT turns the test round: both hashes must be present and equal, so a waiting picture without
  // a hash is kept. The entries of the rows deleted here still have sent = 0 and are not touched
  // by the last statement; the next send_pending_avatar_uploads clears them because their row is
  // gone.
  LUMARET_TRY(
      conn.execute("DELETE FROM \"Media\" AS m WHERE m.\"id\" IN (SELECT \"media_id\" FROM \"SyncAvatarUpload\" "
                   "WHERE \"sent\" = 0) AND m.\"deleted_at\" IS NULL AND m.\"user_id\" = ?1 AND "
                   "m.\"kind\" = 'avatar' AND m.\"owner_type\" = 'contact' AND m.\"owner_id\" = ?2 AND "
                   "m.\"id\" <> ?3 AND NOT " +
                       std::string(kNotSameBytes),
                   user_id, contact_id, pulled_id));
  // Entries whose picture no row holds any more (gone, or overwritten by a pulled version) are done.
  return conn.execute(
      "DELETE FROM \"SyncAvatarUpload\" WHERE \"sent\" = 1 AND NOT EXISTS (SELECT 1 FROM \"Media\" m WHERE m.\"id\" "
      "= \"SyncAvatarUpload\".\"media_id\" AND m.\"storage_key\" = \"SyncAvatarUpload\".\"storage_key\")");
}

}  // namespace lumaret
