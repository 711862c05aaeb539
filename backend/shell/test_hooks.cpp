// Hooks for the GUI test suite, on with LUMARET_TEST_HOOKS=1 only: the page's test messages, quit
// and foreign-page signals.
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include "core/err_line.h"
#include "shell/gtk_shell_internal.h"

namespace lumaret::shell {

// A file that cannot be opened gives an empty string, not an error.
std::string read_test_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The converted string belongs to this function, hence the g_free.
void GtkShell::Callbacks::test_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* s = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  err_line(std::string("[test] ") + (s ? s : ""));
  g_free(s);
}

// GLib runs this from the main loop rather than inside the signal handler, so it may log and
// allocate. Returning G_SOURCE_CONTINUE keeps the source installed for the next signal.
gboolean GtkShell::Callbacks::sig_quit(gpointer self) {
  err_line("[shell] quit requested by signal (test hook)");
  static_cast<GtkShell*>(self)->quit();
  return G_SOURCE_CONTINUE;
}

gboolean GtkShell::Callbacks::sig_foreign(gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  const char* path = g_getenv("LUMARET_TEST_FOREIGN_HTML");
  if (path && self->view_) {
    std::string html = read_test_file(path);
    // Raised before the load starts, because decide_navigation would answer OpenExternal for the
    // https base address used below.
    self->allow_foreign_once_ = true;
    webkit_web_view_load_html(self->view_, html.c_str(), "https://foreign.invalid/");
  }
  return G_SOURCE_CONTINUE;
}

void GtkShell::install_test_hooks(bool automation) {
  const char* on = g_getenv("LUMARET_TEST_HOOKS");
  // Only the exact text "1" turns the hooks on; otherwise no signal source is added and the
  // automation flag is left untouched.
  test_hooks_ = on && std::string(on) == "1";
  if (!test_hooks_) return;
  automation_ = automation;
  // SIGUSR1 belongs to JavaScriptCore's garbage collector.
  g_unix_signal_add(SIGHUP, &Callbacks::sig_quit, this);
  g_unix_signal_add(SIGUSR2, &Callbacks::sig_foreign, this);
}

}  // namespace lumaret::shell
