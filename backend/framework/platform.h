#pragma once
// The one interface between the back end and the desktop it runs on. The GTK/WebKit shell
// implements it for the real window; the headless bridge and the tests implement it without a
// display. Nothing outside backend/shell/ knows GTK.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumaret {

// The four events the back end sends to the user interface (Platform::emit).
inline constexpr const char* kEventOpenMdFromArgv = "open-md-from-argv";  // payload: the path as a JSON string
// The global shortcut's event. The shell binds it to the backslash key "\", not to Ctrl+K: the page
// listens by this name, so the name stays while the key differs.
inline constexpr const char* kEventCtrlKPressed = "ctrl-k-pressed";           // payload: null
inline constexpr const char* kEventReminderFired = "lumaret:reminder-fired";  // payload: the Reminder record
inline constexpr const char* kEventSyncConflicts = "lumaret:sync-conflicts";  // payload: array of conflicts

struct FileFilter {
  std::string name;                     // shown to the user
  std::vector<std::string> extensions;  // without the dot
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Sends a named event with a JSON payload to every page. Callable from any thread.
  virtual void emit(const std::string& event, const std::string& json_payload) = 0;
  // Shows a desktop notification; false when it could not be shown.
  virtual bool notify(const std::string& title, const std::string& body) = 0;
  // Opens a path or URL with its default application.
  virtual bool open_with_default(const std::string& path_or_url) = 0;
  // Runs fn on the UI thread (or the caller's loop when there is none).
  virtual void post_to_main(std::function<void()> fn) = 0;
  // Native dialogs; `done` receives the chosen path or nullopt when cancelled. Never blocks the
  // UI thread; `done` may run on any thread. A save dialog opens in `folder` when that names an
  // existing folder (empty: wherever the desktop chooses).
  virtual void open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                                std::function<void(std::optional<std::string>)> done) = 0;
  virtual void save_file_dialog(const std::string& title, const std::string& default_name, const std::string& folder,
                                const std::vector<FileFilter>& filters,
                                std::function<void(std::optional<std::string>)> done) = 0;
  // Shows and focuses the main window.
  virtual void show_main_window() = 0;
};

}  // namespace lumaret
