// The dialogs the back end asks for: the file chooser to open or save a document, and the
// confirm and notice the page sends through the call channel.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "core/err_line.h"
#include "shell/accept_list.h"
#include "shell/gtk_shell_internal.h"
#include "shell/page_dialogs.h"
#include "shell/policy.h"

namespace lumaret::shell {

namespace {

void add_filter(GtkFileChooser* chooser, const FileFilter& f) {
  // The new filter has a floating reference, which the chooser takes over below; nothing is
  // released here.
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, f.name.c_str());
  // Patterns match case-sensitively; each one spells the extension in any letter case.
  for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
  gtk_file_chooser_add_filter(chooser, filter);
}

// Carries the caller's callback from file_dialog() to dialog_response(), which deletes the job.
struct DialogJob {
  std::function<void(std::optional<std::string>)> done;
};

// Turns the answer into a path. Cancelling, closing the dialog, or accepting without a local file
// name leaves the optional empty, so the caller hears back in those cases too.
void dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = std::string(f);
      g_free(f);
    }
  }
  // The callback is moved out, and job and dialog are released, before it runs: it may open
  // another dialog without anything of this one being left over.
  auto done = std::move(job->done);
  delete job;
  g_object_unref(dialog);
  if (done) done(path);
}

}  // namespace

// Shared by opening and saving. The arguments are copied into the lambda because the caller's
// strings may be gone when it runs on the GTK thread; "mutable" lets done move on into the job.
void GtkShell::file_dialog(bool save, const std::string& title, const std::string& default_name,
                           const std::string& folder, const std::vector<FileFilter>& filters,
                           std::function<void(std::optional<std::string>)> done) {
  post_to_main([this, save, title, default_name, folder, filters, done = std::move(done)]() mutable {
    // The app's own Chinese labels: GTK's defaults follow the system's language, often English.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), window_ ? GTK_WINDOW(window_) : nullptr,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, save ? "保存" : "打开", "取消");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    for (const auto& f : filters) add_filter(chooser, f);
    if (save) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      // Beside the document being saved under a new name, not in the program's working folder.
      if (!folder.empty() && g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
      if (!default_name.empty()) gtk_file_chooser_set_current_name(chooser, default_name.c_str());
    }
    auto* job = new DialogJob{std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(&dialog_response), job);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    // Outside the test hooks the report function is empty and this call returns at once.
    report_file_dialog(dialog, page_dialog_options().report);
  });
}

void GtkShell::open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                                std::function<void(std::optional<std::string>)> done) {
  // Name and folder are read for saving only, so opening passes them empty.
  file_dialog(false, title, "", "", filters, std::move(done));
}

void GtkShell::save_file_dialog(const std::string& title, const std::string& default_name, const std::string& folder,
                                const std::vector<FileFilter>& filters,
                                std::function<void(std::optional<std::string>)> done) {
  file_dialog(true, title, default_name, folder, filters, std::move(done));
}

// Unlike the file choosers, this is not posted, so it must be called on the GTK thread. An empty
// title falls back to the window's title, and without a window the question has no parent.
void GtkShell::confirm(const std::string& message, const std::string& title, std::function<void(bool)> done) {
  ask_question(window_ ? GTK_WINDOW(window_) : nullptr, title.empty() ? config_.window_title : title, message,
               page_dialog_options().report, std::move(done));
}

void GtkShell::notice(const std::string& message) {
  show_notice(window_ ? GTK_WINDOW(window_) : nullptr, config_.window_title, message, page_dialog_options().report);
}

// Built afresh at each call, so it reflects the configuration and test hooks of that moment. With
// the hooks off, report stays empty, which the dialog code takes as "do not report".
PageDialogOptions GtkShell::page_dialog_options() {
  PageDialogOptions o;
  o.app_name = config_.window_title;
  if (test_hooks_) {
    // A report goes out twice, to the log and to the page: kind "dialog" becomes the line "[test]
    // dialog ..." and the event "test:dialog".
    o.report = [this](const std::string& kind, const std::string& json) {
      err_line("[test] " + kind + " " + json);
      emit("test:" + kind, json);
    };
    if (const char* dir = g_getenv("LUMARET_TEST_CHOOSER_DIR")) o.start_folder = dir;
  }
  return o;
}

}  // namespace lumaret::shell
