// The network library is opened on first use: when it cannot be, every network call fails with the
// loader's text instead of crashing, and a later call loads it once it is there.
#include <gtest/gtest.h>

#include "support/fake_cloud.h"
#include "sync/api.h"
#include "sync/curl_lib.h"
#include "sync/media_upload.h"

using namespace lumaret;
using namespace lumaret::cloud;
using testing_support::FakeCloud;

namespace {

struct CurlFrom {
  explicit CurlFrom(const char* name) { set_curl_library_for_tests(name); }
  ~CurlFrom() { set_curl_library_for_tests("libcurl.so.4"); }
};

}  // namespace

TEST(CurlLibrary, AnUnloadableLibraryIsAnErrorText) {
  struct Case {
    const char* file;
    const char* reason_part;
  };
  const Case cases[] = {
      {"libcurl-missing.so.0", "libcurl-missing.so.0: cannot open shared object file"},
      // Loads, but is not libcurl.
      {"libz.so.1", "libz.so.1: curl_global_init not found"},
  };
  for (const auto& c : cases) {
    CurlFrom from(c.file);
    auto api = curl_api();
    ASSERT_FALSE(api.ok()) << c.file;
    EXPECT_EQ(api.error_text().rfind("无法加载网络库 libcurl（", 0), 0u) << api.error_text();
    EXPECT_NE(api.error_text().find(c.reason_part), std::string::npos) << api.error_text();
  }
}

TEST(CurlLibrary, CallsFailWithTheLoaderTextAndRecoverOnceItLoads) {
  FakeCloud cloud;
  {
    CurlFrom from("libcurl-missing.so.0");
    std::string want = curl_api().error_text();

    HttpRequest req;
    req.url = cloud.url("/api/sync/manifest");
    HttpResponse r = http_send(req);
    EXPECT_EQ(r.failure, HttpFailure::library);
    EXPECT_EQ(failure_text(r), want);

    auto login_r = login(cloud.url(), "a@b.c", "secret");
    ASSERT_FALSE(login_r.ok());
    EXPECT_EQ(login_r.error_text(), want);
    // Not "builder error": the URL could not be checked at all.
    EXPECT_EQ(login("not a url", "a@b.c", "secret").error_text(), want);
    EXPECT_EQ(fetch_manifest(cloud.url(), "t").error_text(), want);
    EXPECT_EQ(upload_media(cloud.url(), "t", "c1", "png", "image/png", "x").error_text(), want);
    EXPECT_TRUE(cloud.paths().empty());
  }
  auto manifest = fetch_manifest(cloud.url(), "at-1");
  EXPECT_TRUE(manifest.ok()) << manifest.error_text();
  EXPECT_EQ(login("not a url", "a@b.c", "secret").error_text(), "builder error");
}
