// lumaret-convert: the conversion child without the desktop libraries. The app starts it in place of
// itself, with the same "--md-convert-sidecar" PATH arguments, so a conversion starts in milliseconds.
#include <cstdio>

#include "lib/startup.h"

int main(int argc, char** argv) {
  if (auto code = lumaret::handle_conversion_child(argc, argv)) return *code;
  std::fprintf(stderr, "usage: lumaret-convert --md-convert-sidecar PATH\n");
  return 2;
}
