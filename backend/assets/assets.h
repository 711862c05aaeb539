#pragma once
// The front end's files, built into the program and served from memory. Paths are relative to the
// front end's root, without a leading slash ("index.html", "assets/app-1a2b.js").
#include <cstddef>
#include <span>
#include <string_view>

namespace lumaret::assets {

struct Asset {
  const char* path;
  const unsigned char* data;
  std::size_t size;
  const char* mime;
};

// The file at exactly that path, or nullptr.
const Asset* find(std::string_view path);
// What a request for `request_path` is answered with: the file itself, or index.html for any path
// that names no file (the front end routes by path). A leading slash, a query and a fragment are
// ignored. nullptr only when nothing is embedded at all.
const Asset* resolve(std::string_view request_path);
// Every embedded file, sorted by path.
std::span<const Asset> all();
// True when the built front end was not available and the small stand-in page is embedded instead.
bool is_stand_in_page();

}  // namespace lumaret::assets
