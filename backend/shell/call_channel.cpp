// The call channel between page and back end: the page's messages (command calls, notifications,
// questions) answered through WebKit's reply, and events sent to the page.
#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <string>

#include "core/err_line.h"
#include "core/json_writer.h"
#include "host/dispatcher.h"
#include "host/startup.h"
#include "shell/gtk_shell_internal.h"
#include "shell/page_script.h"

namespace lumaret::shell {

namespace {

std::string js_string_prop(JSCValue* obj, const char* name) {
  JSCValue* v = jsc_value_object_get_property(obj, name);
  std::string out;
  if (v && jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    out = s ? s : "";
    g_free(s);
  }
  if (v) g_object_unref(v);
  return out;
}

bool js_true_prop(JSCValue* obj, const char* name) {
  if (!jsc_value_is_object(obj)) return false;
  JSCValue* v = jsc_value_object_get_property(obj, name);
  bool yes = v && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
  if (v) g_object_unref(v);
  return yes;
}

// One pending answer to the page. Settled once, always on the GTK thread.
struct PageReply {
  WebKitScriptMessageReply* reply;
  JSCContext* ctx;
  PageReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), ctx(JSC_CONTEXT(g_object_ref(c))) {}
  ~PageReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(ctx);
  }
  void send(const std::string& envelope) {
    JSCValue* v = jsc_value_new_string(ctx, envelope.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  }
};

// WebKit's reply and JavaScriptCore's context may only be released on the GTK thread, but the last
// copy of a reply can go on a worker thread (an asynchronous command's callback is destroyed there,
// possibly after the main thread already ran the posted answer). The last release therefore always
// happens on the GTK thread.
std::shared_ptr<PageReply> make_page_reply(WebKitScriptMessageReply* reply, JSCContext* ctx) {
  return std::shared_ptr<PageReply>(new PageReply(reply, ctx), [](PageReply* p) {
    if (g_main_context_is_owner(g_main_context_default())) {
      delete p;
      return;
    }
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          delete static_cast<PageReply*>(data);
          return G_SOURCE_REMOVE;
        },
        p, nullptr);
  });
}

}  // namespace

gboolean GtkShell::Callbacks::message(WebKitUserContentManager*, JSCValue* msg, WebKitScriptMessageReply* reply,
                                      gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  auto pr = make_page_reply(reply, jsc_value_get_context(msg));
  // WebKitGTK does not say which frame sent a message: the bridge script, which alone can reach
  // this handler, marks it with its frame's address and whether that is the top frame.
  const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
  std::string from = jsc_value_is_object(msg) ? js_string_prop(msg, "from") : std::string();
  if (!uri || !is_app_uri(uri) || !is_app_uri(from) || !js_true_prop(msg, "top")) {
    err_line(std::string("[shell] refused a message from ") + (from.empty() ? (uri ? uri : "<no page>") : from));
    pr->send(envelope_err(ErrorKind::invalid_input, "call refused: not the app's origin"));
    return TRUE;
  }
  std::string kind = js_string_prop(msg, "k");
  if (kind == "invoke") {
    std::string cmd = js_string_prop(msg, "cmd");
    std::string args = js_string_prop(msg, "args");
    std::call_once(self->first_call_, [&] { err_line("[shell] first command call: " + cmd); });
    if (!self->app_) {
      pr->send(envelope_err(ErrorKind::not_found, command_not_found(cmd)));
      return TRUE;
    }
    // Test hooks: the window runner follows the page's commands as a browser's network log would.
    bool watched = self->test_hooks_;
    if (watched) err_line("[test] call " + cmd);
    invoke_command(self->app_->state, cmd, parse_invoke_args(args), [self, pr, watched, cmd](Reply r) {
      if (watched && r.ok) err_line("[test] answered " + cmd + " " + r.body.substr(0, 64 * 1024));
      std::string env = r.ok ? envelope_ok(r.body) : envelope_err(r.kind, r.body);
      if (self->on_main_thread()) {
        pr->send(env);
      } else {
        self->post_to_main([pr, env] { pr->send(env); });
      }
    });
  } else if (kind == "notify") {
    std::string title = js_string_prop(msg, "title");
    std::string body = js_string_prop(msg, "body");
    // libnotify talks D-Bus synchronously: keep it off the GTK thread.
    auto work = [self, pr, title, body] {
      bool ok = self->notify(title, body);
      self->post_to_main([pr, ok] {
        pr->send(ok ? envelope_ok("null") : envelope_err(ErrorKind::failed, "notification could not be shown"));
      });
    };
    if (self->app_ && self->app_->runtime) {
      self->app_->runtime->spawn_blocking(work);
    } else {
      work();
    }
  } else if (kind == "confirm") {
    self->confirm(js_string_prop(msg, "message"), js_string_prop(msg, "title"),
                  [pr](bool yes) { pr->send(envelope_ok(yes ? "true" : "false")); });
  } else if (kind == "notice") {
    // Answered at once: the page does not wait for the notice to close.
    self->notice(js_string_prop(msg, "message"));
    pr->send(envelope_ok("null"));
  } else {
    pr->send(envelope_err(ErrorKind::invalid_input, "unknown message kind"));
  }
  return TRUE;
}

void GtkShell::emit(const std::string& event, const std::string& json_payload) {
  std::string script = event_script(event, json_payload);
  post_to_main([this, script] {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

}  // namespace lumaret::shell
