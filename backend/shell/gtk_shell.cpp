#include "shell/gtk_shell.h"

#include <glib-unix.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "assets/assets.h"
#include "core/data_dir.h"
#include "core/err_line.h"
#include "core/json_writer.h"
#include "files/files_scheme.h"
#include "host/boot_log.h"
#include "host/dispatcher.h"
#include "host/startup.h"
#include "shell/accept_list.h"
#include "shell/page_dialogs.h"
#include "shell/page_script.h"

namespace fs = std::filesystem;

namespace lumaret::shell {

namespace {

constexpr const char* kHandler = "lumaret";
constexpr const char* kTestHandler = "lumaretTest";

// The application icon, drawn with cairo on a 64-unit grid: a blue rounded square with two linked
// dots. Drawing it here (and handing PNG files to the tray and the notifications) keeps the SVG
// renderer, several megabytes of library, out of the process.
constexpr int kIconPixels = 128;

cairo_surface_t* draw_icon() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kIconPixels, kIconPixels);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, kIconPixels / 64.0, kIconPixels / 64.0);
  auto rgb = [cr](unsigned hex) {
    cairo_set_source_rgb(cr, ((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0);
  };
  const double x = 4, y = 4, w = 56, h = 56, r = 14;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
  rgb(0x2563eb);
  cairo_fill(cr);
  rgb(0xffffff);
  cairo_arc(cr, 24, 26, 8, 0, 2 * G_PI);
  cairo_fill(cr);
  rgb(0xbfdbfe);
  cairo_arc(cr, 42, 38, 8, 0, 2 * G_PI);
  cairo_fill(cr);
  rgb(0xffffff);
  cairo_set_line_width(cr, 4);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, 24, 26);
  cairo_line_to(cr, 42, 38);
  cairo_stroke(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

std::string envelope_ok(const std::string& body) { return "{\"ok\":true,\"v\":" + body + "}"; }
std::string envelope_err(const std::string& text) {
  std::string s = "{\"ok\":false,\"e\":";
  JsonWriter::escape_into(s, text);
  s += "}";
  return s;
}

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

gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A stream over the body's bytes that owns them. GLib hands a destroy callback the data pointer, not
// an object of ours, so the string travels as the GBytes' user data and is deleted through it.
GInputStream* stream_owning(std::string body) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  return stream;
}

void add_filter(GtkFileChooser* chooser, const FileFilter& f) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, f.name.c_str());
  // Patterns match case-sensitively; each one spells the extension in any letter case.
  for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
  gtk_file_chooser_add_filter(chooser, filter);
}

}  // namespace

struct GtkShell::Callbacks {
  static void app_scheme(WebKitURISchemeRequest* req, gpointer) {
    const char* raw = webkit_uri_scheme_request_get_path(req);
    char* path = raw ? g_uri_unescape_string(raw, nullptr) : nullptr;
    const assets::Asset* a = assets::resolve(path ? path : (raw ? raw : ""));
    g_free(path);
    if (!a) {
      GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no front end embedded");
      webkit_uri_scheme_request_finish_error(req, e);
      g_error_free(e);
      return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(a->data, static_cast<gssize>(a->size), nullptr);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(a->size));
    webkit_uri_scheme_response_set_status(resp, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(resp, a->mime);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy().c_str());
    soup_message_headers_append(headers, "Content-Type", a->mime);
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(resp, headers);
    webkit_uri_scheme_request_finish_with_response(req, resp);
    g_object_unref(resp);
    g_object_unref(stream);
  }

