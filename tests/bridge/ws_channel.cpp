/*
 * Answers command calls that arrive as WebSocket text frames, using a libsoup server on a thread
 * and main context of its own. on_text parses a frame, starts a time-out and dispatches the
 * command under the platform's main lock. The reply may come from any thread; a Handover carries
 * it back to the channel's loop, where settle sends it under the caller's id unless the time-out
 * came first. Connections and calls are touched on that one thread, so they need no lock. start()
 * waits until the port is known, and stop() has the loop quit and joins the thread.
 */
#include "ws_channel.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <future>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/json_writer.h"
#include "host/dispatcher.h"
#include "support/headless_platform.h"

namespace lumaret {

std::string no_answer_text(std::string_view command) { return "no answer from command " + std::string(command); }

namespace {

constexpr const char* kBadCall = R"(expected {"id": number or text, "cmd": text, "args": value})";

// One open connection. Created, used and released on the channel's thread only.
struct Peer {
  SoupWebsocketConnection* conn;
  // Holds a reference of its own, which the destructor drops. Calls in flight share the Peer, so
  // conn stays valid for them after on_closed has taken it out of the map. A copy would drop the
  // reference twice, hence the deleted copy operations.
  explicit Peer(SoupWebsocketConnection* c) : conn(static_cast<SoupWebsocketConnection*>(g_object_ref(c))) {}
  ~Peer() { g_object_unref(conn); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  void send(const std::string& text) {
    // A command can finish after the page has gone; its answer is then dropped.
    if (soup_websocket_connection_get_state(conn) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_send_text(conn, text.c_str());
  }
};

// One call waiting for its answer. Its fields are touched on the channel's thread only; the command's
// thread only hands the finished answer over.
struct Call {
  std::shared_ptr<Peer> peer;
  std::string id;  // the caller's id, as JSON text
  std::string command;
  // Borrowed: the main context owns the source. Null once the timer has fired or been destroyed.
  GSource* timer = nullptr;
  bool done = false;
};

// The id is written back as raw JSON, so 7 stays a number and "7" a string. The body travels as a
// JSON string, not as nested JSON: id 7 with the body null gives {"id":7,"ok":true,"body":"null"}.
std::string answer_frame(std::string_view id, const Reply& r) {
  JsonWriter w;
  w.begin_object().key("id").raw(id).field("ok", r.ok).field(r.ok ? "body" : "error", r.body);
  if (!r.ok) w.field("kind", error_kind_name(r.kind));
  w.end_object();
  return w.take();
}

// Sends the first of the answer and the time-out; the other finds the call done.
void settle(Call& call, const Reply& r) {
  if (call.done) return;
  call.done = true;
  if (call.timer) {
    // Destroying the source also frees the reference to the call that its callback held. The
    // caller must therefore hold one of its own, as both callbacks and on_text do.
    GSource* t = call.timer;
    call.timer = nullptr;
    g_source_destroy(t);
  }
  call.peer->send(answer_frame(call.id, r));
}

struct Handover {
  std::shared_ptr<Call> call;
  Reply reply;
};

}  // namespace

struct WsChannel::Impl {
  AppState& state;
  HeadlessPlatform& platform;
  std::string origin;
  GMainContext* ctx = nullptr;
  GMainLoop* loop = nullptr;
  SoupServer* server = nullptr;
  std::thread thread;
  std::map<SoupWebsocketConnection*, std::shared_ptr<Peer>> peers;

  Impl(AppState& s, HeadlessPlatform& p, std::string o) : state(s), platform(p), origin(std::move(o)) {}

  void on_text(const std::shared_ptr<Peer>& peer, std::string_view text) {
    // The arguments sit one level down in the frame.
    bool too_deep = false;
    // With one level more for the frame, arguments may nest as deep here as kMaxJsonDepth allows.
    // Excess depth is only noted in too_deep and passed on with the arguments, so the refusal goes
    // out under the call's id.
    auto msg = parse_json_bounded(text, kMaxJsonDepth + 1, too_deep);
    const nlohmann::json* id = nullptr;
    if (msg.is_object()) {
      if (auto it = msg.find("id"); it != msg.end() && (it->is_number() || it->is_string())) id = &*it;
    }
    auto cmd = id ? msg.find("cmd") : msg.end();
    // A readable id is used even for a bad call: {"id":1} is answered under 1, while
    // {"id":[1],"cmd":"x"} is answered under null.
    if (!id || cmd == msg.end() || !cmd->is_string()) {
      peer->send(answer_frame(id ? id->dump() : "null", Reply::error(ErrorKind::invalid_input, kBadCall)));
      return;
    }
    auto call = std::make_shared<Call>();
    call->peer = peer;
    call->id = id->dump();
    call->command = cmd->get<std::string>();
    auto args_it = msg.find("args");
    InvokeArgs args = object_args(args_it == msg.end() ? nlohmann::json::object() : std::move(*args_it));
    args.too_deep = too_deep;

    // The timer has to be in place before the dispatch, because a command may answer before
    // dispatch_invoke returns and settle must then find the timer to cancel it.
    call->timer = g_timeout_source_new_seconds(static_cast<guint>(kInvokeTimeout.count()));
    g_source_set_callback(
        call->timer,
        [](gpointer data) -> gboolean {
          Call& c = **static_cast<std::shared_ptr<Call>*>(data);
          c.timer = nullptr;  // removed by returning G_SOURCE_REMOVE
          settle(c, Reply::error(ErrorKind::failed, no_answer_text(c.command)));
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Call>(call), [](gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); });
    g_source_attach(call->timer, ctx);
    g_source_unref(call->timer);  // the context holds it until it is destroyed

    GMainContext* context = ctx;
    // The answer may come from any thread: it is handed to this thread's loop. The responder gives its
    // reference away, so the connection is only ever released here.
    Responder respond = [call, context](Reply r) mutable {
      // Moving the call out makes a responder good for one answer only. It captures the context
      // rather than this, so a late answer does not touch the Impl.
      auto* h = new Handover{std::move(call), std::move(r)};
      // On the channel's own thread GLib runs the callback at once, inside dispatch_invoke and
      // under the main lock; from another thread it is queued for the loop.
      g_main_context_invoke_full(
          context, G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            auto* h = static_cast<Handover*>(data);
            settle(*h->call, h->reply);
            return G_SOURCE_REMOVE;
          },
          h, [](gpointer data) { delete static_cast<Handover*>(data); });
    };
    bool handled;
    {
      std::lock_guard main(platform.main_lock());
      handled = dispatch_invoke(state, call->command, std::move(args), std::move(respond));
    }
    // Settling here also cancels the time-out, which would otherwise keep the call alive until it
    // fired.
    if (!handled) settle(*call, Reply::error(ErrorKind::not_found, command_not_found(call->command)));
  }

