/*
 * Keeps the outcome of the start-up in process-wide variables behind one mutex, so that a reader
 * gets the error and the sync flag as one consistent snapshot, ready to be written out as JSON.
 */
#include "framework/startup_info.h"

#include <mutex>

#include "core/json_writer.h"

namespace lumaret {

namespace {
std::mutex g_info_mu;
std::optional<std::string> g_startup_error;
bool g_periodic_sync = false;
}  // namespace

void set_startup_error(std::string text) {
  std::lock_guard lk(g_info_mu);
  if (!g_startup_error) g_startup_error = std::move(text);
}

void reset_startup_state_for_tests() {
  std::lock_guard lk(g_info_mu);
  g_startup_error.reset();
  g_periodic_sync = false;
}

StartupInfo invoke_get_startup_info() {
  std::lock_guard lk(g_info_mu);
  StartupInfo info;
  // Readiness follows from whether an error was recorded, not from its text: even an empty string
  // makes it false.
  info.server_ready = !g_startup_error.has_value();
  info.error = g_startup_error;
  info.periodic_sync = g_periodic_sync;
  return info;
}

std::string serialize_startup_info(const StartupInfo& info) {
  JsonWriter w;
  w.begin_object();
  w.field("server_ready", info.server_ready);
  w.field("error", info.error);
  w.field("periodic_sync", info.periodic_sync);
  w.end_object();
  return w.take();
}

// Unlike the error, the last call wins here.
void set_periodic_sync_started(bool started) {
  std::lock_guard lk(g_info_mu);
  g_periodic_sync = started;
}

}  // namespace lumaret
