#pragma once
// A loopback cloud server for tests and benchmarks, written from the API's endpoints and records:
// login, refresh, manifest, push, pull, media upload and download and the two recognition uploads.
// Tests change its data and inject failures through the public members (guarded by `mu`).
//
// With `shared_account` on, it keeps one account's rows for several devices as the service does:
// each login from another installation is a device of its own (its own tokens), every pushed row
// is stored (for kinds with updated_at only when it is newer than the stored one), each stored row
// is listed to the other devices, and an uploaded avatar becomes the contact's one media row on the
// server (with its size and sha256), listed to every device, its bytes served by the row's id.
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lumaret::testing_support {

class FakeCloud {
 public:
  using json = nlohmann::json;

  struct Seen {
    std::string method, path, authorization, body;
    httplib::Headers headers;
    std::optional<httplib::MultipartFormData> file;
  };
  struct Pushed {
    std::string device_id, kind;
    std::vector<json> rows;
  };

  // Overrides an endpoint: return true when the handler answered the request itself.
  using Hook = std::function<bool(const httplib::Request&, httplib::Response&)>;

  std::mutex mu;
  // Server state.
  std::string access_token = "at-1";
  std::string refresh_token = "rt-1";
  int refreshes = 0;
  bool refresh_sends_new_refresh_token = false;
  std::string user_id = "cloud-user";
  std::string device_id = "dev-1";
  int64_t revision = 0;
  std::vector<json> changes;           // ChangeRow objects, in revision order
  std::set<std::string> conflict_ids;  // pushed row ids answered as conflicts
  std::map<std::string, std::string> blobs;
  std::string card_answer;
  std::string voice_answer = R"({"text":"你好"})";
  // What came in.
  std::vector<Seen> seen;
  std::vector<Pushed> pushed;
  std::map<std::string, Hook> hooks;  // keyed by the path after any prefix, e.g. "/api/sync/pull"
  // Called after the server did its work: true loses the answer (the client gets a 502).
  std::function<bool(const std::string& path)> lose_answer;
  bool keep_bodies = true;            // benchmarks turn this off
  size_t bytes_received = 0;          // request bodies, all endpoints
  // The shared account (see above).
  bool shared_account = false;
  std::map<std::string, json> rows;                    // "kind\nkey" -> the row as stored
  std::map<std::string, std::string> device_of_token;  // devices after the first
  std::map<std::string, std::string> device_of_install;
  int media_uploads = 0;       // accepted avatar uploads
  int short_blobs = 0;         // the next this many media downloads answer 200 with half the bytes
  bool reverse_pages = false;  // hands each pull page's changes over newest first
  // Refuses a pushed row of a kind with updated_at that is not newer than the stored one, as a
  // conflict "stale" (off: it is answered as accepted and dropped).
  bool refuse_stale = false;
  // Lists every change to every device, the one that pushed it too.
  bool echo_own = false;
  // What a backup of the server holds; restoring one takes the server back to it.
  struct Backup {
    std::map<std::string, json> rows;
    std::vector<json> changes;
    int64_t revision = 0;
  };
  // The server's clock for the rows it makes (uploaded avatars).
  std::function<std::string()> now = [] {
    auto t = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return std::string(buf);
  };

  FakeCloud() {
    auto route = [this](const char* path, auto fn) {
      std::string pattern = std::string("(.*)") + path;
      auto h = [this, path, fn](const httplib::Request& req, httplib::Response& res) {
        Hook hook;
        {
          std::lock_guard lk(mu);
          bytes_received += req.body.size();
          Seen s{
              req.method,  req.path,    req.get_header_value("Authorization"), keep_bodies ? req.body : std::string(),
              req.headers, std::nullopt};
          if (req.has_file("file")) s.file = req.get_file_value("file");
          seen.push_back(std::move(s));
          auto it = hooks.find(path);
          if (it != hooks.end()) hook = it->second;
        }
        if (hook && hook(req, res)) return;
        std::lock_guard lk(mu);
        fn(req, res);
        if (lose_answer && lose_answer(path)) {
          res.status = 502;
          res.set_content("answer lost", "text/plain");
        }
      };
      return std::make_pair(pattern, h);
    };
    auto post = [&](const char* path, auto fn) {
      auto [p, h] = route(path, fn);
      svr_.Post(p, h);
    };
    post("/api/auth/login", [this](const httplib::Request& req, httplib::Response& res) {
      json b = json::parse(req.body);
      if (b.value("password", "") != "secret") {
        res.status = 401;
        res.set_content("bad credentials", "text/plain");
        return;
      }
      std::string device = device_id, access = access_token, refresh = refresh_token;
      if (shared_account) {
        std::string install = b["device"].value("install_id", "");
        auto [it, fresh] = device_of_install.emplace(install, "");
        if (fresh)
          it->second = device_of_install.size() == 1 ? device_id : "dev-" + std::to_string(device_of_install.size());
        device = it->second;
        if (device != device_id) {
          access = "at-" + device;
          refresh = "rt-" + device;
          device_of_token[access] = device;
        }
      }
      res.set_content(
          json{{"access_token", access}, {"refresh_token", refresh}, {"user_id", user_id}, {"device_id", device}}
              .dump(),
          "application/json");
    });
    post("/api/auth/refresh", [this](const httplib::Request& req, httplib::Response& res) {
      json b = json::parse(req.body);
      if (b.value("refresh_token", "") != refresh_token) {
        res.status = 401;
        res.set_content("refresh token expired", "text/plain");
        return;
      }
      ++refreshes;
      access_token = "at-" + std::to_string(refreshes + 1);
      json out{{"access_token", access_token}};
      if (refresh_sends_new_refresh_token) {
        refresh_token = "rt-" + std::to_string(refreshes + 1);
        out["refresh_token"] = refresh_token;
      }
      res.set_content(out.dump(), "application/json");
    });
    post("/api/sync/manifest", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorized(req, res)) return;
      res.set_content(json{{"schema_version", 1}, {"server_revision", revision}}.dump(), "application/json");
    });
    post("/api/sync/push", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorized(req, res)) return;
      json b = json::parse(req.body);
      json accepted = json::array(), conflicts = json::array();
      for (const auto& e : b["entities"]) {
        Pushed p{b["device_id"].get<std::string>(), e["kind"].get<std::string>(), {}};
        for (const auto& r : e["rows"]) {
          std::string id = r.value("id", "");
          if (conflict_ids.count(id) || (shared_account && !store(p.kind, r, device_of(req)))) {
            conflicts.push_back({{"kind", p.kind}, {"row_id", id}, {"reason", "stale"}});
          } else {
            accepted.push_back(id);
          }
          if (keep_bodies) p.rows.push_back(r);
        }
        pushed.push_back(std::move(p));
      }
      if (!shared_account) ++revision;
      res.set_content(json{{"accepted", accepted}, {"conflicts", conflicts}, {"server_revision", revision}}.dump(),
                      "application/json");
    });
    post("/api/sync/pull", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorized(req, res)) return;
      json b = json::parse(req.body);
      int64_t since = b["since_revision"].get<int64_t>();
      size_t limit = b["limit"].is_null() ? 1000 : b["limit"].get<size_t>();
      json page = json::array();
      int64_t latest = since;
      bool more = false;
      const std::string requester = device_of(req);
      // Changes are kept in revision order: start at the first one after `since`. A device is not
      // handed its own changes back.
      auto first = std::partition_point(changes.begin(), changes.end(),
                                        [&](const json& c) { return c["revision"].get<int64_t>() <= since; });
      for (auto it = first; it != changes.end(); ++it) {
        const json& c = *it;
        if (page.size() == limit) {
          more = true;
          break;
        }
        latest = c["revision"].get<int64_t>();
        auto origin = c.find("origin");
        if (origin == c.end()) {
          page.push_back(c);
        } else if (echo_own || *origin != requester) {
          json listed = c;
          listed.erase("origin");
          page.push_back(std::move(listed));
        }
      }
      if (reverse_pages) std::reverse(page.begin(), page.end());
      res.set_content(json{{"rows", page}, {"latest_revision", latest}, {"has_more", more}}.dump(), "application/json");
    });
    auto [mp, mh] = route("/blob", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorized(req, res)) return;
      std::string id = req.matches[2];
      auto it = blobs.find(id);
      if (it == blobs.end()) {
        res.status = 404;
        return;
      }
      std::string bytes = it->second;
      if (short_blobs > 0) {
        --short_blobs;
        bytes.resize(bytes.size() / 2);
      }
      res.set_content(bytes, "application/octet-stream");
    });
    (void)mp;
    svr_.Get(R"((.*)/api/media/([^/]+)/blob)", mh);
    post("/api/media", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorized(req, res)) return;
      if (!req.has_file("file") || !req.has_file("owner_id")) {
        res.status = 400;
        res.set_content("missing parts", "text/plain");
        return;
      }
      auto file = req.get_file_value("file");
      std::string owner = req.get_file_value("owner_id").content;
      std::string id = "srv-media-" + std::to_string(++media_uploads);
      std::string ext = file.filename.substr(file.filename.rfind('.') + 1);
      std::string key = user_id + "/avatar/contact/" + owner + "/" + id + "." + ext;
      blobs[id] = file.content;
      if (shared_account) {
        std::string at = now();
        json row{{"id", id},
                 {"user_id", user_id},
                 {"kind", "avatar"},
                 {"owner_type", "contact"},
                 {"owner_id", owner},
                 {"mime", file.content_type},
                 {"size_bytes", file.content.size()},
                 {"sha256", sha256_hex(file.content)},
                 {"filename", key},
                 {"storage_key", key},
                 {"created_at", at},
                 {"updated_at", at}};
        // The contact's picture is the newest: the row of an earlier one goes.
        for (auto it = rows.begin(); it != rows.end();)
          it = it->first.rfind("media\n", 0) == 0 && it->second.value("owner_id", "") == owner ? rows.erase(it)
                                                                                               : std::next(it);
        rows["media\n" + id] = row;
        // Every device gets the row, the uploading one too: the upload carries no device.
        changes.push_back(
            json{{"kind", "media"}, {"op", "INSERT"}, {"row_id", id}, {"data", row}, {"revision", ++revision}});
      }
      res.set_content(json{{"id", id}}.dump(), "application/json");
    });
    post("/api/cards/extract",
         [this](const httplib::Request&, httplib::Response& res) { res.set_content(card_answer, "application/json"); });
    post("/api/voice/recognize", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(voice_answer, "application/json");
    });
    port_ = svr_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
    while (!svr_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~FakeCloud() {
    svr_.stop();
    if (thread_.joinable()) thread_.join();
  }

  int port() const { return port_; }
  std::string url(const std::string& prefix = "") const { return "http://127.0.0.1:" + std::to_string(port_) + prefix; }

  // Appends a change the server hands down on the next pull; answers its revision.
  int64_t add_change(const std::string& kind, const std::string& op, const std::string& row_id,
                     std::optional<json> data) {
    std::lock_guard lk(mu);
    json c{{"kind", kind}, {"op", op}, {"row_id", row_id}, {"revision", ++revision}};
    if (data) c["data"] = *data;
    changes.push_back(std::move(c));
    return revision;
  }
  std::vector<Seen> requests() {
    std::lock_guard lk(mu);
    return seen;
  }
  std::vector<std::string> paths() {
    std::lock_guard lk(mu);
    std::vector<std::string> out;
    for (const auto& s : seen) out.push_back(s.path);
    return out;
  }
  void set_hook(const std::string& path, Hook h) {
    std::lock_guard lk(mu);
    hooks[path] = std::move(h);
  }
  void clear_seen() {
    std::lock_guard lk(mu);
    seen.clear();
    pushed.clear();
  }

  Backup backup() {
    std::lock_guard lk(mu);
    return Backup{rows, changes, revision};
  }
  void restore(const Backup& b) {
    std::lock_guard lk(mu);
    rows = b.rows;
    changes = b.changes;
    revision = b.revision;
  }

  // The stored rows of a kind, by key (the shared account).
  std::map<std::string, json> stored(const std::string& kind) {
    std::lock_guard lk(mu);
    std::map<std::string, json> out;
    for (const auto& [k, v] : rows)
      if (k.rfind(kind + "\n", 0) == 0) out.emplace(k.substr(kind.size() + 1), v);
    return out;
  }

 private:
  static std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
      out += hex[digest[i] >> 4];
      out += hex[digest[i] & 15];
    }
    return out;
  }
  std::string device_of(const httplib::Request& req) {
    std::string auth = req.get_header_value("Authorization");
    auto it = device_of_token.find(auth.rfind("Bearer ", 0) == 0 ? auth.substr(7) : auth);
    return it == device_of_token.end() ? device_id : it->second;
  }
  bool authorized(const httplib::Request& req, httplib::Response& res) {
    std::string auth = req.get_header_value("Authorization");
    if (auth == "Bearer " + access_token) return true;
    if (auth.rfind("Bearer ", 0) == 0 && device_of_token.count(auth.substr(7))) return true;
    res.status = 401;
    res.set_content("token expired", "text/plain");
    return false;
  }
  // Stores one pushed row of the shared account and lists it to the other devices: a row of a kind
  // with updated_at only when it is newer than the stored one, any other row whenever it comes.
  // Links without an id of their own are named by their two keys (their pushed id is new in every
  // pass). False: a row older than the stored one, which `refuse_stale` refuses.
  bool store(const std::string& kind, json row, const std::string& device) {
    static const std::set<std::string> timed = {"contact", "project", "setting", "note", "event", "action", "media"};
    std::string key = row.value("id", "");
    std::string id = key;
    if (kind == "contact_tag" || kind == "project_contact") {
      key = kind == "contact_tag" ? row.value("contact_id", "") + "|" + row.value("tag_id", "")
                                  : row.value("project_id", "") + "|" + row.value("contact_id", "");
    }
    auto it = rows.find(kind + "\n" + key);
    bool fresh = it == rows.end();
    if (!fresh && timed.count(kind) && row.value("updated_at", "") <= it->second.value("updated_at", ""))
      return !refuse_stale;
    rows[kind + "\n" + key] = row;
    changes.push_back(json{{"kind", kind},
                           {"op", fresh ? "INSERT" : "UPDATE"},
                           {"row_id", id},
                           {"data", row},
                           {"revision", ++revision},
                           {"origin", device}});
    return true;
  }

  httplib::Server svr_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace lumaret::testing_support
