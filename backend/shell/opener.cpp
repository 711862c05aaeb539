// The opener: files and addresses handed to the desktop's default application.
#include <gio/gio.h>

#include <filesystem>
#include <string>

#include "core/err_line.h"
#include "shell/gtk_shell_internal.h"
#include "shell/policy.h"

namespace fs = std::filesystem;

namespace lumaret::shell {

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

}  // namespace lumaret::shell
