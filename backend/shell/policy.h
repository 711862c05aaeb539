#pragma once
// Decisions of the desktop shell that need no toolkit: which pages may talk to the back end, where a
// navigation may go, the page's security policy, the texts handed to WebKit and libnotify, and the
// shell's built-in configuration. Kept free of GTK so the tests check them without a display.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumaret::shell {

// The origin the embedded front end is served from.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";
// The page is opened at the root: the scheme answers "/" with the start page, and the front end's
// router sees its home route rather than "/index.html".
inline constexpr std::string_view kStartUri = "app://localhost/";

// True when the URI belongs to the app's own origin (the only pages that may call commands).
bool is_app_uri(std::string_view uri);

// What the logs may say about an address handed to another program: its scheme and host only
// ("https://example.com", "mailto:", "file://"); paths, queries, addresses and user names can carry
// the user's data. Text without a scheme gives "<no scheme>".
std::string loggable_address(std::string_view uri);

enum class Navigation {
  Allow,         // stays in the web view
  OpenExternal,  // refused in the web view, handed to the system's default application
  Refuse,        // refused and dropped
};
// What happens to a navigation of the web view to `uri`.
Navigation decide_navigation(std::string_view uri);
// What happens to a request for a new window (target "_blank", window.open): never a new view.
Navigation decide_new_window(std::string_view uri);

// The Content-Security-Policy header of every page the app scheme serves.
const std::string& content_security_policy();

// The script that delivers one event to the page's listeners; payload_json is already JSON.
std::string event_script(std::string_view event, std::string_view payload_json);

// libnotify renders bodies as markup: user text is escaped so it shows as written.
std::string notification_markup(std::string_view body);

// A later launch hands over its arguments with relative document paths made absolute against its
// own working folder (the running instance has another one). The program path and anything that
// is not an openable document pass unchanged.
std::vector<std::string> absolute_document_args(const std::vector<std::string>& args, const std::filesystem::path& cwd);

// The built-in configuration of the shell; the program carries it, there is no file.
struct ShellConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string window_label;
  std::string window_title;
  int width = 0;
  int height = 0;
  std::string start_page;
  bool window_visible = true;
};
ShellConfig build_shell_config();

// Runs fn on a new thread with an 8 MiB stack and waits for it. Answers false when the thread
// could not be created; an exception escaping fn is rethrown on the calling thread.
bool run_on_big_stack(const std::function<void()>& fn);

}  // namespace lumaret::shell
