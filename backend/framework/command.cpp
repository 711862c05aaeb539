/*
 * Static registrars queue their functions here, and the first call to global() runs them to fill
 * one process-wide table. A registrar constructed after that call adds nothing to it. Lookups scan
 * the rows in the order they were added.
 */
#include "framework/command.h"

#include <algorithm>

namespace lumaret {

namespace {
// A function-local static is ready for the first push_back, whichever source file's registrar is
// initialised first.
std::vector<void (*)(CommandTable&)>& registrars() {
  static std::vector<void (*)(CommandTable&)> v;
  return v;
}
}  // namespace

CommandRegistrar::CommandRegistrar(void (*fn)(CommandTable&)) { registrars().push_back(fn); }

CommandTable& CommandTable::global() {
  static CommandTable table = [] {
    CommandTable t;
    for (auto fn : registrars()) fn(t);
    return t;
  }();
  return table;
}

void CommandTable::add_sync(std::string name, SyncWrapper w, Takes takes) {
  rows_.push_back(CommandRow{std::move(name), false, takes, std::move(w), {}});
}

void CommandTable::add_async(std::string name, AsyncWrapper w, Takes takes) {
  rows_.push_back(CommandRow{std::move(name), true, takes, {}, std::move(w)});
}

// The first row wins for a duplicate name. A later add may reallocate rows_ and leave the returned
// pointer dangling.
const CommandRow* CommandTable::find(std::string_view name) const {
  for (const auto& r : rows_)
    if (r.name == name) return &r;
  return nullptr;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& r : rows_) out.push_back(r.name);
  return out;
}

std::string CommandCall::invalid_args(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

std::string CommandCall::state_not_managed(std::string_view field) const {
  return "state not managed for field `" + std::string(field) + "` on command `" + command_ +
         "`. You must call `.manage()` before using this command";
}

}  // namespace lumaret
