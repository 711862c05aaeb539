// lumaret-convert: the conversion child without the desktop libraries. The app starts it in place of
// itself, with the same "--md-convert-sidecar" PATH arguments, so a conversion starts in milliseconds.
// It links only what the conversion needs (no commands, no database, no network).
#include <cstdio>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "framework/hooks.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (auto path = lumaret::conversion_child_path(args)) return lumaret::run_convert_sidecar(*path);
  std::fprintf(stderr, "usage: lumaret-convert --md-convert-sidecar PATH\n");
  return 2;
}
