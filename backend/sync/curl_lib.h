#pragma once
// libcurl, opened on the first network call instead of at process start: the library and the TLS,
// LDAP, SSH and Kerberos libraries it needs cost several MB in every start, while cloud sync is
// optional and off by default. Types and constants still come from <curl/curl.h>; every call goes
// through the table below, never through the curl_* symbols themselves.
#include <curl/curl.h>

#include <string>

#include "core/result.h"

namespace lumaret::cloud {

// X(name) for every curl_<name> function the program calls.
// clang-format off
#define LUMARET_CURL_FUNCTIONS(X)                                                                                 \
  X(global_init) X(easy_init) X(easy_setopt) X(easy_perform) X(easy_getinfo) X(easy_cleanup) X(easy_strerror) \
  X(slist_append) X(slist_free_all) X(mime_init) X(mime_addpart) X(mime_name) X(mime_filename) X(mime_type)  \
  X(mime_data) X(mime_free) X(url) X(url_set) X(url_get) X(url_cleanup) X(free)
// clang-format on

// Pointers typed after the header's own declarations (easy_setopt and easy_getinfo are variadic).
struct CurlApi {
#define LUMARET_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  LUMARET_CURL_FUNCTIONS(LUMARET_CURL_MEMBER)
#undef LUMARET_CURL_MEMBER
};

// The library, loaded and globally initialised once, from any thread. When it cannot be loaded the
// error is a user-facing text naming the library and the loader's reason; the next call tries again
// (the library may have been installed since).
Result<const CurlApi*> curl_api();

// Tests: load from `file_name` on the next call (a missing name shows the failure path).
void set_curl_library_for_tests(std::string file_name);

}  // namespace lumaret::cloud
