// lumaret-bridge --data-dir DIR --port N [ARGS...]
// Runs the application's start-up and setup step without a window and answers on 127.0.0.1 only:
//   POST /invoke/<command>   body: the JSON argument object
//                            200 + the JSON answer, 404 + "Command x not found", 400 + the error text;
//                            a failure names its kind in the header X-Lumaret-Error-Kind ("conflict", ...)
//   GET  /events             the events sent to the user interface, as Server-Sent Events
//   GET  /notifications      the desktop notifications shown since start, oldest first:
//                            a JSON array of {"title","body"}
//   GET  /files/<rest>       stored media, through the same handler as the shell's files scheme
//   POST /bridge/dialog-answer {"path": text|null}: what later open/save dialogs answer (null: cancelled)
//   GET  /bridge/dialogs     the dialogs shown so far: [{kind, title, filters, default_name, folder}]
//   GET  /bridge/ws-port     the loopback port of the WebSocket road for command calls (ws_channel.h),
//                            0 when it is not open
//   GET  anything else       the embedded front end (index.html for paths that name no file)
// The bound port is printed alone on the first line of standard output. Every request must name the
// bridge's own address as its Host ("127.0.0.1:PORT" or "localhost:PORT"), and a POST that carries an
// Origin must come from the bridge's own pages ("http://127.0.0.1:PORT"); others answer 403 and run
// nothing. SIGTERM or SIGINT ends the bridge within about two seconds, whatever still runs, with the
// database closed when no command holds it.
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/json_writer.h"
#include "files/files_scheme.h"
#include "host/boot_log.h"
#include "host/dispatcher.h"
#include "host/startup.h"
#include "support/headless_platform.h"
#include "ws_channel.h"

#ifdef LUMARET_HAVE_ASSETS
#include "assets/assets.h"
#endif

namespace fs = std::filesystem;
using namespace lumaret;

namespace {

struct Options {
  std::optional<fs::path> data_dir;
  int port = 0;
  std::vector<std::string> rest;
};

bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--data-dir" && i + 1 < argc) {
      if (!*argv[i + 1]) return false;  // an empty path has no absolute form
      o.data_dir = fs::absolute(argv[++i]);
    } else if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long p = std::strtol(argv[++i], &end, 10);
      if (!end || *end || p < 0 || p > 65535) return false;
      o.port = static_cast<int>(p);
    } else if (a == "--help" || a == "-h") {
      return false;
    } else {
      o.rest.push_back(a);
    }
  }
  return true;
}

// One open /events stream.
struct EventStream {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<HeadlessPlatform::Event> pending;
  bool closed = false;
};

std::string sse_frame(const HeadlessPlatform::Event& e) {
  std::string f = "event: " + e.name + "\n";
  // A payload is one JSON text; split on line ends anyway so a frame can never be cut short.
  size_t start = 0;
  for (;;) {
    size_t nl = e.payload.find('\n', start);
    f += "data: " + e.payload.substr(start, nl == std::string::npos ? std::string::npos : nl - start) + "\n";
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return f + "\n";
}

std::atomic<bool> g_stopping{false};

// How long a stop waits for work still running before the process ends anyway.
constexpr std::chrono::milliseconds kStopBudget{1500};

// A page of another site can reach this port by resolving its own name to 127.0.0.1 (DNS
// rebinding): its requests then name that site as their Host.
bool own_host(const httplib::Request& req, int port) {
  std::string host = req.get_header_value("Host");
  std::string suffix = ":" + std::to_string(port);
  return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

// Browsers send an Origin with every POST; a request without one comes from a test program.
bool own_origin(const httplib::Request& req, const std::string& origin) {
  return !req.has_header("Origin") || req.get_header_value("Origin") == origin;
}

// Open streams, so that a stop wakes them at once instead of at their next keep-alive.
std::mutex g_streams_mu;
std::vector<std::weak_ptr<EventStream>> g_streams;

void close_streams() {
  std::lock_guard lk(g_streams_mu);
  for (auto& w : g_streams) {
    if (auto s = w.lock()) {
      std::lock_guard slk(s->mu);
      s->closed = true;
      s->cv.notify_all();
    }
  }
}

}  // namespace

// The packaged library listens with a backlog of 5: connections opened together beyond that wait
// for a SYN retry (about a second). Listening again on the bound socket widens the queue.
class BridgeServer : public httplib::Server {
 public:
  void widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }
};

