/*
 * Pins down the decisions and texts the shell produces around its web page: which addresses count
 * as the app's own, where a navigation goes, what may be logged, the content policy, and the
 * scripts and JSON envelopes handed to the page. It also covers notification escaping, document
 * arguments, the built-in configuration and the thread with a large stack. Nearly all of it is
 * tables of input and expected output for functions that need no window, and no test depends on
 * another.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/page_script.h"
#include "shell/policy.h"

namespace lumaret::shell {
namespace {

// Scheme and host are compared whole and without regard to letter case; a host that merely begins
// with localhost is refused, while path, query and fragment play no part.
TEST(ShellPolicy, OnlyTheAppOriginMayCall) {
  struct Case {
    const char* uri;
    bool app;
  };
  const Case cases[] = {
      {"app://localhost/index.html", true},
      {"app://localhost/", true},
      {"app://localhost", true},
      {"app://localhost/contacts?x=1#y", true},
      {"APP://LOCALHOST/index.html", true},
      {"app://localhost.evil.example/", false},
      {"app://localhostx/", false},
      {"app://other/index.html", false},
      {"https://localhost/", false},
      {"http://app://localhost/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_app_uri(c.uri), c.app) << c.uri;
}

TEST(ShellPolicy, LogsNameOnlyTheSchemeAndHostOfAnAddress) {
  struct Case {
    const char* uri;
    const char* want;
  } cases[] = {
      {"mailto:ann@example.com?subject=Secret%20plan&body=hi", "mailto:"},
      {"https://user:pw@Example.COM:8443/private/path?token=abc#frag", "https://example.com"},
      {"http://example.com", "http://example.com"},
      {"https://example.com?q=1", "https://example.com"},
      {"https://[::1]:8080/x", "https://[::1]"},
      {"tel:+8613800000000", "tel:"},
      {"file:///home/ann/diary.md", "file://"},
      {"/home/ann/diary.md", "<no scheme>"},
      {"", "<no scheme>"},
  };
  for (const auto& c : cases) EXPECT_EQ(loggable_address(c.uri), c.want) << c.uri;
}

TEST(ShellPolicy, NavigationStaysInTheAppOrLeavesForTheBrowser) {
  struct Case {
    const char* uri;
    Navigation page;
    Navigation new_window;
  };
  const Case cases[] = {
      {"app://localhost/notes/1", Navigation::Allow, Navigation::Refuse},
      {"about:blank", Navigation::Allow, Navigation::Refuse},
      {"blob:app://localhost/5f1c", Navigation::Allow, Navigation::Refuse},
      {"https://example.invalid/", Navigation::OpenExternal, Navigation::OpenExternal},
      {"HTTP://Example.com/a", Navigation::OpenExternal, Navigation::OpenExternal},
      {"mailto:a@b.c", Navigation::OpenExternal, Navigation::OpenExternal},
      {"tel:+861234", Navigation::OpenExternal, Navigation::OpenExternal},
      {"file:///etc/passwd", Navigation::Refuse, Navigation::Refuse},
      {"javascript:alert(1)", Navigation::Refuse, Navigation::Refuse},
      {"data:text/html,<script>x</script>", Navigation::Refuse, Navigation::Refuse},
      {"blob:https://evil.example/1", Navigation::Refuse, Navigation::Refuse},
      {"app://evil/", Navigation::Refuse, Navigation::Refuse},
      {"files://avatar/1.png", Navigation::Refuse, Navigation::Refuse},
      {"ftp://host/x", Navigation::Refuse, Navigation::Refuse},
      {"", Navigation::Refuse, Navigation::Refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_navigation(c.uri), c.page) << c.uri;
    EXPECT_EQ(decide_new_window(c.uri), c.new_window) << c.uri;
  }
}

TEST(ShellPolicy, SecurityPolicyKeepsScriptsToTheApp) {
  const std::string& csp = content_security_policy();
  // The semicolon is part of the searched text, so a further source added after app: fails the
  // test.
  EXPECT_NE(csp.find("script-src 'self' app:;"), std::string::npos);
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
  // 'unsafe-inline' is granted to styles only.
  auto script = csp.substr(csp.find("script-src"), csp.find(';', csp.find("script-src")) - csp.find("script-src"));
  // The text searched here ends at the directive's own semicolon, so a grant made under another
  // directive does not show up.
  EXPECT_EQ(script.find("unsafe-inline"), std::string::npos);
  EXPECT_NE(csp.find("object-src 'none'"), std::string::npos);
  EXPECT_NE(csp.find("frame-src 'none'"), std::string::npos);
}

// The name is escaped as a string literal, but the payload goes in as it is and so must already be
// JSON text. The leading && makes the script do nothing while the page object does not exist.
TEST(ShellPolicy, EventScriptQuotesTheNameAndSplicesThePayload) {
  EXPECT_EQ(event_script("ctrl-k-pressed", "null"),
            "window.__LUMARET__&&window.__LUMARET__._emit(\"ctrl-k-pressed\",null);");
  EXPECT_EQ(event_script("open-md-from-argv", "\"/tmp/a \\\"b\\\".md\""),
            "window.__LUMARET__&&window.__LUMARET__._emit(\"open-md-from-argv\",\"/tmp/a \\\"b\\\".md\");");
  // The quotes in the name stay inside the literal, and an empty payload is written as null.
  EXPECT_EQ(event_script("x\");alert(1);(\"", ""),
            "window.__LUMARET__&&window.__LUMARET__._emit(\"x\\\");alert(1);(\\\"\",null);");
}

// The page object rejects with the text as sent and branches on the kind's name: every kind must
// arrive under its own name, and any text, quotes and all, must survive the envelope.
TEST(ShellPolicy, FailedCallEnvelopeCarriesTheTextAndTheKind) {
  struct Case {
    ErrorKind kind;
    const char* name;
    const char* text;
  } cases[] = {
      {ErrorKind::invalid_input, "invalid_input", "invalid args `id` for command `get_contact`: missing"},
      {ErrorKind::not_found, "not_found", "Query returned no rows"},
      {ErrorKind::conflict, "conflict", "文件已被外部修改，保存会覆盖其他程序的更改"},
      {ErrorKind::io, "io", "写入失败: \"a\\b\"\n"},
      {ErrorKind::failed, "failed", ""},
  };
  for (const auto& c : cases) {
    auto env = nlohmann::json::parse(envelope_err(c.kind, c.text));
    // Compared as parsed JSON, so key order and the choice of escapes do not matter.
    EXPECT_EQ(env, (nlohmann::json{{"ok", false}, {"e", c.text}, {"kind", c.name}})) << c.name;
  }
  // The result is spliced in as JSON: the page gets an array here, not a string holding one.
  EXPECT_EQ(nlohmann::json::parse(envelope_ok("[1,\"a\"]")), (nlohmann::json{{"ok", true}, {"v", {1, "a"}}}));
}

// Text is escaped exactly once, with no attempt to recognise entities already in it: &amp; becomes
// &amp;amp;, which a markup reader shows as the &amp; that was written.
TEST(ShellPolicy, NotificationBodiesShowAsWritten) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain 中文", "plain 中文"},
      {"<b>a & b</b>", "&lt;b&gt;a &amp; b&lt;/b&gt;"},
      {"it's \"x\"", "it&apos;s &quot;x&quot;"},
      {"&amp;", "&amp;amp;"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(notification_markup(in), out) << in;
}

// Only relative names ending in .md, .pdf or .txt change here, in any letter case; the program
// name, a bare folder, x.doc and an empty argument pass through. The result is normalised:
// ../b.PDF against /home/u/docs gives /home/u/b.PDF.
TEST(ShellPolicy, HandOverMakesRelativeDocumentsAbsolute) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {{"lumaret", "notes/a.md"}, {"lumaret", "/home/u/docs/notes/a.md"}},
      {{"lumaret", "../b.PDF", "c.txt"}, {"lumaret", "/home/u/b.PDF", "/home/u/docs/c.txt"}},
      {{"lumaret", "/abs/x.md"}, {"lumaret", "/abs/x.md"}},
      {{"lumaret", "folder", "x.doc"}, {"lumaret", "folder", "x.doc"}},
      {{"./lumaret"}, {"./lumaret"}},
      {{"lumaret", ""}, {"lumaret", ""}},
  };
  // The failure message reads the last argument, so a case needs at least one.
  for (const auto& c : cases) EXPECT_EQ(absolute_document_args(c.in, "/home/u/docs"), c.out) << c.in.back();
}

// The expected values are written out, so a new version number or window size has to be changed
// here as well.
TEST(ShellPolicy, BuiltInConfiguration) {
  ShellConfig c = build_shell_config();
  EXPECT_EQ(c.product_name, "Lumaret");
  EXPECT_EQ(c.version, "1.3.18");
  EXPECT_EQ(c.identifier, "com.lumaret.desktop");
  EXPECT_EQ(c.window_label, "main");
  EXPECT_EQ(c.window_title, "Lumaret");
  EXPECT_EQ(c.width, 1280);
  EXPECT_EQ(c.height, 820);
  EXPECT_EQ(c.start_page, "index.html");
  EXPECT_TRUE(c.window_visible);
}

TEST(ShellPolicy, BigStackThreadHasEightMebibytesAndPassesFailuresOn) {
  size_t stack = 0;
  // The body writes to a local captured by reference that is read right afterwards, so the call
  // must not return before the body has finished.
  ASSERT_TRUE(run_on_big_stack([&] {
    pthread_attr_t attr;
    // Asks for the attributes of the running thread, which shows the stack it really got. The
    // attribute object may hold allocated memory, hence the destroy.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  }));
  // A lower bound, as the system may give more than was asked for.
  EXPECT_GE(stack, 8u * 1024u * 1024u);
  // An exception that left a thread's own function would end the process, so it has to be carried
  // over to the caller, with its type kept.
  EXPECT_THROW(run_on_big_stack([] { throw std::runtime_error("boom"); }), std::runtime_error);
}

}  // namespace
}  // namespace lumaret::shell
