#pragma once
// A database file of its own for one test, in a scratch folder.
#include <gtest/gtest.h>

#include <memory>

#include "store/database.h"
#include "support/scratch_dir.h"

namespace lumaret::testing_support {

// Opens (creating) dev.db in `dir` into `out`. A failure is fatal to the calling test; from SetUp
// that skips the test body, elsewhere wrap the call in ASSERT_NO_FATAL_FAILURE.
inline void open_scratch_database(const ScratchDir& dir, std::unique_ptr<Database>& out) {
  auto db = Database::open_at(dir / "dev.db");
  ASSERT_TRUE(db.ok()) << db.error_text();
  out = std::move(db).value();
}

}  // namespace lumaret::testing_support