int main(int argc, char** argv) {
  if (auto code = handle_conversion_child(argc, argv)) return *code;

  Options opt;
  if (!parse_options(argc, argv, opt)) {
    std::fprintf(stderr, "usage: lumaret-bridge [--data-dir DIR] [--port N] [document...]\n");
    return 2;
  }
  if (opt.data_dir) {
    std::error_code ec;
    fs::create_directories(*opt.data_dir, ec);
    // Every part of the program that asks for the data folder must find this one.
    ::setenv("LUMARET_DATA_DIR", opt.data_dir->c_str(), 1);
  }

  // Browser tests pin "now" (RFC 3339): the clock starts at that instant and runs on from there.
  if (!clock::start_at_test_now()) {
    std::fprintf(stderr, "[bridge] LUMARET_TEST_NOW is not an RFC 3339 instant: %s\n", std::getenv("LUMARET_TEST_NOW"));
    return 2;
  }

  // SIGINT/SIGTERM are taken by a thread of their own so that the server can be stopped cleanly.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  HeadlessPlatform platform;
  StartupOptions so;
  so.shell_name = "bridge";
  so.platform = &platform;
  if (opt.data_dir) so.db_file = *opt.data_dir / "dev.db";
  auto app = start_app(so);
  if (!app) return 0;

  SetupOptions setup;
  setup.app_data_dir = app->data_dir;
  setup.argv.push_back(argv[0]);
  for (auto& a : opt.rest) setup.argv.push_back(a);
  if (Status st = run_setup_hooks(*app, platform, setup); !st.ok())
    fatal_panic("Failed to setup app: " + st.error_text());

  BridgeServer svr;
  // Small answers on a kept-alive connection must not wait for Nagle's 40 ms; end-to-end suites run
  // many browser connections at once, each of which holds a pool thread while it stays open.
  svr.set_tcp_nodelay(true);
  svr.set_keep_alive_max_count(1000);
  svr.new_task_queue = [] { return new httplib::ThreadPool(128); };

  int port = opt.port;  // the bound port, set before the server answers anything
  std::string own_page_origin;
  svr.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    const char* refused = !own_host(req, port) ? "refused: the request names another host"
                          : req.method == "POST" && !own_origin(req, own_page_origin)
                              ? "refused: the page is of another origin"
                              : nullptr;
    if (!refused) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_header(kErrorKindHeader, error_kind_name(ErrorKind::invalid_input));
    res.set_content(refused, "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  });

  svr.Post(R"(/invoke/([^/]*))", [&](const httplib::Request& req, httplib::Response& res) {
    std::string command = req.matches[1];
    auto answer = std::make_shared<std::promise<Reply>>();
    auto got = answer->get_future();
    bool handled;
    {
      std::lock_guard main(platform.main_lock());
      handled = dispatch_invoke(app->state, command, parse_invoke_args(req.body),
                                [answer](Reply r) { answer->set_value(std::move(r)); });
    }
    if (!handled) {
      res.status = 404;
      res.set_header(kErrorKindHeader, error_kind_name(ErrorKind::not_found));
      res.set_content(command_not_found(command), "text/plain; charset=utf-8");
      return;
    }
    if (got.wait_for(kInvokeTimeout) != std::future_status::ready) {
      res.status = 504;
      res.set_header(kErrorKindHeader, error_kind_name(ErrorKind::failed));
      res.set_content(no_answer_text(command), "text/plain; charset=utf-8");
      return;
    }
    Reply r = got.get();
    res.status = r.ok ? 200 : 400;
    if (!r.ok) res.set_header(kErrorKindHeader, error_kind_name(r.kind));
    // cpp-httplib gzips a bare "application/json" answer whenever the client accepts gzip, and each
    // answer then set up and tore down a 256 KB deflate state: more than most commands cost. With the
    // charset parameter the type is not on its list of compressible types.
    res.set_content(r.body, r.ok ? "application/json; charset=utf-8" : "text/plain; charset=utf-8");
  });

  svr.Get("/events", [&](const httplib::Request&, httplib::Response& res) {
    auto stream = std::make_shared<EventStream>();
    {
      std::lock_guard lk(g_streams_mu);
      g_streams.push_back(stream);
    }
    int id = platform.subscribe([stream](const HeadlessPlatform::Event& e) {
      std::lock_guard lk(stream->mu);
      stream->pending.push_back(e);
      stream->cv.notify_all();
    });
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream](size_t, httplib::DataSink& sink) {
          std::deque<HeadlessPlatform::Event> batch;
          {
            std::unique_lock lk(stream->mu);
            stream->cv.wait_for(lk, std::chrono::seconds(1),
                                [&] { return !stream->pending.empty() || stream->closed; });
            batch.swap(stream->pending);
          }
          if (g_stopping) return false;
          // A comment line every second keeps proxies quiet and notices a closed client.
          std::string out = batch.empty() ? std::string(": keep-alive\n\n") : std::string();
          for (const auto& e : batch) out += sse_frame(e);
          return sink.write(out.data(), out.size());
        },
        [&platform, id](bool) { platform.unsubscribe(id); });
  });

  svr.Get("/notifications", [&](const httplib::Request&, httplib::Response& res) {
    JsonWriter w;
    w.begin_array();
    for (const auto& [title, body] : platform.notifications()) {
      w.begin_object();
      w.key("title").value(title);
      w.key("body").value(body);
      w.end_object();
    }
    w.end_array();
    res.set_content(w.take(), "application/json");
  });

  svr.Get(R"(/files/.*)", [](const httplib::Request& req, httplib::Response& res) {
    // The raw target, still percent-encoded, as the shell's scheme handler receives it.
    FilesResponse r = serve_files_request(req.target);
    res.status = r.status;
    if (r.status == 200) res.set_content(r.body, r.content_type);
  });

  svr.Post("/bridge/dialog-answer", [&](const httplib::Request& req, httplib::Response& res) {
    auto j = nlohmann::json::parse(req.body, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("path") || !(j["path"].is_null() || j["path"].is_string())) {
      res.status = 400;
      res.set_content("expected {\"path\": text|null}", "text/plain; charset=utf-8");
      return;
    }
    platform.set_dialog_answer(j["path"].is_null() ? std::nullopt
                                                   : std::optional<std::string>(j["path"].get<std::string>()));
    res.set_content("null", "application/json");
  });

  svr.Get("/bridge/dialogs", [&](const httplib::Request&, httplib::Response& res) {
    JsonWriter w;
    w.begin_array();
    for (const auto& d : platform.dialogs()) {
      w.begin_object().field("kind", d.kind).field("title", d.title).key("filters").begin_array();
      for (const auto& f : d.filters) {
        w.begin_object().field("name", f.name).key("extensions").begin_array();
        for (const auto& e : f.extensions) w.value(e);
        w.end_array().end_object();
      }
      w.end_array().field("default_name", d.default_name).field("folder", d.folder).end_object();
    }
    w.end_array();
    res.set_content(w.take(), "application/json");
  });

  int ws_port = 0;  // set before the server answers anything
  svr.Get("/bridge/ws-port", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::to_string(ws_port), "application/json; charset=utf-8");
  });

  svr.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
