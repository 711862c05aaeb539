#include "sync/curl_lib.h"

#include <dlfcn.h>

#include <mutex>

namespace lumaret::cloud {

namespace {

constexpr const char* kCurlLibrary = "libcurl.so.4";

struct Loader {
  std::mutex mu;
  std::string file_name = kCurlLibrary;
  // Never freed: handles stay open for the life of the process, and a test that switches the
  // library must not pull a table from under a request still running.
  const CurlApi* api = nullptr;
};

Loader& loader() {
  static Loader l;
  return l;
}

Error load_error(const std::string& reason) {
  return make_error(ErrorKind::io, "无法加载网络库 libcurl（" + reason + "）");
}

Result<const CurlApi*> load(const std::string& file_name) {
  ::dlerror();
  void* h = ::dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = ::dlerror();
    return load_error(e ? e : file_name + ": dlopen failed");
  }
  auto* api = new CurlApi;
  const char* missing = nullptr;
#define LUMARET_CURL_RESOLVE(name)                                                \
  if (!missing) {                                                                 \
    api->name = reinterpret_cast<decltype(api->name)>(::dlsym(h, "curl_" #name)); \
    if (!api->name) missing = "curl_" #name;                                      \
  }
  LUMARET_CURL_FUNCTIONS(LUMARET_CURL_RESOLVE)
#undef LUMARET_CURL_RESOLVE
  if (missing) {
    delete api;
    ::dlclose(h);
    return load_error(file_name + ": " + missing + " not found");
  }
  if (CURLcode rc = api->global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    std::string why = api->easy_strerror(rc);
    delete api;
    // Not closed: a half-initialised library may have left handlers behind.
    return load_error(file_name + ": " + why);
  }
  return static_cast<const CurlApi*>(api);
}

}  // namespace

Result<const CurlApi*> curl_api() {
  Loader& l = loader();
  std::lock_guard lock(l.mu);
  if (l.api) return l.api;
  auto loaded = load(l.file_name);
  if (loaded.ok()) l.api = *loaded;
  return loaded;
}

void set_curl_library_for_tests(std::string file_name) {
  Loader& l = loader();
  std::lock_guard lock(l.mu);
  l.file_name = std::move(file_name);
  l.api = nullptr;
}

}  // namespace lumaret::cloud
