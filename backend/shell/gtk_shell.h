#pragma once
// The desktop shell on GTK 3 + WebKitGTK 4.1: the window "main" with its web view, the "app" URI
// scheme serving the embedded front end, the call channel, events to the page, the tray, the global
// shortcut, notifications, the opener, dialogs and the single-instance hand-over. It implements the
// Platform interface for the rest of the back end. Everything here runs on the GTK thread except the
// Platform calls, which may come from any thread and are marshalled. The class is implemented one
// facility a file (gtk_shell.cpp is the window; see gtk_shell_internal.h for the others).
#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/result.h"
#include "framework/platform.h"
#include "shell/page_dialogs.h"
#include "shell/policy.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _AppIndicator AppIndicator;

namespace lumaret {
struct App;
}

namespace lumaret::shell {

class GtkShell final : public Platform {
 public:
  explicit GtkShell(GtkApplication* gapp);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Takes the built configuration; before the window is created.
  void configure(ShellConfig config);
  // Binds the started application; before the event loop runs, which is when the page's calls arrive.
  void attach(App& app);
  // Creates the window "main" with its web view and starts loading the front end (the web process
  // starts now). Site data lives under data_dir. The window stays hidden until show_window().
  void create_window(const std::filesystem::path& data_dir);
  void show_window();
  // The facilities the setup step registers once the pending document is known: global shortcut,
  // notifications, opener, dialogs, file system.
  Status register_facilities();
  // The tray icon with its two-item menu, built by the setup step under the Database lock, after the
  // keep-in-touch pass.
  Status build_tray();
  // A later launch handed over its arguments (program path first).
  void on_second_instance(const std::vector<std::string>& args);
  // The tray's quit item: ends the event loop; main() then exits with status 0.
  void quit();
  // Tears the window down after the event loop ended, so the web processes end cleanly.
  void close();
  // Hooks for the GUI test suite, enabled by LUMARET_TEST_HOOKS=1 only.
  // With `automation` (the command line's --automation, tests only) a WebDriver session may drive the view.
  void install_test_hooks(bool automation = false);

  // Platform
  void emit(const std::string& event, const std::string& json_payload) override;
  bool notify(const std::string& title, const std::string& body) override;
  bool open_with_default(const std::string& path_or_url) override;
  void post_to_main(std::function<void()> fn) override;
  void open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                        std::function<void(std::optional<std::string>)> done) override;
  void save_file_dialog(const std::string& title, const std::string& default_name, const std::string& folder,
                        const std::vector<FileFilter>& filters,
                        std::function<void(std::optional<std::string>)> done) override;
  void show_main_window() override;

  // A native yes/no question; `done` runs on the GTK thread with true only for yes.
  void confirm(const std::string& message, const std::string& title, std::function<void(bool)> done);
  // A native notice with the app's name as title; nothing waits for it to close.
  void notice(const std::string& message);

  // Used by the C callbacks.
  struct Callbacks;
  friend struct Callbacks;

 private:
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  void present_window();
  void file_dialog(bool save, const std::string& title, const std::string& default_name, const std::string& folder,
                   const std::vector<FileFilter>& filters, std::function<void(std::optional<std::string>)> done);
  std::string icon_dir();
  // The two halves of register_facilities().
  void register_shortcut();
  void init_notifications();
  // The page's dialogs: the app's name, and under the test hooks a report of what each one shows.
  PageDialogOptions page_dialog_options();

  GtkApplication* gapp_;
  std::thread::id main_thread_;
  App* app_ = nullptr;
  ShellConfig config_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* tray_menu_ = nullptr;
  std::mutex notify_mu_;
  bool notify_ready_ = false;
  std::once_flag first_call_;
  // The file-mode mask in force before WebKit's helper processes were started with an owner-only
  // one; -1 once it is back.
  int saved_umask_ = -1;
  bool test_hooks_ = false;
  bool automation_ = false;
  bool allow_foreign_once_ = false;
  std::string icon_path_;
};

}  // namespace lumaret::shell