  static void on_message(SoupWebsocketConnection* conn, gint type, GBytes* message, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto it = self->peers.find(conn);
    if (it == self->peers.end()) return;
    // This copy keeps the peer alive while the message is handled, even if its map entry goes
    // meanwhile.
    std::shared_ptr<Peer> peer = it->second;
    if (type != SOUP_WEBSOCKET_DATA_TEXT) {
      peer->send(answer_frame("null", Reply::error(ErrorKind::invalid_input, kBadCall)));
      return;
    }
    gsize size = 0;
    // GLib may return null for an empty message; it is then parsed as empty text and answered as a
    // bad call.
    const char* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
    self->on_text(peer, std::string_view(bytes ? bytes : "", size));
  }

  static void on_closed(SoupWebsocketConnection* conn, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    g_signal_handlers_disconnect_by_data(conn, self);
    self->peers.erase(conn);
  }

  static void on_connect(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* conn, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Argument objects are as large as the page sends, as on the HTTP road.
    soup_websocket_connection_set_max_incoming_payload_size(conn, 0);
    // libsoup does not keep the connection for the handler, so the reference taken by Peer is what
    // holds it open.
    self->peers.emplace(conn, std::make_shared<Peer>(conn));
    g_signal_connect(conn, "message", G_CALLBACK(on_message), self);
    g_signal_connect(conn, "closed", G_CALLBACK(on_closed), self);
  }

  void run(std::promise<int>& bound) {
    // Pushed before the server is made, so that libsoup attaches its sources to this context and
    // its callbacks run on this thread.
    g_main_context_push_thread_default(ctx);
    server = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr));
    // libsoup itself refuses a handshake whose Origin header differs from origin.
    soup_server_add_websocket_handler(server, nullptr, origin.c_str(), nullptr, on_connect, this, nullptr);
    GError* err = nullptr;
    int port = 0;
    // Port 0 lets the system pick a free one, which is then read back from the server's address.
    if (soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &err)) {
      GSList* uris = soup_server_get_uris(server);
      if (uris) port = g_uri_get_port(static_cast<GUri*>(uris->data));
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    } else {
      std::fprintf(stderr, "[bridge] WebSocket channel cannot listen: %s\n", err ? err->message : "?");
      g_clear_error(&err);
    }
    // Set on failure too, as 0, because start() blocks until a value arrives.
    bound.set_value(port);
    if (port > 0) g_main_loop_run(loop);
    // The handlers carry a pointer to this Impl, so they are disconnected before the peers are
    // released.
    for (auto& [conn, peer] : peers) g_signal_handlers_disconnect_by_data(conn, this);
    peers.clear();
    soup_server_disconnect(server);
    g_clear_object(&server);
    g_main_context_pop_thread_default(ctx);
  }
};

WsChannel::WsChannel(AppState& state, HeadlessPlatform& platform, std::string origin)
    : impl_(std::make_unique<Impl>(state, platform, std::move(origin))) {}

WsChannel::~WsChannel() { stop(); }

int WsChannel::start() {
  // A channel starts once: ctx stays set after a stop or a failed start, and a further call
  // returns 0.
  if (impl_->ctx) return 0;
  // The context outlives the channel: commands still running hold it to hand their answers over.
  impl_->ctx = g_main_context_new();
  impl_->loop = g_main_loop_new(impl_->ctx, FALSE);
  std::promise<int> bound;
  auto port = bound.get_future();
  impl_->thread = std::thread([this, b = std::move(bound)]() mutable { impl_->run(b); });
  int p = port.get();
  // Without a port, run() skips the loop and ends by itself. Joining here leaves nothing for
  // stop() to do.
  if (p <= 0) impl_->thread.join();
  return p;
}

void WsChannel::stop() {
  // Makes stop() repeatable, so the destructor can call it after an explicit stop.
  if (!impl_->thread.joinable()) return;
  // Peers may be touched on the channel's thread only, so the closing runs there. The request is
  // queued, so it is not lost if the loop has yet to begin.
  g_main_context_invoke(
      impl_->ctx,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        for (auto& [conn, peer] : self->peers) {
          if (soup_websocket_connection_get_state(conn) == SOUP_WEBSOCKET_STATE_OPEN)
            soup_websocket_connection_close(conn, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
        }
        // Quits without waiting for the pages to answer the close, so an open connection does not
        // hold up the stop.
        g_main_loop_quit(self->loop);
        return G_SOURCE_REMOVE;
      },
      impl_.get());
  impl_->thread.join();
}

}  // namespace lumaret
