// The URI schemes of the web context: "app" serves the embedded front end, "files" the stored media.
#include <webkit2/webkit2.h>

#include <string>

#include "assets/assets.h"
#include "files/files_scheme.h"
#include "shell/gtk_shell_internal.h"
#include "shell/policy.h"

namespace lumaret::shell {

namespace {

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

}  // namespace

void GtkShell::Callbacks::app_scheme(WebKitURISchemeRequest* req, gpointer) {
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
void GtkShell::Callbacks::files_scheme(WebKitURISchemeRequest* req, gpointer) {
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

}  // namespace lumaret::shell
