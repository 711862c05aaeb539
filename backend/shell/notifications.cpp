// Desktop notifications through libnotify.
#include <libnotify/notify.h>

#include <mutex>
#include <string>

#include "core/err_line.h"
#include "shell/gtk_shell_internal.h"
#include "shell/policy.h"

namespace lumaret::shell {

// The lock is shared with notify(), which may run on another thread and also sets notify_ready_. A
// libnotify already initialised counts as ready.
void GtkShell::init_notifications() {
  std::lock_guard lk(notify_mu_);
  notify_ready_ = notify_is_initted() || notify_init(config_.product_name.c_str());
}

bool GtkShell::notify(const std::string& title, const std::string& body) {
  std::lock_guard lk(notify_mu_);
  // Tried again at each call until it succeeds, so a failure at start does not switch
  // notifications off for good. An empty product name is replaced, so the application does not
  // register without one.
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

}  // namespace lumaret::shell
