// The window "main" with its web view, and the shell's life: creation, the hand-over from a second
// launch, closing, and work posted to the GTK thread. The facilities live in the files beside this one.
#include "shell/gtk_shell.h"

#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <filesystem>

#include "core/data_dir.h"
#include "core/err_line.h"
#include "core/json_writer.h"
#include "host/startup.h"
#include "shell/gtk_shell_internal.h"
#include "shell/page_dialogs.h"
#include "shell/page_script.h"

namespace fs = std::filesystem;

namespace lumaret::shell {

namespace {

constexpr const char* kHandler = "lumaret";
constexpr const char* kTestHandler = "lumaretTest";

// Idle callback on the GTK main loop: it runs the boxed function once. The box is not deleted
// here, because removing the source makes GLib call free_posted().
gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

// Destroy notify of the idle source. GLib also calls it when the source is removed before it was
// dispatched, so a function that did not get to run is still freed.
void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

// Decides what becomes of a navigation in the view. FALSE leaves it to WebKit's default handling;
// TRUE says it was settled here, which in this handler means it was ignored.
gboolean GtkShell::Callbacks::decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                            gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  // Response decisions are of another type and carry no navigation action, so the cast below would
  // not fit them.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* nav =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
  // A std::string must not be built from a null pointer; a missing URI becomes the empty string
  // and is still judged below.
  std::string target = uri ? uri : "";
  // A one-time pass: the flag is cleared before the navigation goes ahead, so the next one is
  // judged again. A new-window request does not use it up.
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

// Gives back the mask that create_window() saved. A umask belongs to the whole process, so until
// then the application's own new files are owner-only too: 0666 asked for becomes 0600. Setting
// the field to -1 makes later loads return at once. With an old mask of 022 the field holds 18,
// umask(022) is called, and the field goes to -1.
void GtkShell::Callbacks::load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  if (event == WEBKIT_LOAD_STARTED || self->saved_umask_ < 0) return;
  ::umask(static_cast<mode_t>(self->saved_umask_));
  self->saved_umask_ = -1;
}

// Loading the start address again makes WebKit start a new web process. The front end begins
// afresh, so whatever its scripts held in memory is gone.
void GtkShell::Callbacks::web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                                 gpointer) {
  err_line(std::string("[shell] web process ended (") +
           (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory") + "), reloading");
  webkit_web_view_load_uri(view, std::string(kStartUri).c_str());
}

// WebDriver (tests only): the session drives the one app view, which must exist already.
WebKitWebView* GtkShell::Callbacks::automation_view(WebKitAutomationSession*, gpointer self_ptr) {
  return static_cast<GtkShell*>(self_ptr)->view_;
}

void GtkShell::Callbacks::automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
  err_line("[test] automation session started");
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Lumaret");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session asks for its view through this signal, so the handler has to be connected while
  // its start is being announced.
  g_signal_connect(session, "create-web-view", G_CALLBACK(&Callbacks::automation_view), self_ptr);
}

gboolean GtkShell::Callbacks::delete_event(GtkWidget* w, GdkEvent*, gpointer) {
  // The window "main" only hides: the application lives on in the tray.
  gtk_widget_hide(w);
  // TRUE stops GTK's default handling, which would destroy the window. Window and view stay alive
  // for present_window() to show again.
  return TRUE;
}

// The constructing thread is taken to be the GTK thread: on_main_thread() compares against the id
// stored here.
GtkShell::GtkShell(GtkApplication* gapp) : gapp_(gapp), main_thread_(std::this_thread::get_id()) {}

// close() clears the pointers it releases, so this second call does nothing if main already closed
// the shell.
GtkShell::~GtkShell() { close(); }

void GtkShell::configure(ShellConfig config) { config_ = std::move(config); }

void GtkShell::attach(App& app) { app_ = &app; }

// show_all is needed because adding the view to the window does not make the view visible. Nothing
// happens before create_window(), or when the configuration keeps the window hidden.
void GtkShell::show_window() {
  if (window_ && config_.window_visible) gtk_widget_show_all(window_);
}