  // Stored media (avatars) by storage key; the handler decides what may be served.
  static void files_scheme(WebKitURISchemeRequest* req, gpointer) {
    const char* raw = webkit_uri_scheme_request_get_path(req);
    FilesResponse r = serve_files_request(raw ? raw : "/");
    const auto size = static_cast<gint64>(r.body.size());
    GInputStream* stream = stream_owning(std::move(r.body));
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(resp, static_cast<guint>(r.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (r.status == 200) {
      webkit_uri_scheme_response_set_content_type(resp, r.content_type.c_str());
      soup_message_headers_append(headers, "Content-Type", r.content_type.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(resp, headers);
    webkit_uri_scheme_request_finish_with_response(req, resp);
    g_object_unref(resp);
    g_object_unref(stream);
  }

  static gboolean message(WebKitUserContentManager*, JSCValue* msg, WebKitScriptMessageReply* reply,
                          gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    auto pr = make_page_reply(reply, jsc_value_get_context(msg));
    // WebKitGTK does not say which frame sent a message: the bridge script, which alone can reach
    // this handler, marks it with its frame's address and whether that is the top frame.
    const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
    std::string from = jsc_value_is_object(msg) ? js_string_prop(msg, "from") : std::string();
    if (!uri || !is_app_uri(uri) || !is_app_uri(from) || !js_true_prop(msg, "top")) {
      err_line(std::string("[shell] refused a message from ") + (from.empty() ? (uri ? uri : "<no page>") : from));
      pr->send(envelope_err("call refused: not the app's origin"));
      return TRUE;
    }
    std::string kind = js_string_prop(msg, "k");
    if (kind == "invoke") {
      std::string cmd = js_string_prop(msg, "cmd");
      std::string args = js_string_prop(msg, "args");
      std::call_once(self->first_call_, [&] { err_line("[shell] first command call: " + cmd); });
      if (!self->app_) {
        pr->send(envelope_err("Command " + cmd + " not found"));
        return TRUE;
      }
      // Test hooks: the window runner follows the page's commands as a browser's network log would.
      bool watched = self->test_hooks_;
      if (watched) err_line("[test] call " + cmd);
      invoke_command(self->app_->state, cmd, parse_invoke_args(args), [self, pr, watched, cmd](Reply r) {
        if (watched && r.ok) err_line("[test] answered " + cmd + " " + r.body.substr(0, 64 * 1024));
        std::string env = r.ok ? envelope_ok(r.body) : envelope_err(r.body);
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
        self->post_to_main(
            [pr, ok] { pr->send(ok ? envelope_ok("null") : envelope_err("notification could not be shown")); });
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
      pr->send(envelope_err("unknown message kind"));
    }
    return TRUE;
  }

  static void test_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    char* s = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    err_line(std::string("[test] ") + (s ? s : ""));
    g_free(s);
  }

  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* nav =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
    std::string target = uri ? uri : "";
    if (self->allow_foreign_once_ && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      self->allow_foreign_once_ = false;
      return FALSE;
    }
    Navigation n =
        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? decide_new_window(target) : decide_navigation(target);
    if (n == Navigation::Allow) return FALSE;
    webkit_policy_decision_ignore(d);
    if (n == Navigation::OpenExternal) {
      err_line("[shell] opening in the default application: " + loggable_address(target));
      self->open_with_default(target);
    } else {
      err_line("[shell] refused navigation to " + target);
    }
    return TRUE;
  }

  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    if (event == WEBKIT_LOAD_STARTED || self->saved_umask_ < 0) return;
    ::umask(static_cast<mode_t>(self->saved_umask_));
    self->saved_umask_ = -1;
  }

  static void web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    err_line(std::string("[shell] web process ended (") +
             (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory") + "), reloading");
    webkit_web_view_load_uri(view, std::string(kStartUri).c_str());
  }

  // WebDriver (tests only): the session drives the one app view, which must exist already.
  static WebKitWebView* automation_view(WebKitAutomationSession*, gpointer self_ptr) {
    return static_cast<GtkShell*>(self_ptr)->view_;
  }

  static void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
    err_line("[test] automation session started");
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Lumaret");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&Callbacks::automation_view), self_ptr);
  }

  static gboolean delete_event(GtkWidget* w, GdkEvent*, gpointer) {
    // The window "main" only hides: the application lives on in the tray.
    gtk_widget_hide(w);
    return TRUE;
  }

  static void tray_show(GtkMenuItem*, gpointer self) { static_cast<GtkShell*>(self)->present_window(); }
  static void tray_quit(GtkMenuItem*, gpointer self) { static_cast<GtkShell*>(self)->quit(); }

  static void shortcut(const char*, gpointer self) {
    // keybinder reports presses only; a release sends nothing.
    static_cast<GtkShell*>(self)->emit("ctrl-k-pressed", "null");
  }

  static gboolean sig_quit(gpointer self) {
    err_line("[shell] quit requested by signal (test hook)");
    static_cast<GtkShell*>(self)->quit();
    return G_SOURCE_CONTINUE;
  }

  static gboolean sig_foreign(gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    const char* path = g_getenv("LUMARET_TEST_FOREIGN_HTML");
    if (path && self->view_) {
      std::string html = read_file(path);
      self->allow_foreign_once_ = true;
      webkit_web_view_load_html(self->view_, html.c_str(), "https://foreign.invalid/");
    }
    return G_SOURCE_CONTINUE;
  }
};

GtkShell::GtkShell(GtkApplication* gapp) : gapp_(gapp), main_thread_(std::this_thread::get_id()) {}

GtkShell::~GtkShell() { close(); }

void GtkShell::configure(ShellConfig config) { config_ = std::move(config); }

void GtkShell::attach(App& app) { app_ = &app; }

void GtkShell::show_window() {
  if (window_ && config_.window_visible) gtk_widget_show_all(window_);
}

std::string GtkShell::icon_dir() {
  fs::path dir = fs::path(g_get_user_cache_dir()) / config_.identifier / "icons";
  std::error_code ec;
  fs::create_directories(dir, ec);
  fs::path file = dir / "lumaret.png";
  // Rewritten at every start so an updated program never shows an older icon. An icon file of the
  // same name in another format, left by an earlier version, would be picked in its place.
  fs::remove(dir / "lumaret.svg", ec);
  cairo_surface_t* surface = draw_icon();
  cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  icon_path_ = file.string();
  return dir.string();
}

void GtkShell::create_window(const fs::path& data) {
  // Local storage and the rest of WebKit's site data must survive restarts: keep them in the data
  // folder, not in WebKit's ephemeral default.
  std::string base = (data / "webkit").string();
  std::string cache = (data / "webkit" / "cache").string();
  make_private_dir(data / "webkit" / "cache");
  make_private_dir(data / "webkit");
  // WebKit's network process writes the site data (local storage, caches, HSTS) with the mask it
  // inherits: it starts with an owner-only one, and the mask is given back once the first page
  // has committed, by which time the helper processes run.
  saved_umask_ = static_cast<int>(::umask(077));
  WebKitWebsiteDataManager* mgr = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                                  "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(mgr);
  g_object_unref(mgr);
  webkit_web_context_register_uri_scheme(context_, std::string(kAppScheme).c_str(), &Callbacks::app_scheme, this,
                                         nullptr);
  webkit_web_context_register_uri_scheme(context_, "files", &Callbacks::files_scheme, this, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(sec, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_secure(sec, "files");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, "files");

  content_ = webkit_user_content_manager_new();
  static const char* const allow[] = {"app://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(shell_object_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  // The handler lives in a world of its own: a frame's page scripts (an about:blank frame of the
  // app's origin included) cannot reach it, only the bridge script of the app's top frame.
  WebKitUserScript* bridge =
      webkit_user_script_new_for_world(bridge_world_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr);
  webkit_user_content_manager_add_script(content_, bridge);
  webkit_user_script_unref(bridge);
  g_signal_connect(content_, (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                   G_CALLBACK(&Callbacks::message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandler, kBridgeWorld);

  if (test_hooks_) {
    if (const char* path = g_getenv("LUMARET_TEST_SCRIPT")) {
      std::string src = read_file(path);
      WebKitUserScript* ts = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
      webkit_user_content_manager_add_script(content_, ts);
      webkit_user_script_unref(ts);
    }
    g_signal_connect(content_, (std::string("script-message-received::") + kTestHandler).c_str(),
                     G_CALLBACK(&Callbacks::test_message), this);
    webkit_user_content_manager_register_script_message_handler(content_, kTestHandler);
  }

  if (automation_) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&Callbacks::automation_started), this);
  }
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_,
                                       "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("LUMARET_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (test_hooks_) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&Callbacks::decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&Callbacks::web_process_terminated), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&Callbacks::load_changed), this);

