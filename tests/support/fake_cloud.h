#pragma once
// A loopback cloud server for tests and benchmarks, written from the API's endpoints and records:
// login, refresh, manifest, push, pull, media download and the two recognition uploads. Tests
// change its data and inject failures through the public members (guarded by `mu`).
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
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
  bool keep_bodies = true;            // benchmarks turn this off
  size_t bytes_received = 0;          // request bodies, all endpoints

  FakeCloud() {
    auto route = [this](const char* path, auto fn) {
      std::string pattern = std::string("(.*)") + path;
      auto h = [this, path, fn](const httplib::Request& req, httplib::Response& res) {
        Hook hook;
        {
          std::lock_guard lk(mu);
          bytes_received += req.body.size();
          Seen s{req.method, req.path, req.get_header_value("Authorization"), keep_bodies ? req.body : std::string(),
                 req.headers, std::nullopt};
          if (req.has_file("file")) s.file = req.get_file_value("file");
          seen.push_back(std::move(s));
          auto it = hooks.find(path);
          if (it != hooks.end()) hook = it->second;
        }
        if (hook && hook(req, res)) return;
        std::lock_guard lk(mu);
        fn(req, res);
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
      res.set_content(json{{"access_token", access_token}, {"refresh_token", refresh_token}, {"user_id", user_id},
                           {"device_id", device_id}}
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
          if (conflict_ids.count(id)) {
            conflicts.push_back({{"kind", p.kind}, {"row_id", id}, {"reason", "stale"}});
          } else {
            accepted.push_back(id);
          }
          if (keep_bodies) p.rows.push_back(r);
        }
        pushed.push_back(std::move(p));
      }
      ++revision;
      res.set_content(json{{"accepted", accepted}, {"conflicts", conflicts}, {"server_revision", revision}}.dump(),
                      "application/json");
    });
    post("/api/sync/pull", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorized(req, res)) return;
      json b = json::parse(req.body);
      int64_t since = b["since_revision"].get<int64_t>();
      size_t limit = b["limit"].is_null() ? 1000 : b["limit"].get<size_t>();
      json rows = json::array();
      int64_t latest = since;
      bool more = false;
      // Changes are kept in revision order: start at the first one after `since`.
      auto first = std::partition_point(changes.begin(), changes.end(),
                                        [&](const json& c) { return c["revision"].get<int64_t>() <= since; });
      for (auto it = first; it != changes.end(); ++it) {
        const json& c = *it;
        if (rows.size() == limit) {
          more = true;
          break;
        }
        rows.push_back(c);
        latest = c["revision"].get<int64_t>();
      }
      res.set_content(json{{"rows", rows}, {"latest_revision", latest}, {"has_more", more}}.dump(), "application/json");
    });
    auto [mp, mh] = route("/blob", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorized(req, res)) return;
      std::string id = req.matches[2];
      auto it = blobs.find(id);
      if (it == blobs.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    (void)mp;
    svr_.Get(R"((.*)/api/media/([^/]+)/blob)", mh);
    post("/api/cards/extract", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(card_answer, "application/json");
    });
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

 private:
  bool authorized(const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") == "Bearer " + access_token) return true;
    res.status = 401;
    res.set_content("token expired", "text/plain");
    return false;
  }

  httplib::Server svr_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace lumaret::testing_support
