#pragma once
// The dialogs the page opens, shown as the app's own: the file chooser of a file input (filters from
// the input's whole accept list) and the page's alert, confirm, prompt and leave-page questions
// (the app's name as title, buttons 确定 / 取消). Every dialog is window-modal and answers through
// a signal: the GTK main loop keeps turning, so command answers and events go on meanwhile.
#include <gtk/gtk.h>

#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace lumaret::shell {

// Test hooks only: told what each dialog shows, as a kind ("chooser", "chooser-lists",
// "chooser-answer", "dialog", "file-dialog") and a JSON object.
using DialogReport = std::function<void(const std::string& kind, const std::string& json)>;

struct PageDialogOptions {
  std::string app_name;
  DialogReport report;       // empty outside the test hooks
  std::string start_folder;  // test hooks only: the folder the file chooser opens in
};

// Takes over the view's "run-file-chooser" and "script-dialog" signals for as long as the view lives.
void connect_page_dialogs(WebKitWebView* view, GtkWindow* parent, PageDialogOptions options);

// A question with the buttons 取消 and 确定; `done` runs once on the GTK thread, true only for 确定.
void ask_question(GtkWindow* parent, const std::string& title, const std::string& message, const DialogReport& report,
                  std::function<void(bool)> done);

// Test hooks only: reports ("file-dialog") the title, buttons and filters of the file chooser the
// native dialog shows, once it is on screen.
void report_file_dialog(GtkFileChooserNative* native, const DialogReport& report);

// A notice with the one button 确定. Nobody waits for it: the page's scripts go on while it is open.
void show_notice(GtkWindow* parent, const std::string& title, const std::string& message, const DialogReport& report);

}  // namespace lumaret::shell
