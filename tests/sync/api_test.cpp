/*
 * Checks the cloud client from raw JSON up to whole HTTP exchanges: first the readers and writers
 * of the wire records on plain strings, then real requests to FakeCloud servers that run in this
 * process. Nearly every check reduces a result to one text, "ok" or the error, and compares it
 * with the exact wording expected, so a changed message fails here even if the call still fails
 * for the right cause. Server faults are staged with hooks on a path: a hook that returns true has
 * answered the request, one that returns false leaves it to the server's normal handling. A hook
 * stays until the next one for its path, so the order of hook and call matters within a test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/utf8.h"
#include "support/fake_cloud.h"
#include "sync/api.h"
#include "sync/config.h"

using namespace lumaret;
using namespace lumaret::cloud;
using testing_support::FakeCloud;

namespace {

// Shortens the client's time limit for as long as the object lives. The setting is shared by the
// process, and the destructor puts back a default CloudEnv, not the one found before, so an inner
// Timeout would also end the effect of an outer one.
struct Timeout {
  explicit Timeout(int secs) {
    CloudEnv e;
    e.timeout = std::chrono::seconds(secs);
    set_cloud_env_for_tests(e);
  }
  ~Timeout() { set_cloud_env_for_tests(CloudEnv{}); }
};

// Folds success and failure into one string, so a table can expect either. Works for any result
// type that has ok() and error_text(); the value itself is dropped, so cases that care about it
// read the record again.
template <class R>
std::string reason(const R& r) {
  return r.ok() ? std::string("ok") : r.error_text();
}

}  // namespace

// Drives the readers with one table, so a new rule needs just a row. The integer rows sit on both
// sides of a limit: 2147483647 is read as an i32, while one more is refused as an invalid value,
// not as a wrong type.
TEST(WireRecords, ReadingRules) {
  struct Case {
    const char* body;
    // A plain function pointer, which the lambdas below convert to because they capture nothing;
    // adding a capture to one of them stops the table from compiling.
    std::string (*read)(const char*);
    const char* want;
  };
  auto pull = [](const char* b) { return reason(read_pull_resp(b)); };
  auto push = [](const char* b) { return reason(read_push_resp(b)); };
  auto manifest = [](const char* b) { return reason(read_manifest_resp(b)); };
  auto refresh = [](const char* b) { return reason(read_refresh_resp(b)); };
  auto login = [](const char* b) { return reason(read_login_resp(b)); };
  const Case cases[] = {
      {R"({"schema_version":2147483647,"server_revision":5})", manifest, "ok"},
      {R"({"schema_version":2147483648,"server_revision":5})", manifest,
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"schema_version":1,"server_revision":5.0})", manifest, "invalid type: floating point `5.0`, expected i64"},
      {R"({"schema_version":1,"server_revision":"5"})", manifest, "invalid type: string \"5\", expected i64"},
      {R"({"schema_version":1,"server_revision":5,"server_revision":6})", manifest,
       "duplicate field `server_revision`"},
      {R"({"schema_version":1,"server_revision":5,"extra":{"a":[1]}})", manifest, "ok"},
      {R"([1,5,null])", manifest, "ok"},
      {R"([1,5])", manifest, "invalid length 2, expected struct ManifestResp with 3 elements"},
      {R"("x")", manifest, "invalid type: string \"x\", expected struct ManifestResp"},
      {R"({"access_token":"a"})", refresh, "ok"},
      {R"({"access_token":"a","refresh_token":null})", refresh, "ok"},
      {R"({"access_token":null})", refresh, "invalid type: null, expected a string"},
      {R"({"access_token":"a","refresh_token":"r","user_id":"u"})", login, "missing field `device_id`"},
      {R"({"conflicts":[],"server_revision":1})", push, "missing field `accepted`"},
      {R"({"accepted":[],"conflicts":[],"server_revision":1})", push, "ok"},
      {R"({"accepted":[],"conflicts":[{"kind":"k","row_id":"r"}],"server_revision":1})", push,
       "missing field `reason`"},
      {R"({"rows":[{"kind":"k","op":"X","row_id":"r","revision":1,"data":"t"}],"latest_revision":1,"has_more":false})",
       pull, "ok"},
      {R"({"rows":[{"kind":"k","op":"X","row_id":"r","revision":1,"data":{"a":1,"a":2}}],"latest_revision":1,"has_more":false})",
       pull, "duplicate field `a`"},
      {R"({"rows":[],"latest_revision":1,"has_more":1})", pull, "invalid type: integer `1`, expected a boolean"},
      {R"({"rows":[],"latest_revision":1,"has_more":false} x)", pull, "not ok"},
      {"<html></html>", pull, "not ok"},
  };
  for (const auto& c : cases) {
    std::string got = c.read(c.body);
    // "not ok" is a marker, not an error text: for bodies that are not JSON at all, or have
    // something after the value, any failure will do and the wording is left open.
    if (std::string(c.want) == "not ok") {
      EXPECT_NE(got, "ok") << c.body;
    } else {
      EXPECT_EQ(got, c.want) << c.body;
    }
  }
  auto rows = read_pull_resp(
      R"({"rows":[{"kind":"k","op":"X","row_id":"r","revision":1,"data":null}],"latest_revision":1,"has_more":false})");
  ASSERT_TRUE(rows.ok());
  // A null in `data` is read as no value at all, not as a JSON null held in the optional.
  EXPECT_FALSE(rows->rows[0].data.has_value());
}

// An answer is checked member by member in declaration order, and its array form must have the
// record's length before any member is looked at.
TEST(WireRecords, FaultsAreFoundMemberByMember) {
  // Several bodies hold two faults or sit one step outside a range. ["x",5,null,4] has a wrong
  // first member, yet the length is reported; -2147483649 is one below the smallest i32, and
  // 18446744073709551615 is the largest unsigned 64-bit number, too big for an i64.
  const std::pair<const char*, const char*> manifest_cases[] = {
      {R"({"server_revision":"5"})", "missing field `schema_version`"},
      {R"({"schema_version":-2147483649,"server_revision":5})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"schema_version":1.5,"server_revision":5})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"schema_version":1,"server_revision":18446744073709551615})",
       "invalid value: integer `18446744073709551615`, expected i64"},
      {R"({"schema_version":1,"server_revision":5,"last_updated":7})", "invalid type: integer `7`, expected a string"},
      {R"(["x",5,null,4])", "invalid length 4, expected struct ManifestResp with 3 elements"},
      {R"([])", "invalid length 0, expected struct ManifestResp with 3 elements"},
  };
  for (const auto& [body, want] : manifest_cases) EXPECT_EQ(reason(read_manifest_resp(body)), want) << body;

  EXPECT_EQ(reason(read_push_resp(R"({"accepted":[1],"conflicts":[],"server_revision":1})")),
            "invalid type: integer `1`, expected a string");
  // The rules hold for nested records too: the inner array is measured against Conflict's own
  // three members.
  EXPECT_EQ(reason(read_push_resp(R"({"accepted":[],"conflicts":[["k","r"]],"server_revision":1})")),
            "invalid length 2, expected struct Conflict with 3 elements");
  // The array form must be complete even for a member that may be left out: the object
  // {"access_token":"a"} is accepted, ["a"] is not.
  EXPECT_EQ(reason(read_refresh_resp(R"(["a"])")), "invalid length 1, expected struct RefreshResp with 2 elements");

  // In array form a row's members are told apart by position alone: kind, op, row_id, data,
  // revision. Data stands before revision, so swapping the two in the record would break this
  // reading while the object form still passed.
  auto pulled = read_pull_resp(R"({"rows":[["k","DELETE","r",{"a":[1]},7]],"latest_revision":7,"has_more":true})");
  ASSERT_TRUE(pulled.ok()) << pulled.error_text();
  ASSERT_EQ(pulled->rows.size(), 1u);
  EXPECT_EQ(pulled->rows[0].op, "DELETE");
  EXPECT_EQ(pulled->rows[0].data->dump(), R"({"a":[1]})");
  EXPECT_EQ(pulled->rows[0].revision, 7);
  EXPECT_TRUE(pulled->has_more);
  // The lowest i32 and a negative revision are valid, and an empty `last_updated` stays an empty
  // string, distinct from an absent one.
  auto manifest = read_manifest_resp(R"({"schema_version":-2147483648,"server_revision":-1,"last_updated":""})");
  ASSERT_TRUE(manifest.ok()) << manifest.error_text();
  EXPECT_EQ(manifest->schema_version, INT32_MIN);
  EXPECT_EQ(manifest->last_updated, std::optional<std::string>(""));
}

TEST(WireRecords, RequestBodiesAreCompactInRecordOrder) {
  EXPECT_EQ(pull_req_json(0, 200), R"({"since_revision":0,"limit":200})");
  // A missing limit is written out as null; the key is not dropped.
  EXPECT_EQ(pull_req_json(-3, std::nullopt), R"({"since_revision":-3,"limit":null})");
  EXPECT_EQ(login_req_json("é@x", "密码", "id-1"),
            "{\"email\":\"é@x\",\"password\":\"密码\",\"device\":{\"name\":\"Lumaret Desktop\",\"os\":\"windows\","
            "\"app_version\":\"1.3.18\",\"install_id\":\"id-1\"}}");
  // The record's own members keep their declared order, but a row is a nlohmann::json object,
  // which sorts its keys: name, color, id goes in and color, id, name comes out.
  PushReq req{"dev", {PushEntity{"tag", {nlohmann::json{{"name", "n"}, {"color", "c"}, {"id", "1"}}}}}};
  EXPECT_EQ(push_req_json(req),
            R"({"device_id":"dev","entities":[{"kind":"tag","rows":[{"color":"c","id":"1","name":"n"}]}]})");
}

TEST(HttpTexts, StatusPhrasesAndLossyText) {
  EXPECT_EQ(status_text(401), "401 Unauthorized");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  // A stray byte becomes one replacement character, and so does the cut-off pair e4 bd as a whole,
  // not one for each byte. The literal is split before "b" because b is a hex digit and would
  // otherwise be taken into the \xff escape.
  EXPECT_EQ(utf8::lossy(std::string("a\xff") + "b\xe4\xbd"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(trim_base("http://h/x///"), "http://h/x");
}

TEST(HttpClient, AddressesStatusesAndBodies) {
  FakeCloud cloud;
  // Trailing slashes go; a sub-path stays in front of /api.
  ASSERT_TRUE(fetch_manifest(cloud.url("/sub///"), "at-1").ok());
  auto seen = cloud.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/sub/api/sync/manifest");
  EXPECT_EQ(seen[0].authorization, "Bearer at-1");
  EXPECT_EQ(seen[0].headers.find("User-Agent")->second, "lumaret-desktop/0.1.8");
  // The manifest call has no body and names no type for one; a push names its JSON.
  EXPECT_EQ(seen[0].headers.count("Content-Type"), 0u);
  ASSERT_TRUE(push_batch(cloud.url(), "at-1", PushReq{"d", {}}).ok());
  EXPECT_EQ(cloud.requests().back().headers.find("Content-Type")->second, "application/json");
  cloud.clear_seen();

  // Both bases are empty once the trailing slashes are gone, so no address can be built and the
  // call fails before anything is sent.
  EXPECT_EQ(reason(fetch_manifest("", "at-1")), "builder error");
  EXPECT_EQ(reason(fetch_manifest("///", "at-1")), "builder error");
  // The status and the server's own message both end up in the text, after the name of the call
  // that failed.
  EXPECT_EQ(reason(push_batch(cloud.url(), "wrong", PushReq{"d", {}})),
            "push failed (401 Unauthorized): token expired");

  struct Case {
    const char* name;
    FakeCloud::Hook hook;
    std::string want;
  };
  const Case cases[] = {
      {"500",
       [](auto&, auto& res) {
         res.status = 500;
         res.set_content("boom", "text/plain");
         return true;
       },
       "manifest failed (500 Internal Server Error): boom"},
      {"empty failure body",
       [](auto&, auto& res) {
         res.status = 503;
         return true;
       },
       "manifest failed (503 Service Unavailable): "},
      {"unknown status",
       [](auto&, auto& res) {
         res.status = 599;
         res.set_content("x", "text/plain");
         return true;
       },
       "manifest failed (599 <unknown status code>): x"},
      {"299 is success",
       [](auto&, auto& res) {
         // An unusual 2xx status still counts as success, so the body is read as a manifest.
         res.status = 299;
         res.set_content(R"({"schema_version":1,"server_revision":1})", "application/json");
         return true;
       },
       "ok"},
      {"304",
       [](auto&, auto& res) {
         res.status = 304;
         return true;
       },
       "manifest failed (304 Not Modified): "},
      {"html",
       [](auto&, auto& res) {
         // The status is left at success, so the fault shows up in reading the body and the text
         // names no status.
         res.set_content("<html>", "text/html");
         return true;
       },
       "error decoding response body"},
      {"cut-off body",
       [](auto&, auto& res) {
         // Announces 100 bytes, sends 20 and breaks off. The client must treat the short body as a
         // decoding failure, the same text as for a body that is not JSON.
         res.set_content_provider(100, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
           sink.write("{\"schema_version\":1,", 20);
           return false;
         });
         return true;
       },
       "error decoding response body"},
  };
  for (const auto& c : cases) {
    cloud.set_hook("/api/sync/manifest", c.hook);
    EXPECT_EQ(reason(fetch_manifest(cloud.url(), "at-1")), c.want) << c.name;
  }
}

// A failure text quotes at most 200 characters of the body, and never a credential: a server that
// echoes the request (its headers, its body) must not put a token or a password into the text,
// and from there into the log and the page.
TEST(HttpClient, FailureTextsQuoteLittleOfTheBodyAndNoCredential) {
  FakeCloud cloud;
  // Builds a hook that sends back what the client sent, plus a bearer token that no call here was
  // given. That last one can't be masked by looking for the caller's own secrets; it has to be
  // recognised by its form.
  auto echo = [](int status) {
    return [status](const httplib::Request& req, httplib::Response& res) {
      std::string text = req.get_header_value("Authorization") + " " + req.body + " Bearer tok-from-elsewhere.x\r\n";
      for (const auto& [k, v] : req.headers) text += k + ": " + v + "\r\n";
      res.status = status;
      res.set_content(text, "text/plain");
      return true;
    };
  };
  // The four calls carry their credential in different places: manifest and push in the
  // Authorization header, refresh and login in the request body.
  cloud.set_hook("/api/sync/manifest", echo(401));
  cloud.set_hook("/api/sync/push", echo(500));
  cloud.set_hook("/api/auth/refresh", echo(400));
  cloud.set_hook("/api/auth/login", echo(403));
  const std::string access = "tok-access-0123456789", refresh = "tok-refresh-0123456789", password = "pw-0123456789";
  const std::string texts[] = {
      reason(fetch_manifest(cloud.url(), access)),
      reason(push_batch(cloud.url(), access, PushReq{"d", {}})),
      reason(refresh_tokens(cloud.url(), refresh)),
      reason(login(cloud.url(), "a@b.c", password)),
  };
  for (const auto& t : texts) {
    for (const std::string& secret : {access, refresh, password, std::string("tok-from-elsewhere")})
      EXPECT_EQ(t.find(secret), std::string::npos) << secret << " in " << t;
    // Without this the search above would also pass for a text that quoted nothing of the body.
    EXPECT_NE(t.find("***"), std::string::npos) << t;
  }
  EXPECT_EQ(texts[0].rfind("manifest failed (401 Unauthorized): ", 0), 0u) << texts[0];

  // Only what identifies a secret is masked: a short one where it stands alone, a long one wherever
  // it stands; the words around it stay readable.
  struct Masked {
    const char* body;
    std::string secret;
    const char* shown;
  } masked[] = {
      {"bad password", "p", "bad password"},
      {R"({"password":"p"} rejected)", "p", R"({"password":"***"} rejected)"},
      {"p is wrong; try again", "p", "*** is wrong; try again"},
      {"user pa55 locked", "pa55", "user *** locked"},
      {"user pa55word locked", "pa55", "user pa55word locked"},
      {"token=xyz-0123456789abc;", "xyz-0123456789abc", "token=***;"},
      {"ticketxyz-0123456789abcx", "xyz-0123456789abc", "ticket***x"},
      {"a+b! is not a+b!c", "a+b!", "*** is not ***c"},
  };
  // Traced on the rows: the 4-character pa55 is masked between spaces but not inside pa55word,
  // while a 17-character secret is masked even inside ticket...x. The last row shows that a short
  // secret ending in punctuation is masked although a letter follows it.
  for (const auto& m : masked) EXPECT_EQ(body_excerpt(m.body, std::vector<std::string>{m.secret}), m.shown) << m.body;

  // Characters, not bytes, and the whole of a short body.
  struct Case {
    std::string body, quoted;
  } cases[] = {
      {"boom", "boom"},
      {std::string(2 * 1024 * 1024, 'x'), std::string(200, 'x') + "\u2026"},
      {[] {
         // Each of these characters takes three bytes in UTF-8, so the body has 900 bytes and the
         // quote 600. A limit of 200 bytes would keep 66 characters and split the next one.
         std::string s;
         for (int i = 0; i < 300; ++i) s += "错";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "错";
         return s + "\u2026";
       }()},
  };
  for (const auto& c : cases) {
    // The hook holds `c` by reference, which works because the one request that uses it is
    // finished before the loop moves on.
    cloud.set_hook("/api/sync/manifest", [&](auto&, auto& res) {
      res.status = 500;
      res.set_content(c.body, "text/plain");
      return true;
    });
    EXPECT_EQ(reason(fetch_manifest(cloud.url(), access)), "manifest failed (500 Internal Server Error): " + c.quoted);
  }
}

TEST(HttpClient, ServerDownAndTimeOuts) {
  // One second, well under the 2500 ms the hooks below wait, so those calls end by the limit and
  // not by an answer. It must outlive every call in the test.
  Timeout limit(1);
  std::string down;
  {
    // The server is started just to get an address and is gone at the end of the block, so nothing
    // answers there any more.
    FakeCloud gone;
    down = gone.url();
  }
  EXPECT_EQ(reason(fetch_manifest(down, "t")), "error sending request for url (" + down + "/api/sync/manifest)");

  FakeCloud cloud;
  cloud.set_hook("/api/sync/manifest", [](auto&, auto& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    res.set_content("{}", "application/json");
    return true;
  });
  // Running out of time before the head arrives gives the same text as a server that is down.
  EXPECT_EQ(reason(fetch_manifest(cloud.url(), "at-1")),
            "error sending request for url (" + cloud.url() + "/api/sync/manifest)");

  // A head that arrives in time with a body that never ends is a body failure.
  cloud.set_hook("/api/sync/manifest", [](auto&, auto& res) {
    res.set_content_provider(1000, "application/json", [](size_t off, size_t, httplib::DataSink& sink) {
      // One byte of the promised 1000 goes out at once, then the stall outlasts the limit: the
      // client already has a status, so the failure belongs to the body and the text carries no
      // address.
      if (off == 0) sink.write("{", 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      return false;
    });
    return true;
  });
  EXPECT_EQ(reason(fetch_manifest(cloud.url(), "at-1")), "error decoding response body");
}

TEST(HttpClient, RedirectsKeepTheTokenToTheirOrigin) {
  FakeCloud cloud, other;
  // Same origin: followed with the token.
  cloud.set_hook("/api/sync/manifest", [&](const httplib::Request& req, httplib::Response& res) {
    // The hook also sees the redirected request, since a path with a prefix in front still
    // matches. Letting that one through to the normal answer is what ends the chain; redirecting
    // it again would make a loop.
    if (req.path.rfind("/moved", 0) == 0) return false;
    res.set_redirect(cloud.url("/moved/api/sync/manifest"), 307);
    return true;
  });
  // Success also proves that the token went along, because the server refuses a manifest request
  // without a valid one.
  EXPECT_EQ(reason(fetch_manifest(cloud.url(), "at-1")), "ok");

  // Another origin: followed, but without the Authorization header.
  cloud.set_hook("/api/sync/manifest", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(other.url("/api/sync/manifest"), 307);
    return true;
  });
  // The 401 comes from the second server: the redirect was followed, and the request arrived there
  // without a token.
  EXPECT_EQ(reason(fetch_manifest(cloud.url(), "at-1")), "manifest failed (401 Unauthorized): token expired");
  auto seen = other.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].authorization, "");

  // A loop ends with the client's redirect failure.
  cloud.set_hook("/api/sync/manifest", [&](const httplib::Request&, httplib::Response& res) {
    // Redirects to the address just asked for, so the chain ends only when the client gives up.
    res.set_redirect(cloud.url("/api/sync/manifest"), 307);
    return true;
  });
  EXPECT_EQ(reason(fetch_manifest(cloud.url(), "at-1")),
            "error following redirect for url (" + cloud.url() + "/api/sync/manifest)");
}

TEST(HttpClient, MediaBlobReportsStatusOnly) {
  FakeCloud cloud;
  // The length is given because the bytes contain a NUL: built from the bare literal, the string
  // would stop after 4 of its 6 bytes and the test would miss a body cut at the NUL.
  cloud.blobs["m1"] = std::string("\x89PNG\0x", 6);
  auto got = fetch_media_blob(cloud.url("/"), "at-1", "m1");
  ASSERT_TRUE(got.ok()) << got.error_text();
  EXPECT_EQ(*got, std::string("\x89PNG\0x", 6));
  // Unlike the other calls, this failure text ends with the status and quotes nothing of the body.
  EXPECT_EQ(reason(fetch_media_blob(cloud.url(), "at-1", "nope")), "media blob fetch failed (404 Not Found)");
}

TEST(HttpClient, AMediaIdStaysOneSegmentOfTheBlobAddress) {
  // A media id comes from the server's rows: with its slashes, dots, "?" or "#" taken as they are,
  // it would send the token to another address of the server.
  FakeCloud cloud;
  cloud.blobs["m1"] = "secret";
  // Put in unescaped, the first id gives /api/media/../media/m1/blob?/blob, which resolves to
  // /api/media/m1/blob with the rest pushed into the query. The "#" does the same through the
  // fragment, and the third id climbs one level more to make up for its leading x.
  for (const char* id : {"../media/m1/blob?", "../media/m1/blob#", "x/../../media/m1/blob?"}) {
    auto got = fetch_media_blob(cloud.url(), "at-1", id);
    // Either a failure or some other content is fine here; what must not come back is the blob of
    // m1.
    EXPECT_FALSE(got.ok() && *got == "secret") << id;
  }
  // Looks at what the server received as well, since a request could reach the wrong address even
  // if its answer was then dropped.
  const auto paths = cloud.paths();
  EXPECT_TRUE(std::find(paths.begin(), paths.end(), "/api/media/m1/blob") == paths.end());
}
