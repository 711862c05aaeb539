// The plain argument readers of CommandCall. A wrapper reads its keys in the table's order and the
// first failure answers the call, so every reader returns the finished "invalid args" text.
#include "core/json_reader.h"
#include "framework/command.h"

namespace lumaret {

namespace {

// The value under `key`: nullptr when absent (or when the arguments are not an object at all).
// A call that carried raw bytes has no keys, and every key read from it fails.
Result<const nlohmann::json*> lookup(const CommandCall& c, const nlohmann::json* args, bool bytes,
                                     std::string_view key) {
  if (bytes)
    return make_error(ErrorKind::invalid_input,
                      c.invalid_args(key, "command " + c.command() + " expected a value for key " + std::string(key) +
                                              " but the IPC call used a bytes payload"));
  if (!args || !args->is_object()) return static_cast<const nlohmann::json*>(nullptr);
  auto it = args->find(key);
  if (it == args->end()) return static_cast<const nlohmann::json*>(nullptr);
  return &*it;
}

std::string missing_key(const CommandCall& c, std::string_view key) {
  return c.invalid_args(key, "command " + c.command() + " missing required key " + std::string(key));
}

template <class T>
Result<T> required_arg(const CommandCall& c, const nlohmann::json* args, bool bytes, std::string_view key) {
  auto v = lookup(c, args, bytes, key);
  if (!v.ok()) return v.error();
  if (!*v) return make_error(ErrorKind::invalid_input, missing_key(c, key));
  auto r = ValueRule<T>::read(**v);
  if (!r.ok()) return make_error(ErrorKind::invalid_input, c.invalid_args(key, r.error_text()));
  return r;
}

template <class T>
Result<std::optional<T>> optional_arg(const CommandCall& c, const nlohmann::json* args, bool bytes,
                                      std::string_view key) {
  auto v = lookup(c, args, bytes, key);
  if (!v.ok()) return v.error();
  if (!*v) return std::optional<T>{};
  auto r = ValueRule<std::optional<T>>::read(**v);
  if (!r.ok()) return make_error(ErrorKind::invalid_input, c.invalid_args(key, r.error_text()));
  return r;
}

}  // namespace

Result<std::string> CommandCall::text(std::string_view key) const {
  return required_arg<std::string>(*this, args_.get(), bytes_, key);
}

Result<std::optional<std::string>> CommandCall::opt_text(std::string_view key) const {
  return optional_arg<std::string>(*this, args_.get(), bytes_, key);
}

Result<std::optional<int64_t>> CommandCall::opt_int(std::string_view key) const {
  return optional_arg<int64_t>(*this, args_.get(), bytes_, key);
}

Result<std::optional<bool>> CommandCall::opt_bool(std::string_view key) const {
  return optional_arg<bool>(*this, args_.get(), bytes_, key);
}

Result<std::vector<std::string>> CommandCall::texts(std::string_view key) const {
  return required_arg<std::vector<std::string>>(*this, args_.get(), bytes_, key);
}

Result<const nlohmann::json*> CommandCall::value(std::string_view key) const {
  auto v = lookup(*this, args_.get(), bytes_, key);
  if (!v.ok()) return v;
  if (!*v) return make_error(ErrorKind::invalid_input, missing_key(*this, key));
  return v;
}

}  // namespace lumaret
