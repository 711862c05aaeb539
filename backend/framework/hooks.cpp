/*
 * Hooks queued by static registrars are copied into one table on first use and picked out by phase
 * in the order added. A stop signal joins a request to a wake function, whichever comes first. The
 * conversion child's entry function is kept apart from both.
 */
#include "framework/hooks.h"

namespace lumaret {

namespace {
struct PendingHook {
  HookPhase phase;
  const char* name;
  Result<int64_t> (*fn)(HookContext&);
};
std::vector<PendingHook>& pending() {
  static std::vector<PendingHook> v;
  return v;
}
}  // namespace

HookRegistrar::HookRegistrar(HookPhase phase, const char* name, Result<int64_t> (*fn)(HookContext&)) {
  pending().push_back({phase, name, fn});
}

HookTable& HookTable::global() {
  static HookTable table = [] {
    HookTable t;
    for (const auto& p : pending()) t.add(p.phase, p.name, p.fn);
    return t;
  }();
  return table;
}

void HookTable::add(HookPhase phase, std::string name, HookFn fn) {
  rows_.push_back(HookRow{phase, std::move(name), std::move(fn)});
}

// The pointers go into rows_, so a later add or remove can invalidate them.
std::vector<const HookRow*> HookTable::of(HookPhase phase) const {
  std::vector<const HookRow*> out;
  for (const auto& r : rows_)
    if (r.phase == phase) out.push_back(&r);
  return out;
}

bool HookTable::has(HookPhase phase) const {
  for (const auto& r : rows_)
    if (r.phase == phase) return true;
  return false;
}

void HookTable::remove(HookPhase phase, std::string_view name) {
  std::erase_if(rows_, [&](const HookRow& r) { return r.phase == phase && r.name == name; });
}

// An earlier request runs wake at once and stores nothing. It runs with mu_ held, so calling back
// into this signal from it would deadlock.
void StopSignal::on_request(std::function<void()> wake) {
  std::lock_guard lk(mu_);
  if (requested_) {
    if (wake) wake();
    return;
  }
  wake_ = std::move(wake);
}

// Taking mu_ waits out a wake in progress; afterwards request() no longer calls it.
void StopSignal::clear() {
  std::lock_guard lk(mu_);
  wake_ = nullptr;
}

void StopSignal::request() {
  std::lock_guard lk(mu_);
  requested_ = true;
  if (wake_) wake_();
}

bool StopSignal::requested() const {
  std::lock_guard lk(mu_);
  return requested_;
}

namespace {
// Constant-initialised before any registrar runs; the last registrar wins, and without one it
// stays null.
int (*g_conversion_child)(const std::string&) = nullptr;
}

ConversionChildRegistrar::ConversionChildRegistrar(int (*fn)(const std::string& path)) { g_conversion_child = fn; }

int (*conversion_child())(const std::string&) { return g_conversion_child; }

}  // namespace lumaret