  window_ = gtk_application_window_new(gapp_);
  gtk_window_set_title(GTK_WINDOW(window_), config_.window_title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), config_.width, config_.height);
  gtk_widget_set_name(window_, config_.window_label.c_str());
  icon_dir();
  cairo_surface_t* drawn = draw_icon();
  if (GdkPixbuf* icon = gdk_pixbuf_get_from_surface(drawn, 0, 0, kIconPixels, kIconPixels)) {
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  cairo_surface_destroy(drawn);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&Callbacks::delete_event), this);
  connect_page_dialogs(view_, GTK_WINDOW(window_), page_dialog_options());
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, std::string(kStartUri).c_str());
}

Status GtkShell::register_facilities() {
  // 5. Global shortcut. A shortcut is never a reason not to start: warn and go on.
  // (gdkx.h is left out: Xlib's "Status" macro would clash with lumaret::Status.)
  GdkDisplay* display = gdk_display_get_default();
  bool x11 = display && std::string(G_OBJECT_TYPE_NAME(display)) == "GdkX11Display";
  if (!x11) {
    std::string w = "[startup] global shortcut Backslash not registered: needs an X11 display";
    boot_log(w);
    err_line(w);
  } else {
    keybinder_init();
    if (!keybinder_bind("backslash", &Callbacks::shortcut, this)) {
      std::string w = "[startup] global shortcut Backslash not registered: another program holds it";
      boot_log(w);
      err_line(w);
    }
  }
  // 6. Notifications.
  {
    std::lock_guard lk(notify_mu_);
    notify_ready_ = notify_is_initted() || notify_init(config_.product_name.c_str());
  }
  // 7, 8, 9: the opener, the dialogs and the file system need no set-up beyond this object.
  return ok_status();
}

