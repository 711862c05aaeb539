#pragma once
// A page of a list that is read in pieces.
#include <vector>

#include "records.h"

namespace lumaret {

// A page is written as [items, has_more]; it carries no cursor: the caller builds the next one
// from the last item's updated_at and id.
template <class T>
struct Page {
  std::vector<T> items{};
  bool has_more = false;
};
using ContactPage = Page<Contact>;
using NotePage = Page<Note>;

template <class T>
void write_json(JsonWriter& w, const Page<T>& p) {
  w.begin_array();
  write_json(w, p.items);
  w.value(p.has_more);
  w.end_array();
}

}  // namespace lumaret
