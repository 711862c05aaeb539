// The synchronised kinds: their tables, the columns that travel, and how a column's value travels.
#include "sync/engine.h"
#include "sync/engine_detail.h"

namespace lumaret::sync {

// The table is a function-local static built on the first call, so the initialiser of SYNC_KINDS
// below can read it, and the pointers find_kind hands out stay valid while the program runs. Kinds
// stand after those they refer to by id: contact and project before event, event and action before
// interaction, contact and tag before contact_tag. A new kind has to keep that order.
const std::vector<KindDef>& kinds() {
  // The flags after kind and table are incremental, true for exactly the kinds that list
  // updated_at, and link. A kind may have neither, as tag does, and none here has both.
  static const std::vector<KindDef> k = {
      {"contact",
       "Contact",
       true,
       false,
       {"id", "user_id", "nickname", "name", "company", "title", "address", "email", "phone", "wechat", "importance",
        "last_interaction_at", "created_at", "updated_at", "deleted_at"}},
      {"tag", "Tag", false, false, {"id", "user_id", "name", "color", "created_at", "deleted_at"}},
      {"project",
       "Project",
       true,
       false,
       {"id", "user_id", "title", "template", "stage", "start_at", "due_at", "completed_at", "archived_at",
        "created_at", "updated_at", "deleted_at"}},
      {"setting", "Setting", true, false, {"id", "user_id", "key", "value", "updated_at"}},
      {"note",
       "Note",
       true,
       false,
       {"id", "user_id", "title", "body", "archived_at", "created_at", "updated_at", "deleted_at"}},
      {"event",
       "Event",
       true,
       false,
       {"id", "user_id", "title", "event_type", "start_at", "end_at", "location", "reminder_lead_minutes", "contact_id",
        "project_id", "archived_at", "created_at", "updated_at", "deleted_at"}},
      {"action",
       "Action",
       true,
       false,
       {"id", "user_id", "title", "status", "priority", "category", "due_at", "contact_id", "project_id",
        "completed_at", "archived_at", "created_at", "updated_at", "deleted_at"}},
      {"interaction",
       "Interaction",
       false,
       false,
       {"id", "user_id", "contact_id", "action_id", "event_id", "occurred_at", "channel", "summary", "created_at",
        "deleted_at"}},
      {"reminder",
       "Reminder",
       false,
       false,
       {"id", "user_id", "contact_id", "event_id", "trigger_at", "kind", "dispatched", "dismissed", "invitation_token",
        "created_at", "deleted_at"}},
      {"contact_tag", "ContactTag", false, true, {"user_id", "contact_id", "tag_id"}},
      {"project_contact", "ProjectContact", false, true, {"user_id", "project_id", "contact_id", "role", "added_at"}},
      {"media",
       "Media",
       true,
       false,
       {"id", "user_id", "kind", "owner_type", "owner_id", "mime", "size_bytes", "sha256", "filename", "storage_key",
        "width", "height", "alt_text", "created_at", "updated_at"}},
      {"entity_link",
       "EntityLink",
       false,
       true,
       {"id", "user_id", "from_type", "from_id", "to_type", "to_id", "relation_type", "role", "label", "created_at"}},
      {"note_entity",
       "NoteEntity",
       false,
       true,
       {"id", "note_id", "user_id", "entity_type", "entity_id", "created_at"}},
  };
  return k;
}

// A kind or column not named here, even an unknown one, travels as text. Both are matched
// together: priority of action gives int_default_zero, while the same name under note would give
// text.
ColClass column_class(std::string_view kind, std::string_view col) {
  if (kind == "reminder" && (col == "dispatched" || col == "dismissed")) return ColClass::boolean;
  if (kind == "event" && col == "reminder_lead_minutes") return ColClass::int_or_null;
  if (kind == "action" && col == "priority") return ColClass::int_default_zero;
  return ColClass::text;
}

// The two link kinds named here list no id column, so the pair of ids identifies a row. The other
// link kinds, entity_link and note_entity, do carry an id and take the last line, as does an
// unknown name.
std::vector<std::string> key_columns(std::string_view kind) {
  if (kind == "contact_tag") return {"contact_id", "tag_id"};
  if (kind == "project_contact") return {"project_id", "contact_id"};
  return {"id"};
}

const KindDef* find_kind(std::string_view kind) {
  for (const auto& k : kinds())
    if (kind == k.kind) return &k;
  return nullptr;
}

const std::vector<std::string> SYNC_KINDS = [] {
  std::vector<std::string> v;
  for (const auto& k : kinds()) v.emplace_back(k.kind);
  return v;
}();

// The plural entity_links is accepted by this function but not by sync_columns or is_link_kind,
// which treat it as an unknown kind.
std::optional<std::string> sync_table_name(std::string_view kind) {
  if (kind == "entity_links") return std::string("EntityLink");
  if (const KindDef* k = find_kind(kind)) return std::string(k->table);
  return std::nullopt;
}

std::vector<std::string> sync_columns(std::string_view kind) {
  if (const KindDef* k = find_kind(kind)) return k->columns;
  return {};
}

// False also comes back for an unknown kind, so it does not prove that the kind exists.
bool is_incremental_kind(std::string_view kind) {
  const KindDef* k = find_kind(kind);
  return k && k->incremental;
}

bool is_link_kind(std::string_view kind) {
  const KindDef* k = find_kind(kind);
  return k && k->link;
}

// Order and length stay those of the input, so position i still means the same column.
std::vector<std::string> quote_columns(const std::vector<std::string>& columns) {
  std::vector<std::string> out;
  out.reserve(columns.size());
  for (const auto& c : columns) out.push_back(sql::quoted_name(c));
  return out;
}

}  // namespace lumaret::sync