Status GtkShell::build_tray() {
  tray_menu_ = gtk_menu_new();
  GtkWidget* show = gtk_menu_item_new_with_label("显示 Lumaret");
  GtkWidget* quit = gtk_menu_item_new_with_label("退出");
  if (!tray_menu_ || !show || !quit) return make_error(ErrorKind::failed, "tray menu could not be built");
  g_signal_connect(show, "activate", G_CALLBACK(&Callbacks::tray_show), this);
  g_signal_connect(quit, "activate", G_CALLBACK(&Callbacks::tray_quit), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(tray_menu_), show);
  gtk_menu_shell_append(GTK_MENU_SHELL(tray_menu_), quit);
  gtk_widget_show_all(tray_menu_);
  std::string dir = icon_path_.empty() ? icon_dir() : fs::path(icon_path_).parent_path().string();
  // Without a status-notifier host the indicator falls back to a status icon, and its search for our
  // folder in the icon theme's path reads past the end of the list when the folder is not there (a
  // crash under AddressSanitizer, garbage reads otherwise). With the folder in the path the search
  // stops at it, and the fallback icon is found by name.
  gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), dir.c_str());
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  indicator_ = app_indicator_new_with_path("main", "lumaret", APP_INDICATOR_CATEGORY_APPLICATION_STATUS, dir.c_str());
  if (!indicator_) return make_error(ErrorKind::failed, "tray icon could not be built");
  app_indicator_set_title(indicator_, "Lumaret");
  app_indicator_set_menu(indicator_, GTK_MENU(tray_menu_));
  // Status-notifier hosts open the menu on a click; the middle click shows the window.
  app_indicator_set_secondary_activate_target(indicator_, show);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return ok_status();
}

void GtkShell::on_second_instance(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (is_openable_document(args[i])) {
      emit("open-md-from-argv", JsonWriter::quote(args[i]));
      break;
    }
  }
  present_window();
}

void GtkShell::present_window() {
  if (!window_) return;
  gtk_widget_show(window_);
  gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_window_present(GTK_WINDOW(window_));
}

void GtkShell::quit() { g_application_quit(G_APPLICATION(gapp_)); }

void GtkShell::close() {
  if (indicator_) {
    g_object_unref(indicator_);
    indicator_ = nullptr;
  }
  if (window_) {
    GtkWidget* w = window_;
    window_ = nullptr;
    view_ = nullptr;
    gtk_widget_destroy(w);
  }
  if (content_) {
    g_object_unref(content_);
    content_ = nullptr;
  }
  if (context_) {
    g_object_unref(context_);
    context_ = nullptr;
  }
}

void GtkShell::install_test_hooks(bool automation) {
  const char* on = g_getenv("LUMARET_TEST_HOOKS");
  test_hooks_ = on && std::string(on) == "1";
  if (!test_hooks_) return;
  automation_ = automation;
  // SIGUSR1 belongs to JavaScriptCore's garbage collector.
  g_unix_signal_add(SIGHUP, &Callbacks::sig_quit, this);
  g_unix_signal_add(SIGUSR2, &Callbacks::sig_foreign, this);
}

