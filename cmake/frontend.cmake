# Builds the web front end (apps/web-spa) with npm when LUMARET_BUILD_FRONTEND is ON.
#
# Target lumaret_frontend:
#   - runs `npm ci` only when node_modules is missing or older than package-lock.json
#     (npm rewrites node_modules/.package-lock.json on every install, which serves as its stamp);
#   - runs `npm run build` (vite build) into the build folder when a source file changed, and
#     touches a stamp file.
# Sets LUMARET_FRONTEND_DIST (the built folder) and LUMARET_FRONTEND_STAMP for cmake/embed.cmake.
# The built files go to the build folder, so several build folders never fight over one dist/.

if(NOT LUMARET_BUILD_FRONTEND)
  return()
endif()

find_program(LUMARET_NPM npm REQUIRED)

set(LUMARET_FRONTEND_SRC ${CMAKE_SOURCE_DIR}/apps/web-spa)
set(LUMARET_FRONTEND_DIST ${CMAKE_BINARY_DIR}/web-spa/dist)
set(LUMARET_FRONTEND_STAMP ${CMAKE_BINARY_DIR}/web-spa/build.stamp)
set(_lumaret_npm_stamp ${LUMARET_FRONTEND_SRC}/node_modules/.package-lock.json)

add_custom_command(
  OUTPUT ${_lumaret_npm_stamp}
  COMMAND ${LUMARET_NPM} ci --no-audit --no-fund
  COMMAND ${CMAKE_COMMAND} -E touch ${_lumaret_npm_stamp}
  DEPENDS ${LUMARET_FRONTEND_SRC}/package-lock.json ${LUMARET_FRONTEND_SRC}/package.json
  WORKING_DIRECTORY ${LUMARET_FRONTEND_SRC}
  COMMENT "Installing front-end packages (npm ci)"
  USES_TERMINAL
  VERBATIM)

file(GLOB_RECURSE _lumaret_frontend_inputs CONFIGURE_DEPENDS
  ${LUMARET_FRONTEND_SRC}/src/*
  ${LUMARET_FRONTEND_SRC}/public/*)
list(FILTER _lumaret_frontend_inputs EXCLUDE REGEX "\\.test\\.tsx?$")
list(APPEND _lumaret_frontend_inputs
  ${LUMARET_FRONTEND_SRC}/index.html
  ${LUMARET_FRONTEND_SRC}/vite.config.ts
  ${LUMARET_FRONTEND_SRC}/tsconfig.json)

add_custom_command(
  OUTPUT ${LUMARET_FRONTEND_STAMP}
  COMMAND ${LUMARET_NPM} run build -- --outDir ${LUMARET_FRONTEND_DIST} --emptyOutDir
  COMMAND ${CMAKE_COMMAND} -E touch ${LUMARET_FRONTEND_STAMP}
  DEPENDS ${_lumaret_npm_stamp} ${_lumaret_frontend_inputs}
  WORKING_DIRECTORY ${LUMARET_FRONTEND_SRC}
  COMMENT "Building the front end (vite build)"
  USES_TERMINAL
  VERBATIM)

add_custom_target(lumaret_frontend ALL DEPENDS ${LUMARET_FRONTEND_STAMP})
