# Builds the front end's files into a small static library, lumaret_assets (header assets/assets.h),
# so that the desktop shell and the headless bridge serve the same bytes from memory.
#
# The embedded folder is LUMARET_FRONTEND_DIST when the front end is built (or already there), else
# the stand-in page. Every build lists the folder (paths, sizes, times) into a file that is rewritten
# only when it changes; the generated source depends on that list, so an added, changed or deleted
# file is picked up and a removed one never stays embedded.

set(LUMARET_STAND_IN_PAGE_DIR ${CMAKE_SOURCE_DIR}/backend/assets/minimal-page)
set(LUMARET_EMBED_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake)
set(LUMARET_EMBED_OUT ${CMAKE_BINARY_DIR}/generated/assets)

set(_lumaret_embed_dir ${LUMARET_STAND_IN_PAGE_DIR})
set(_lumaret_embed_stand_in 1)
if(DEFINED LUMARET_FRONTEND_DIST AND NOT "${LUMARET_FRONTEND_DIST}" STREQUAL "")
  if(TARGET lumaret_frontend OR EXISTS ${LUMARET_FRONTEND_DIST}/index.html)
    set(_lumaret_embed_dir ${LUMARET_FRONTEND_DIST})
    set(_lumaret_embed_stand_in 0)
  endif()
endif()
message(STATUS "Embedding front end from ${_lumaret_embed_dir}")

file(MAKE_DIRECTORY ${LUMARET_EMBED_OUT})
set(_lumaret_embed_list ${LUMARET_EMBED_OUT}/files.txt)
set(_lumaret_embed_cpp ${LUMARET_EMBED_OUT}/assets_data.cpp)

add_custom_target(lumaret_assets_list
  COMMAND ${CMAKE_COMMAND} -DMODE=list -DSRC_DIR=${_lumaret_embed_dir} -DLIST_FILE=${_lumaret_embed_list}
          -P ${LUMARET_EMBED_SCRIPT}
  BYPRODUCTS ${_lumaret_embed_list}
  COMMENT "Listing embedded front-end files"
  VERBATIM)
if(NOT _lumaret_embed_stand_in AND TARGET lumaret_frontend)
  add_dependencies(lumaret_assets_list lumaret_frontend)
endif()

set(_lumaret_embed_depends ${_lumaret_embed_list} ${LUMARET_EMBED_SCRIPT})
if(NOT _lumaret_embed_stand_in AND DEFINED LUMARET_FRONTEND_STAMP)
  list(APPEND _lumaret_embed_depends ${LUMARET_FRONTEND_STAMP})
endif()

add_custom_command(
  OUTPUT ${_lumaret_embed_cpp}
  COMMAND ${CMAKE_COMMAND} -DMODE=generate -DSRC_DIR=${_lumaret_embed_dir} -DLIST_FILE=${_lumaret_embed_list}
          -DOUT_CPP=${_lumaret_embed_cpp} -DSTAND_IN=${_lumaret_embed_stand_in} -P ${LUMARET_EMBED_SCRIPT}
  DEPENDS ${_lumaret_embed_depends}
  COMMENT "Embedding front-end files"
  VERBATIM)

add_library(lumaret_assets STATIC ${_lumaret_embed_cpp})
add_dependencies(lumaret_assets lumaret_assets_list)
target_include_directories(lumaret_assets PUBLIC ${CMAKE_SOURCE_DIR}/backend)