// Builds from the inside out: the context needs the data manager, and the view needs the context
// and the content manager. Loading comes last, when schemes, scripts and signal handlers are in
// place for the first page.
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
  // Secure schemes do not count as mixed content, and CORS-enabled ones may be the target of
  // cross-origin requests. A request from the front end to "files" is such a request, since the
  // scheme is part of the origin.
  webkit_security_manager_register_uri_scheme_as_secure(sec, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_secure(sec, "files");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, "files");

  content_ = webkit_user_content_manager_new();
  // The address patterns, ended by nullptr, keep the scripts added below out of pages from
  // elsewhere, such as one let through by allow_foreign_once_.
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
  // Connected before the handler is registered, so a message cannot arrive without a receiver. The
  // part after "::" must equal the name registered below.
  g_signal_connect(content_, (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                   G_CALLBACK(&Callbacks::message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandler, kBridgeWorld);

  if (test_hooks_) {
    if (const char* path = g_getenv("LUMARET_TEST_SCRIPT")) {
      std::string src = read_test_file(path);
      // No world is named here, so the test script runs in the page's own world and sees what the
      // page's scripts see, unlike the bridge script.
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
  // These three properties can be set at construction only, hence g_object_new. An automation
  // session accepts the view only if it was created as controlled by automation.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_,
                                       "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // The variable's presence counts, not its value: LUMARET_DEVTOOLS=0 turns the inspector on as
  // well.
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
  // The pixbuf is a copy of the pixels, so the surface can be destroyed below. If no pixbuf can be
  // made, the window simply goes without this icon.
  if (GdkPixbuf* icon = gdk_pixbuf_get_from_surface(drawn, 0, 0, kIconPixels, kIconPixels)) {
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  cairo_surface_destroy(drawn);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&Callbacks::delete_event), this);
  // Connected before the load, so a dialog raised by the page's first scripts already finds its
  // handler.
  connect_page_dialogs(view_, GTK_WINDOW(window_), page_dialog_options());
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, std::string(kStartUri).c_str());
}

// Neither step returns a result, so a failure in them does not reach the caller. notify() tries
// its set-up again later.
Status GtkShell::register_facilities() {
  // 5. Global shortcut. A shortcut is never a reason not to start: warn and go on.
  register_shortcut();
  // 6. Notifications.
  init_notifications();
  // 7, 8, 9: the opener, the dialogs and the file system need no set-up beyond this object.
  return ok_status();
}

// Hands the first openable document to the page and ignores the rest. With the program path and
// then two accepted files a.md and b.md, only a.md is emitted. The window comes forward even when
// there is no document.
void GtkShell::on_second_instance(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (is_openable_document(args[i])) {
      emit("open-md-from-argv", JsonWriter::quote(args[i]));
      break;
    }
  }
  present_window();
}

// Covers the states the window can be in: show undoes the hiding by delete_event, deiconify undoes
// minimising, and present raises it. After close() a call still queued finds no window and
// returns.
void GtkShell::present_window() {
  if (!window_) return;
  gtk_widget_show(window_);
  gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_window_present(GTK_WINDOW(window_));
}

// Ends the loop even though the window still holds the application; the window itself is left for
// close().
void GtkShell::quit() { g_application_quit(G_APPLICATION(gapp_)); }

void GtkShell::close() {
  if (indicator_) {
    g_object_unref(indicator_);
    indicator_ = nullptr;
  }
  if (window_) {
    // The members are cleared before the destroy, because destroying runs callbacks. An open
    // message box goes with its parent and answers its caller, who must not find a dying window
    // here.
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

// Callable from any thread, as GLib allows adding sources from anywhere. On the GTK thread too, fn
// runs later from the loop and not inside this call.
void GtkShell::post_to_main(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_posted, new std::function<void()>(std::move(fn)), &free_posted);
}

void GtkShell::show_main_window() {
  // The lambda holds a bare this, so the shell has to exist until it has run.
  post_to_main([this] { present_window(); });
}

}  // namespace lumaret::shell
