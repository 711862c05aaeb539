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
// Seeds the four default tags when the local user has no tag row at all (soft-deleted included).
Status seed_default_tags(sql::Connection& conn);

}  // namespace lumaret
