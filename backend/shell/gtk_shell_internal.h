#pragma once
// What the files implementing GtkShell share, one file per facility: the window (gtk_shell.cpp), the
// URI schemes, the call channel, the icon, the tray, the shortcut, notifications, the opener, the
// native dialogs and the test hooks. Only those files include it.
#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk_shell.h"

namespace lumaret::shell {

// The C callbacks GTK, WebKit and GLib call with the shell as user data, each defined in the file of
// its facility. All run on the GTK thread.
struct GtkShell::Callbacks {
  // uri_schemes.cpp
  static void app_scheme(WebKitURISchemeRequest* req, gpointer);
  static void files_scheme(WebKitURISchemeRequest* req, gpointer);
  // call_channel.cpp
  static gboolean message(WebKitUserContentManager*, JSCValue* msg, WebKitScriptMessageReply* reply, gpointer self_ptr);
  // gtk_shell.cpp
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                gpointer self_ptr);
  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr);
  static void web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer);
  static WebKitWebView* automation_view(WebKitAutomationSession*, gpointer self_ptr);
  static void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr);
  static gboolean delete_event(GtkWidget* w, GdkEvent*, gpointer);
  // tray.cpp
  static void tray_show(GtkMenuItem*, gpointer self);
  static void tray_quit(GtkMenuItem*, gpointer self);
  // shortcut.cpp
  static void shortcut(const char*, gpointer self);
  // test_hooks.cpp
  static void test_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer);
  static gboolean sig_quit(gpointer self);
  static gboolean sig_foreign(gpointer self_ptr);
};

// The application icon, drawn with cairo on a 64-unit grid: a blue rounded square with two linked
// dots. Drawing it here (and handing PNG files to the tray and the notifications) keeps the SVG
// renderer, several megabytes of library, out of the process.
constexpr int kIconPixels = 128;
// A new kIconPixels-square surface; the caller destroys it.
cairo_surface_t* draw_icon();

// The whole file, or an empty string when it cannot be read (test hooks only).
std::string read_test_file(const char* path);

}  // namespace lumaret::shell
