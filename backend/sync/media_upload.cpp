#include "sync/media_upload.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/err_line.h"
#include "core/error_text.h"
#include "core/os_error.h"
#include "files/media_store.h"
#include "install_id.h"
#include "sync/api.h"
#include "sync/curl_lib.h"

namespace lumaret {

namespace {

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

const char* const kPendingTable =
    "CREATE TABLE IF NOT EXISTS \"SyncAvatarUpload\" (\n"
    "  \"media_id\" TEXT NOT NULL PRIMARY KEY,\n"
    "  \"storage_key\" TEXT NOT NULL\n"
    ");";

}  // namespace

Status upload_media(const std::string& server_url, const std::string& access_token, const std::string& contact_id,
                    const std::string& extension, const std::string& mime, std::string_view bytes) {
  LUMARET_ASSIGN(const cloud::CurlApi* api, cloud::curl_api());
  std::unique_ptr<CURL, void (*)(CURL*)> curl(api->easy_init(), api->easy_cleanup);
  if (!curl) return make_error(ErrorKind::failed, "could not create the HTTP client");
  std::string url = cloud::trim_base(server_url) + "/api/media";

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
  api->easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
  api->easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  api->easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
  api->easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  CURLcode rc = api->easy_perform(curl.get());
  if (rc != CURLE_OK) return make_error(ErrorKind::io, api->easy_strerror(rc));
  long status = 0;
  api->easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299)
    return make_error(ErrorKind::failed, "media upload failed (" + cloud::status_text(status) +
                                             "): " + cloud::body_excerpt(body, {access_token}));
  try {
    // Any JSON value will do; nothing of it is used.
    nlohmann::json answer = nlohmann::json::parse(body);
    (void)answer;
  } catch (const nlohmann::json::exception& e) {
    return make_error(ErrorKind::invalid_input, clip_quoted(e.what()));
  }
  return ok_status();
}

Status note_pending_avatar_upload(sql::Connection& conn, const std::string& media_id, const std::string& storage_key) {
  LUMARET_TRY(conn.exec(kPendingTable));
  return conn.execute("INSERT OR REPLACE INTO \"SyncAvatarUpload\" (\"media_id\", \"storage_key\") VALUES (?1, ?2)",
                      media_id, storage_key);
}

void send_pending_avatar_uploads(sql::Connection& conn, const std::string& server_url,
                                 const std::string& access_token) {
  auto exists = conn.query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'SyncAvatarUpload'");
  if (!exists.ok() || *exists == 0) return;
  struct Pending {
    std::string media_id, key;
    std::optional<std::string> owner, mime;  // none: no longer the live picture the entry names
  };
  std::vector<Pending> list;
  {
    auto st = conn.prepare(
        "SELECT p.\"media_id\", p.\"storage_key\", m.\"owner_id\", m.\"mime\" FROM \"SyncAvatarUpload\" p LEFT JOIN "
        "\"Media\" m ON m.\"id\" = p.\"media_id\" AND m.\"kind\" = 'avatar' AND m.\"owner_type\" = 'contact' AND "
        "m.\"deleted_at\" IS NULL AND m.\"storage_key\" = p.\"storage_key\"");
    if (!st.ok()) {
      err_line("[sync] avatar upload: " + st.error_text());
      return;
    }
    for (;;) {
      auto more = st->step();
      if (!more.ok() || !*more) break;
      list.push_back(Pending{st->text(0), st->text(1), st->opt_text(2), st->opt_text(3)});
    }
  }
  auto forget = [&](const Pending& p) {
    (void)conn.execute("DELETE FROM \"SyncAvatarUpload\" WHERE \"media_id\" = ?1 AND \"storage_key\" = ?2", p.media_id,
                       p.key);
  };
  const std::filesystem::path root = app_data_folder();
  for (const auto& p : list) {
    if (!p.owner || !p.mime) {
      forget(p);
      continue;
    }
    std::string bytes;
    if (int err = read_media_file(root, p.key, bytes)) {
      // Without its file the picture can never be sent.
      err_line("[sync] avatar upload " + clip_quoted(p.media_id) + " dropped: " + os_error_text(err));
      forget(p);
      continue;
    }
    Status up = upload_media(server_url, access_token, *p.owner, extension_of_name(p.key), *p.mime, bytes);
    if (!up.ok()) {
      err_line("[sync] avatar upload " + clip_quoted(p.media_id) + " failed: " + up.error_text());
      continue;
    }
    forget(p);
    err_line("[sync] avatar bytes uploaded: " + clip_quoted(p.key));
  }
}

}  // namespace lumaret
