// Process entry of the desktop application: the conversion child, the single-instance decision, the
// start-up, the GTK shell with its setup step, then the event loop.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "core/clock.h"
#include "host/boot_log.h"
#include "host/startup.h"
#include "shell/gtk_shell.h"
#include "shell/policy.h"
#include "store/database.h"

namespace {

int on_command_line(GApplication*, GApplicationCommandLine* cl, gpointer shell_ptr) {
  // The first launch's own command line arrives here too; its document is parked by the setup step.
  if (!g_application_command_line_get_is_remote(cl)) return 0;
  int argc = 0;
  char** argv = g_application_command_line_get_arguments(cl, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  static_cast<lumaret::shell::GtkShell*>(shell_ptr)->on_second_instance(args);
  return 0;
}

// A later launch: hand the command line (documents made absolute) to the running instance, exit.
int hand_over(GtkApplication* gapp, const std::vector<std::string>& args) {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  auto forwarded = lumaret::shell::absolute_document_args(args, ec ? std::filesystem::path("/") : cwd);
  std::vector<char*> argv;
  for (auto& a : forwarded) argv.push_back(a.data());
  argv.push_back(nullptr);
  return g_application_run(G_APPLICATION(gapp), static_cast<int>(forwarded.size()), argv.data());
}

// SIGTERM (a logout, a shutdown, a service manager) and SIGINT end the app as its tray's quit
// item does, so that the database is closed properly.
gboolean quit_on_signal(gpointer gapp) {
  g_application_quit(G_APPLICATION(gapp));
  return G_SOURCE_CONTINUE;
}

// How long the quit waits for work still running before the process ends anyway.
constexpr std::chrono::milliseconds kQuitBudget{1500};

[[noreturn]] void panic(const std::string& message) {
  lumaret::panic_log_hook(lumaret::panic_description(message));
  std::_Exit(101);
}

}  // namespace

int main(int argc, char** argv) {
  if (auto code = lumaret::handle_conversion_child(argc, argv)) return *code;
  // The diary's handlers are installed on the start-up thread, which ends; this thread runs GTK and
  // the page's calls for the life of the process and needs a stack of its own for the handler.
  lumaret::use_signal_stack_on_this_thread();
  std::vector<std::string> args(argv, argv + argc);

  // Rendering through shared memory instead of DMA-BUF works on every driver and costs less memory.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);

  // The test hooks may pin the clock, as the browser tests' bridge does.
  const char* hooks = std::getenv("LUMARET_TEST_HOOKS");
  const bool test_hooks = hooks && std::string(hooks) == "1";
  if (test_hooks && !lumaret::clock::start_at_test_now()) {
    std::fprintf(stderr, "[startup] LUMARET_TEST_NOW is not an RFC 3339 instant\n");
    return 2;
  }
  // A WebDriver session starts the app under test itself: each such app stands alone. Only under the
  // test hooks: otherwise the flag would let a second app open the same data beside the first.
  bool automation = test_hooks && std::find(args.begin(), args.end(), "--automation") != args.end();
  GtkApplication* gapp = gtk_application_new(
      "com.lumaret.desktop",
      static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | (automation ? G_APPLICATION_NON_UNIQUE : 0)));
  GError* err = nullptr;
  if (!g_application_register(G_APPLICATION(gapp), nullptr, &err)) {
    // No session bus to decide on: run as a lone instance rather than not at all.
    std::fprintf(stderr, "[startup] single-instance check unavailable: %s\n", err ? err->message : "unknown");
    if (err) g_error_free(err);
    err = nullptr;
    g_object_unref(gapp);
    gapp = gtk_application_new(
        "com.lumaret.desktop",
        static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE));
    if (!g_application_register(G_APPLICATION(gapp), nullptr, &err)) {
      std::fprintf(stderr, "[startup] application could not start: %s\n", err ? err->message : "unknown");
      return 1;
    }
  }
  if (g_application_get_is_remote(G_APPLICATION(gapp))) {
    int status = hand_over(gapp, args);
    g_object_unref(gapp);
    return status;
  }

  {
    lumaret::shell::GtkShell shell(gapp);
    lumaret::StartupOptions opts;
    opts.shell_name = "gtk";
    opts.platform = &shell;
    // The start-up jobs (data folder, diary, database, sweep, sync, avatars) need no window, and
    // the web process needs no database until the page's first call, which only the event loop
    // answers. So the jobs run on a thread of their own while this thread builds the configuration
    // and creates the window, whose web and network processes start up meanwhile. The window is
    // shown only once the jobs succeeded; their order among themselves is unchanged.
    std::filesystem::path db_file = lumaret::db_path();
    std::filesystem::path data_dir = db_file.has_parent_path() ? db_file.parent_path() : ".";
    auto started = std::async(std::launch::async, [&opts] { return lumaret::start_app(opts); });

    lumaret::shell::ShellConfig config;
    bool created = false;
    int config_failure = 0;
    try {
      created = lumaret::shell::run_on_big_stack([&] { config = lumaret::shell::build_shell_config(); });
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[startup] the generated shell context panicked during creation: %s\n", e.what());
      config_failure = 101;
    } catch (...) {
      std::fprintf(stderr, "[startup] the generated shell context panicked during creation\n");
      config_failure = 101;
    }
    if (config_failure != 0 || !created) {
      // The start-up jobs come first; their outcome does not change how this ends.
      auto app = started.get();
      if (!app) return 0;
      if (config_failure != 0) return config_failure;
      panic("unable to create thread with 8MiB stack");
    }

    shell.configure(config);
    shell.install_test_hooks(automation);
    shell.create_window(data_dir);

    auto app = started.get();
    if (!app) return 0;
    shell.attach(*app);
    g_signal_connect(gapp, "command-line", G_CALLBACK(&on_command_line), &shell);
    shell.show_window();

    lumaret::SetupOptions setup;
    setup.app_data_dir = app->data_dir;
    setup.argv = args;
    setup.register_facilities = [&] { return shell.register_facilities(); };
    setup.build_tray = [&] { return shell.build_tray(); };
    lumaret::Status st = lumaret::run_setup_hooks(*app, shell, setup);
    if (!st.ok()) panic("Failed to setup app: " + st.error_text());

    g_unix_signal_add(SIGTERM, &quit_on_signal, gapp);
    g_unix_signal_add(SIGINT, &quit_on_signal, gapp);
    g_application_hold(G_APPLICATION(gapp));
    g_application_run(G_APPLICATION(gapp), argc, argv);
    g_application_release(G_APPLICATION(gapp));
    shell.close();
    // Threads first, the shared connection last, so that the WAL is merged into dev.db. Answers
    // still travelling from worker threads find no page; they are stopped before the shell goes.
    if (!lumaret::stop_app(*app, std::chrono::steady_clock::now() + kQuitBudget)) {
      // Work that did not finish in time still uses the app's parts: end without destroying them.
      std::fprintf(stderr, "[shell] quit: work still running was left behind\n");
      std::fflush(nullptr);
      std::_Exit(0);
    }
    app.reset();
  }
  g_object_unref(gapp);
  return 0;
}
