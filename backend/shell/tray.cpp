// The tray icon with its menu 显示 Lumaret / 退出.
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include "shell/gtk_shell_internal.h"

namespace fs = std::filesystem;

namespace lumaret::shell {

void GtkShell::Callbacks::tray_show(GtkMenuItem*, gpointer self) { static_cast<GtkShell*>(self)->present_window(); }

void GtkShell::Callbacks::tray_quit(GtkMenuItem*, gpointer self) { static_cast<GtkShell*>(self)->quit(); }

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

}  // namespace lumaret::shell
