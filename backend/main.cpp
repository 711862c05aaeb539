#include <cstdio>

#include "database.h"

int main() {
  auto db = lumaret::Database::open();
  if (!db.ok()) {
    std::fprintf(stderr, "[startup] %s\n", db.error_text().c_str());
    return 1;
  }
  std::printf("database ready at %s\n", lumaret::db_path().c_str());
  return 0;
}
