/*
 * Turns the collected column settings into one UPDATE statement and runs it, with run binding
 * values in the order sql numbers them.
 */
#include "core/partial_update.h"

namespace lumaret::sql {

std::string PartialUpdate::sql() const {
  std::string out = "UPDATE " + table_ + " SET ";
  for (size_t i = 0; i < sets_.size(); ++i)
    out += std::string(i ? ", " : "") + sets_[i].column + " = ?" + std::to_string(i + 1);
  return out + " WHERE id = ?" + std::to_string(sets_.size() + 1);
}

Status PartialUpdate::run(Connection& conn, std::string_view id) const {
  auto st = conn.cached(sql());
  if (!st.ok()) return st.error();
  // Placeholders count from 1; after two columns i is 3, the number sql gave the id.
  int i = 1;
  for (const Set& s : sets_) {
    if (s.kind == Set::integer) {
      (*st)->bind(i++, s.integer_value);
    } else if (s.kind == Set::text) {
      (*st)->bind(i++, s.text_value);
    } else {
      (*st)->bind(i++, Null{});
    }
  }
  (*st)->bind(i, id);
  return (*st)->run();
}

}  // namespace lumaret::sql
