#pragma once
// Rows every database starts with: the local user that owns all local data, and four ready-made
// tags for a user who has none yet.
#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret {

inline constexpr const char* kLocalUserId = "local-default";
inline constexpr const char* kLocalUserName = "本地用户";
// A fixed placeholder: the local user never signs in with it.
inline constexpr const char* kLocalUserEmail = "local@lumaret.local";

// Inserts the local user's row when it is missing; an existing row is never touched.
Status ensure_local_user(sql::Connection& conn);
// The creation time of every seeded tag, the same on every installation: devices linked to one
// account then hold the same four rows, and their syncs have nothing to exchange about them.
inline constexpr const char* kSeedTagCreatedAt = "2024-01-01T00:00:00.000Z";
// Seeds the four default tags when the local user has no tag row at all (soft-deleted included).
Status seed_default_tags(sql::Connection& conn);
// Brings seeded tags the user never changed (same name and colour, not deleted) to
// kSeedTagCreatedAt; earlier versions stamped them with the first opening's time. Writes nothing
// when none needs it, so a current file still opens on a full disk.
Status align_seed_tags(sql::Connection& conn);

}  // namespace lumaret
