// Avatars and media rows: the upload, the data-URL reads, the deletes and the owner listing.
#include <cstdio>
#include <filesystem>

#include "business/media.h"
#include "core/clock.h"
#include "core/data_dir.h"
#include "core/error_text.h"
#include "core/sha256.h"
#include "files/media_store.h"
#include "framework/command.h"
#include "framework/runtime.h"
#include "records.h"
#include "sync/config.h"
#include "sync/media_upload.h"

namespace lumaret {
namespace {

// 2 * 1024 * 1024, compared with the parsed bytes and not with the length of the data URL. Exactly
// 2097152 bytes pass; 2097153 are refused.
constexpr size_t kMaxAvatarBytes = 2097152;

// The reply pairs the stored row with the data URL the caller sent, so the picture is not read
// back from the disk.
struct AvatarUploadResult {
  MediaItem media;
  std::string data_url;
};

void write_json(JsonWriter& w, const AvatarUploadResult& r) {
  w.begin_object().key("media");
  // The qualifier picks the record writer of the enclosing namespace; the overloads declared in
  // this unnamed namespace would otherwise hide it from ordinary lookup.
  lumaret::write_json(w, r.media);
  w.field("data_url", r.data_url).end_object();
}

// An empty list is written as an empty array.
void write_json(JsonWriter& w, const std::vector<MediaItem>& list) {
  w.begin_array();
  for (const auto& m : list) lumaret::write_json(w, m);
  w.end_array();
}

// Media commands take the id as `media_id` or, as older front ends send it, `mediaId`.
Result<std::string> media_id_arg(CommandCall& c) {
  // Any failure to read media_id leads to a try with mediaId. When both fail, the error returned
  // is the one for media_id.
  auto id = c.text("media_id");
  if (id.ok()) return id;
  auto alt = c.text("mediaId");
  return alt.ok() ? alt : id;
}

// Carries what the send needs out of the database callback, so the network step can start after
// the callback has returned. The two strings stay empty when the setting is absent or could not be
// read.
struct UploadOutcome {
  MediaItem media;
  std::string server_url, access_token;
};

// Checks the arguments and the payload, writes the file, records it in one transaction, then tries
// to send it to the server. Each early exit answers with an error and returns, so one call gives
// one reply. The order matters: the file comes before the rows because they hold its storage key,
// and the send comes after the commit because it works on the committed item.
void upload_avatar(CommandCall& c, const Responder& respond) {
  auto user_id = c.text("user_id");
  if (!user_id.ok()) return respond(Reply::error(user_id.error()));
  auto contact_id = c.text("contact_id");
  if (!contact_id.ok()) return respond(Reply::error(contact_id.error()));
  auto data_url = c.text("data_url");
  if (!data_url.ok()) return respond(Reply::error(data_url.error()));

  auto parsed = parse_data_url(*data_url);
  if (!parsed.ok()) return respond(Reply::error(parsed.error()));
  // These refer into parsed, which must stay alive and unchanged until the file and the row are
  // written.
  const std::string& bytes = parsed->bytes;
  const std::string& mime = parsed->mime;
  if (bytes.empty()) return respond(Reply::error(ErrorKind::invalid_input, "empty payload"));
  if (bytes.size() > kMaxAvatarBytes)
    return respond(Reply::error(ErrorKind::invalid_input, "avatar too large (" + std::to_string(bytes.size()) + " > " +
                                                              std::to_string(kMaxAvatarBytes) + ")"));
  // rfind with position 0 tests the start only: "image/png" gives 0 and passes, while "text/plain"
  // gives npos and is refused.
  if (mime.rfind("image/", 0) != 0)
    return respond(Reply::error(ErrorKind::invalid_input, "unsupported mime: " + clip_quoted(mime)));
  std::string sha = sha256_hex(bytes);
  std::string ext = avatar_extension(mime);
  if (!c.state().db) return respond(Reply::error(ErrorKind::failed, c.state_not_managed("db")));
  Database& db = *c.state().db;

  // Asked before anything is written: a refusal must leave nothing on the disk.
  if (Status ids = check_avatar_ids(*user_id, *contact_id); !ids.ok()) return respond(Reply::error(ids.error()));
  // A short database call of its own: the file is written between this one and the next, so a slow
  // disk does not keep the database busy.
  auto known = db.with([&](sql::Connection& conn) { return media::check_media_user(conn, *user_id); });
  if (!known.ok()) return respond(Reply::error(known.error()));
  const std::filesystem::path folder = data_dir();
  auto stored = store_avatar_file(folder, *user_id, *contact_id, ext, bytes);
  if (!stored.ok()) return respond(Reply::error(stored.error()));

  // Both rows change together or not at all, and a failure takes the new file back with them.
  auto outcome = db.with([&](sql::Connection& conn) -> Result<UploadOutcome> {
    LUMARET_ASSIGN(auto tx, sql::Transaction::begin(conn));
    media::AvatarRow row{
        *user_id, *contact_id, mime, static_cast<int64_t>(bytes.size()), sha, stored->storage_key, stored->storage_key};
    LUMARET_ASSIGN(MediaItem item, media::upsert_avatar_media(conn, row));
    LUMARET_TRY(media::set_contact_avatar(conn, stored->storage_key, mime, clock::now_text(), *contact_id));
    // The picture waits for the server from the moment it is stored: a crash during the upload
    // below leaves it for the next pass.
    LUMARET_TRY(note_pending_avatar_upload(conn, item.id, item.storage_key));
    LUMARET_TRY(tx.commit());
    UploadOutcome out{std::move(item), {}, {}};
    // Read after the commit, and errors are ignored: a setting that cannot be read only means the
    // picture is not sent now, and the stored avatar stays. The first * opens the Result, the
    // second the optional.
    if (auto v = config_get(conn, "server_url"); v.ok() && *v) out.server_url = **v;
    if (auto v = config_get(conn, "access_token"); v.ok() && *v) out.access_token = **v;
    return out;
  });
  if (!outcome.ok()) {
    // The rows were not committed, so nothing in the database refers to the new file.
    discard_avatar_file(folder, *stored);
    return respond(Reply::error(outcome.error()));
  }
  // Sent now when linked; bytes the server did not get (a failed upload, or no account linked yet)
  // wait for a later pass.
  if (!outcome->server_url.empty() && !outcome->access_token.empty()) {
    // Gives the sender a way to run single steps on the database instead of a connection held for
    // the whole call, so the database is taken only while a step runs.
    WithConnection with = [&](const std::function<Status(sql::Connection&)>& step) { return db.with(step); };
    AvatarSend sent = send_waiting_avatar(with, outcome->server_url, outcome->access_token, outcome->media.id,
                                          outcome->media.storage_key);
    // Only logged: the avatar is already stored and noted as pending, so the command still answers
    // with success.
    if (sent.outcome == AvatarSendOutcome::failed)
      std::fprintf(stderr, "[avatar] server byte upload failed (sent again by the next sync pass): %s\n",
                   sent.error.c_str());
  }
  JsonWriter w;
  // The move has to come last, since the send above still reads the item's id and storage key.
  write_json(w, AvatarUploadResult{std::move(outcome->media), *data_url});
  respond(Reply::json(w.take()));
}

}  // namespace

LUMARET_COMMANDS(media) {
  t.add_async(
      "upload_avatar",
      [](CommandCall& c, Responder respond) {
        // Disk, lock and network wait: on the blocking pool, never on a task worker.
        if (Runtime* rt = c.state().runtime) {
          // The job may run after this handler has returned, when the reference c may no longer be
          // valid, so it works on its own copy of the call.
          auto call = std::make_shared<CommandCall>(c);
          rt->spawn_blocking([call, respond] { upload_avatar(*call, respond); });
        } else {
          // Without a runtime the upload runs in place and has answered by the time the handler
          // returns.
          upload_avatar(c, respond);
        }
      },
      Takes::db);

  t.add_sync(
      "get_avatar",
      [](CommandCall& c) {
        LUMARET_ARG(user_id, c.text("user_id"));
        LUMARET_ARG(contact_id, c.text("contact_id"));
        // The result is an optional string, so the second callback writes the value itself; the
        // user may have no avatar to return.
        return c.with_db(
            [&](sql::Connection& conn) { return media::get_avatar(conn, data_dir(), user_id, contact_id); },
            [](JsonWriter& w, const std::optional<std::string>& v) { w.value(v); });
      },
      Takes::db);
  t.add_sync(
      "delete_avatar",
      [](CommandCall& c) {
        LUMARET_ARG(user_id, c.text("user_id"));
        LUMARET_ARG(contact_id, c.text("contact_id"));
        // For calls whose only outcome is success or an error; there is no value to encode.
        return c.with_db_unit(
            [&](sql::Connection& conn) { return media::delete_avatar(conn, data_dir(), user_id, contact_id); });
      },
      Takes::db);
  t.add_sync(
      "get_media_data_url",
      [](CommandCall& c) {
        // Resolved before the database is taken, so a call without a usable id fails without
        // touching it.
        LUMARET_ARG(id, media_id_arg(c));
        return c.with_db([&](sql::Connection& conn) { return media::get_media_data_url(conn, data_dir(), id); },
                         [](JsonWriter& w, const std::optional<std::string>& v) { w.value(v); });
      },
      Takes::db);
  t.add_sync(
      "delete_media",
      [](CommandCall& c) {
        LUMARET_ARG(id, media_id_arg(c));
        return c.with_db_unit([&](sql::Connection& conn) { return media::delete_media(conn, data_dir(), id); });
      },
      Takes::db);
  t.add_sync(
      "list_media_by_owner",
      [](CommandCall& c) {
        // All four arguments are required; the first one that cannot be read ends the call with
        // its error.
        LUMARET_ARG(user_id, c.text("user_id"));
        LUMARET_ARG(kind, c.text("kind"));
        LUMARET_ARG(owner_type, c.text("owner_type"));
        LUMARET_ARG(owner_id, c.text("owner_id"));
        return c.with_db(
            [&](sql::Connection& conn) {
              return media::list_media_by_owner(conn, user_id, kind, owner_type, owner_id);
            },
            [](JsonWriter& w, const std::vector<MediaItem>& v) { write_json(w, v); });
      },
      Takes::db);
}

}  // namespace lumaret
