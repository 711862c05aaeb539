// The application icon: drawn once for the window, and written as a PNG file for the tray and the
// notifications.
#include <glib.h>

#include <filesystem>

#include "shell/gtk_shell_internal.h"

namespace fs = std::filesystem;

namespace lumaret::shell {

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

}  // namespace lumaret::shell