void GtkShell::emit(const std::string& event, const std::string& json_payload) {
  std::string script = event_script(event, json_payload);
  post_to_main([this, script] {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

bool GtkShell::notify(const std::string& title, const std::string& body) {
  std::lock_guard lk(notify_mu_);
  if (!notify_ready_)
    notify_ready_ = notify_init(config_.product_name.empty() ? "Lumaret" : config_.product_name.c_str());
  if (!notify_ready_) {
    err_line("[notification] show failed: notification service unavailable");
    return false;
  }
  NotifyNotification* n = notify_notification_new(title.c_str(), notification_markup(body).c_str(),
                                                  icon_path_.empty() ? nullptr : icon_path_.c_str());
  GError* err = nullptr;
  bool ok = notify_notification_show(n, &err);
  if (!ok) {
    err_line(std::string("[notification] show failed: ") + (err ? err->message : "unknown error"));
    if (err) g_error_free(err);
  }
  g_object_unref(n);
  return ok;
}

bool GtkShell::open_with_default(const std::string& path_or_url) {
  std::string uri;
  char* scheme = g_uri_parse_scheme(path_or_url.c_str());
  if (scheme) {
    uri = path_or_url;
    g_free(scheme);
  } else {
    std::error_code ec;
    fs::path p = fs::absolute(path_or_url, ec);
    GError* e = nullptr;
    char* u = g_filename_to_uri(p.c_str(), nullptr, &e);
    if (!u) {
      if (e) g_error_free(e);
      return false;
    }
    uri = u;
    g_free(u);
  }
  GError* err = nullptr;
  bool ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err);
  if (!ok) {
    // GLib's message may quote the address: it is shown no more than the address itself.
    std::string why = err ? err->message : "unknown error";
    for (size_t at; (at = why.find(uri)) != std::string::npos;) why.replace(at, uri.size(), loggable_address(uri));
    err_line("[shell] could not open " + loggable_address(uri) + ": " + why);
    if (err) g_error_free(err);
  }
  return ok;
}

void GtkShell::post_to_main(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_posted, new std::function<void()>(std::move(fn)), &free_posted);
}

namespace {
struct DialogJob {
  std::function<void(std::optional<std::string>)> done;
};

void dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = std::string(f);
      g_free(f);
    }
  }
  auto done = std::move(job->done);
  delete job;
  g_object_unref(dialog);
  if (done) done(path);
}
}  // namespace

void GtkShell::file_dialog(bool save, const std::string& title, const std::string& default_name,
                           const std::string& folder, const std::vector<FileFilter>& filters,
                           std::function<void(std::optional<std::string>)> done) {
  post_to_main([this, save, title, default_name, folder, filters, done = std::move(done)]() mutable {
    // The app's own Chinese labels: GTK's defaults follow the system's language, often English.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), window_ ? GTK_WINDOW(window_) : nullptr,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, save ? "保存" : "打开", "取消");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    for (const auto& f : filters) add_filter(chooser, f);
    if (save) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      // Beside the document being saved under a new name, not in the program's working folder.
      if (!folder.empty() && g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
      if (!default_name.empty()) gtk_file_chooser_set_current_name(chooser, default_name.c_str());
    }
    auto* job = new DialogJob{std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(&dialog_response), job);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    report_file_dialog(dialog, page_dialog_options().report);
  });
}

void GtkShell::open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                                std::function<void(std::optional<std::string>)> done) {
  file_dialog(false, title, "", "", filters, std::move(done));
}

void GtkShell::save_file_dialog(const std::string& title, const std::string& default_name,
                                const std::string& folder, const std::vector<FileFilter>& filters,
                                std::function<void(std::optional<std::string>)> done) {
  file_dialog(true, title, default_name, folder, filters, std::move(done));
}

void GtkShell::show_main_window() {
  post_to_main([this] { present_window(); });
}

void GtkShell::confirm(const std::string& message, const std::string& title, std::function<void(bool)> done) {
  ask_question(window_ ? GTK_WINDOW(window_) : nullptr, title.empty() ? config_.window_title : title, message,
               page_dialog_options().report, std::move(done));
}

void GtkShell::notice(const std::string& message) {
  show_notice(window_ ? GTK_WINDOW(window_) : nullptr, config_.window_title, message, page_dialog_options().report);
}

PageDialogOptions GtkShell::page_dialog_options() {
  PageDialogOptions o;
  o.app_name = config_.window_title;
  if (test_hooks_) {
    o.report = [this](const std::string& kind, const std::string& json) {
      err_line("[test] " + kind + " " + json);
      emit("test:" + kind, json);
    };
    if (const char* dir = g_getenv("LUMARET_TEST_CHOOSER_DIR")) o.start_folder = dir;
  }
  return o;
}

}  // namespace lumaret::shell
