# cmake -P helper of embed.cmake.
#   MODE=list:     SRC_DIR, LIST_FILE. Writes "path|size|mtime" lines, sorted; rewrites only on change.
#   MODE=generate: SRC_DIR, LIST_FILE, OUT_CPP, STAND_IN. Writes the C++ source of the asset table.
cmake_minimum_required(VERSION 3.25)

if(MODE STREQUAL "list")
  set(lines "")
  if(IS_DIRECTORY "${SRC_DIR}")
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${SRC_DIR}" "${SRC_DIR}/*")
    list(SORT files)
    foreach(f IN LISTS files)
      if(f MATCHES "(^|/)\\.")  # dot files (.DS_Store, .gitkeep) are not part of the site
        continue()
      endif()
      file(SIZE "${SRC_DIR}/${f}" size)
      file(TIMESTAMP "${SRC_DIR}/${f}" mtime "%s" UTC)
      string(APPEND lines "${f}|${size}|${mtime}\n")
    endforeach()
  endif()
  set(old "")
  if(EXISTS "${LIST_FILE}")
    file(READ "${LIST_FILE}" old)
  endif()
  if(NOT old STREQUAL lines)
    file(WRITE "${LIST_FILE}" "${lines}")
  endif()
  return()
endif()

if(NOT MODE STREQUAL "generate")
  message(FATAL_ERROR "embed_assets.cmake: unknown MODE '${MODE}'")
endif()

function(mime_of path out)
  string(TOLOWER "${path}" p)
  set(m "application/octet-stream")
  if(p MATCHES "\\.html?$")
    set(m "text/html")
  elseif(p MATCHES "\\.(m?js|cjs)$")
    set(m "text/javascript")
  elseif(p MATCHES "\\.css$")
    set(m "text/css")
  elseif(p MATCHES "\\.(json|map)$")
    set(m "application/json")
  elseif(p MATCHES "\\.webmanifest$")
    set(m "application/manifest+json")
  elseif(p MATCHES "\\.svg$")
    set(m "image/svg+xml")
  elseif(p MATCHES "\\.png$")
    set(m "image/png")
  elseif(p MATCHES "\\.jpe?g$")
    set(m "image/jpeg")
  elseif(p MATCHES "\\.gif$")
    set(m "image/gif")
  elseif(p MATCHES "\\.webp$")
    set(m "image/webp")
  elseif(p MATCHES "\\.avif$")
    set(m "image/avif")
  elseif(p MATCHES "\\.ico$")
    set(m "image/x-icon")
  elseif(p MATCHES "\\.woff2$")
    set(m "font/woff2")
  elseif(p MATCHES "\\.woff$")
    set(m "font/woff")
  elseif(p MATCHES "\\.ttf$")
    set(m "font/ttf")
  elseif(p MATCHES "\\.otf$")
    set(m "font/otf")
  elseif(p MATCHES "\\.wasm$")
    set(m "application/wasm")
  elseif(p MATCHES "\\.(txt|md)$")
    set(m "text/plain")
  elseif(p MATCHES "\\.xml$")
    set(m "application/xml")
  elseif(p MATCHES "\\.mp3$")
    set(m "audio/mpeg")
  elseif(p MATCHES "\\.wav$")
    set(m "audio/wav")
  elseif(p MATCHES "\\.mp4$")
    set(m "video/mp4")
  elseif(p MATCHES "\\.webm$")
    set(m "video/webm")
  endif()
  set(${out} "${m}" PARENT_SCOPE)
endfunction()

function(c_string text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

set(paths "")
if(EXISTS "${LIST_FILE}")
  file(STRINGS "${LIST_FILE}" entries)
  foreach(e IN LISTS entries)
    string(REGEX REPLACE "\\|[0-9]+\\|[0-9]+$" "" p "${e}")
    list(APPEND paths "${p}")
  endforeach()
endif()
list(SORT paths)

set(tmp "${OUT_CPP}.tmp")
file(WRITE "${tmp}" "// Generated from ${SRC_DIR}; do not edit.\n#include \"assets/assets.h\"\n\n#include <algorithm>\n\nnamespace {\n")
set(table "")
set(i 0)
foreach(p IN LISTS paths)
  file(READ "${SRC_DIR}/${p}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  # 64 bytes a line, each byte as \xNN.
  string(REPEAT "[0-9a-f]" 128 line_pattern)
  string(REGEX REPLACE "(${line_pattern})"
         "\\1\"\n\"" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" hex "${hex}")
  file(APPEND "${tmp}" "const char kData${i}[] =\n\"${hex}\";\n")
  mime_of("${p}" mime)
  c_string("${p}" cpath)
  string(APPEND table "    {${cpath}, reinterpret_cast<const unsigned char*>(kData${i}), ${size}, \"${mime}\"},\n")
  math(EXPR i "${i} + 1")
endforeach()

if(STAND_IN)
  set(stand_in "true")
else()
  set(stand_in "false")
endif()

file(APPEND "${tmp}" "\nconst lumaret::assets::Asset kAssets[] = {\n${table}    {nullptr, nullptr, 0, nullptr}};\nconstexpr std::size_t kCount = ${i};\nconstexpr bool kStandIn = ${stand_in};\n}  // namespace\n")
file(APPEND "${tmp}" [=[
namespace lumaret::assets {

std::span<const Asset> all() { return {kAssets, kCount}; }

bool is_stand_in_page() { return kStandIn; }

const Asset* find(std::string_view path) {
  auto files = all();
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const Asset& a, std::string_view p) { return std::string_view(a.path) < p; });
  if (it == files.end() || std::string_view(it->path) != path) return nullptr;
  return &*it;
}

const Asset* resolve(std::string_view request_path) {
  auto cut = request_path.find_first_of("?#");
  if (cut != std::string_view::npos) request_path = request_path.substr(0, cut);
  while (!request_path.empty() && request_path.front() == '/') request_path.remove_prefix(1);
  if (!request_path.empty()) {
    if (const Asset* a = find(request_path)) return a;
  }
  return find("index.html");
}

}  // namespace lumaret::assets
]=])
file(RENAME "${tmp}" "${OUT_CPP}")
