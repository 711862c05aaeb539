// The global shortcut: the backslash key, wherever the focus is, sent to the page as an event.
#include <keybinder.h>

#include <string>

#include "core/err_line.h"
#include "host/boot_log.h"
#include "shell/gtk_shell_internal.h"

namespace lumaret::shell {

void GtkShell::Callbacks::shortcut(const char*, gpointer self) {
  // keybinder reports presses only; a release sends nothing.
  static_cast<GtkShell*>(self)->emit("ctrl-k-pressed", "null");
}

void GtkShell::register_shortcut() {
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
}

}  // namespace lumaret::shell
