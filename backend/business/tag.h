#pragma once
// Tags: named labels for contacts, coloured from the palette by a hash of the name.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/sqlite.h"
#include "inputs/tag.h"
#include "records.h"

namespace lumaret::tag {

// Palette colour of a name: 32-bit FNV-1a over its UTF-8 bytes, modulo the twelve colours.
std::string_view color_for_name(std::string_view name);

// Row of "SELECT id, user_id, name, color, created_at, deleted_at FROM Tag".
Result<Tag> map_tag_row(const sql::Statement& st);

// A user's live tags by name.
Result<std::vector<Tag>> list_user_tags(sql::Connection& conn, const std::string& user_id);
// A new tag; a deleted tag of the same user and name comes back to life instead, without the
// contacts it was once on.
Result<Tag> insert_tag(sql::Connection& conn, const CreateTagInput& in);
// Renames (and so recolours) a live tag; answers the live tag.
Result<Tag> update_tag_fields(sql::Connection& conn, const UpdateTagInput& in);
Status soft_delete_tag(sql::Connection& conn, const std::string& id);

}  // namespace lumaret::tag
