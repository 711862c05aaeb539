#pragma once
// The boot diary "boot.log" in the data folder: a header per start, one stamped line per start-up
// milestone, and a record of every fatal failure. Append-only, within a bound: a full diary moves to
// "boot.log.1" and a new one begins. Writing never fails visibly. A fatal signal writes one record and
// ends the process.
#include <cstdint>
#include <filesystem>
#include <source_location>
#include <string>
#include <string_view>

#include "core/result.h"

namespace lumaret {

// Creates the folder, remembers <dir>/boot.log, appends the boot header and installs the fatal
// handlers (std::terminate and the fatal signals) that write the panic record.
void init_boot_log(const std::filesystem::path& data_dir);
// "[unix:N] message\n"; dropped while init_boot_log has not run.
void boot_log(std::string_view message);
// The diary's bound in bytes: a write that would pass it first moves the file to "boot.log.1".
inline constexpr uint64_t kBootLogBound = 1024 * 1024;
// Gives the calling thread a stack of its own for the fatal-signal handler, so that a stack overflow
// still leaves its record; init_boot_log does it for its own thread. Call it at the start of every
// long-lived thread that init_boot_log did not run on (the GTK thread).
void use_signal_stack_on_this_thread();
// Appends text as is; success without writing while no path is set.
Status append_boot_log(std::string_view text);
// Appends "PANIC at unix:N\n{description}\n".
void panic_log_hook(std::string_view description);
// The description of a failure in the platform's panic form: "panicked at file:line:col:\n{message}"
// (no message part when message is empty).
std::string panic_description(std::string_view message, std::source_location where = std::source_location::current());
// A failure the process cannot go on from: the panic record (standard error before the diary is
// set up), then exit status 101.
[[noreturn]] void fatal_panic(std::string_view message, std::source_location where = std::source_location::current());
// "unix:N" with the whole seconds since 1970 (0 before it).
std::string boot_stamp();

// The current diary path (empty while unset) and a reset to the state before init_boot_log, for tests.
std::filesystem::path boot_log_path();
void reset_boot_log_for_tests();

}  // namespace lumaret