#ifdef LUMARET_HAVE_ASSETS
    if (const assets::Asset* a = assets::resolve(req.path)) {
      res.set_content(reinterpret_cast<const char*>(a->data), a->size, a->mime);
      return;
    }
#endif
    res.status = 404;
    res.set_content("not found", "text/plain; charset=utf-8");
  });

  if (port == 0) {
    port = svr.bind_to_any_port("127.0.0.1");
  } else if (!svr.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::fprintf(stderr, "[bridge] cannot bind 127.0.0.1:%d\n", opt.port);
    return 1;
  }
  svr.widen_backlog();
  own_page_origin = "http://127.0.0.1:" + std::to_string(port);
  // Only the pages this bridge serves may call over the WebSocket: any other page the browser shows
  // could otherwise reach the loopback port too.
  WsChannel ws(app->state, platform, own_page_origin);
  ws_port = ws.start();
  std::printf("%d\n", port);
  std::fflush(stdout);
  std::fprintf(stderr, "[bridge] listening on http://127.0.0.1:%d\n", port);

  // The stop runs here, not after the listening ends: the server waits for every connection it
  // serves, and a command may run for minutes (a cloud call, a conversion).
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    g_stopping = true;
    close_streams();
    svr.stop();
    // The threads that hold connections first, the shared connection last, so that the WAL is
    // merged into dev.db; each wait ends with the budget.
    if (!stop_app(*app, std::chrono::steady_clock::now() + kStopBudget))
      std::fprintf(stderr, "[bridge] stopped with work still running\n");
    std::fflush(nullptr);
    std::_Exit(0);
  });

  svr.listen_after_bind();
  // Listening ends only through the stopper, or when the socket fails: stop the same way.
  ::kill(::getpid(), SIGTERM);
  stopper.join();
  return 0;
}
