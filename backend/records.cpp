/*
 * Turns each record struct into one JSON object and maps reminder kinds to and from their text.
 * Each write_json overload opens an object on the writer it is given, appends its members in a
 * fixed order and closes it, so objects can nest inside arrays and other objects. The choice
 * between field and field_opt sets what an absent optional becomes: field writes null, field_opt
 * drops the key. The templates in records.h build on these overloads, to_json for a whole text and
 * the vector form for lists.
 */
#include "records.h"

namespace lumaret {

// The returned view points at a string literal, so it stays valid for the whole run. A new kind
// needs a case here and a line in reminder_kind_from_text, or its text will not read back to the
// same kind.
std::string_view reminder_kind_text(ReminderKind k) {
  switch (k) {
    case ReminderKind::cadence: return "cadence";
    case ReminderKind::keep_in_touch: return "keep_in_touch";
    // Leaves the switch for the shared return below, which also answers "time" for a number
    // outside the enumerators.
    case ReminderKind::time: break;
  }
  return "time";
}

// The comparison is exact and case-sensitive: "Time" and the empty string both give nullopt.
// Unknown text is never turned into a default kind, so the caller decides what it means.
std::optional<ReminderKind> reminder_kind_from_text(std::string_view s) {
  if (s == "time") return ReminderKind::time;
  if (s == "cadence") return ReminderKind::cadence;
  if (s == "keep_in_touch") return ReminderKind::keep_in_touch;
  return std::nullopt;
}

// Writes a bare string, not an object, so inside an object the key must already have been written.
void write_json(JsonWriter& w, ReminderKind k) { w.value(reminder_kind_text(k)); }

void write_json(JsonWriter& w, const Tag& r) {
  w.begin_object()
      .field("id", r.id)
      .field("user_id", r.user_id)
      .field("name", r.name)
      .field("color", r.color)
      .field("created_at", r.created_at)
      .field("deleted_at", r.deleted_at)
      .end_object();
}

// The member chain is broken once, because tags is an array of objects and needs its own
// write_json call.
void write_json(JsonWriter& w, const Contact& r) {
  w.begin_object()
      .field("id", r.id)
      .field("user_id", r.user_id)
      .field("nickname", r.nickname)
      .field("name", r.name)
      .field("company", r.company)
      .field("title", r.title)
      .field("address", r.address)
      .field("email", r.email)
      .field("phone", r.phone)
      .field("wechat", r.wechat)
      .field("importance", r.importance)
      .field("last_interaction_at", r.last_interaction_at)
      .field("keep_in_touch_cadence_days", r.keep_in_touch_cadence_days)
      .field("created_at", r.created_at)
      .field("updated_at", r.updated_at)
      .field("deleted_at", r.deleted_at);
  // A key must be followed directly by its value; nothing may be written between these two calls.
  w.key("tags");
  // Picks the vector template, which calls the Tag overload per element. A contact without tags
  // gets "tags":[], not null.
  write_json(w, r.tags);
  // Still inside the contact's object, which stays open until the end_object below. A contact
  // without an avatar gets five nulls here.
  w.field("avatar_storage_key", r.avatar_storage_key)
      .field("avatar_mime", r.avatar_mime)
      .field("avatar_width", r.avatar_width)
      .field("avatar_height", r.avatar_height)
      .field("avatar_alt_text", r.avatar_alt_text)
      .end_object();
}

// An event tied to no contact has "contact_id":null but no contact_nickname key at all, so a
// reader must test the two differently.
void write_json(JsonWriter& w, const Event& r) {
  w.begin_object()
      .field("id", r.id)
      .field("user_id", r.user_id)
      .field("title", r.title)
      .field("type", r.type)
      .field("start_at", r.start_at)
      .field("end_at", r.end_at)
      .field("location", r.location)
      .field("contact_id", r.contact_id)
      .field("project_id", r.project_id)
      .field("reminder_lead_minutes", r.reminder_lead_minutes)
      .field("archived_at", r.archived_at)
      .field("created_at", r.created_at)
      .field("updated_at", r.updated_at)
      .field("deleted_at", r.deleted_at)
      .field_opt("contact_nickname", r.contact_nickname)
      .field_opt("project_title", r.project_title)
      .end_object();
}

// source_ref sits in the middle and may be missing, so keys have no fixed position: an interaction
// has 11 keys without its two droppable members and 13 with both.
void write_json(JsonWriter& w, const Interaction& r) {
  w.begin_object()
      .field("id", r.id)
      .field("user_id", r.user_id)
      .field("contact_id", r.contact_id)
      .field("action_id", r.action_id)
      .field("event_id", r.event_id)
      .field("occurred_at", r.occurred_at)
      .field("channel", r.channel)
      .field("summary", r.summary)
      .field("source", r.source)
      .field_opt("source_ref", r.source_ref)
      .field("created_at", r.created_at)
      .field("deleted_at", r.deleted_at)
      .field_opt("contact_nickname", r.contact_nickname)
      .end_object();
}

// All ten keys are written for every note. ImportedNote in results.cpp has a different key order
// and no deleted_at, so the two forms are not interchangeable.
void write_json(JsonWriter& w, const Note& r) {
  w.begin_object()
      .field("id", r.id)
      .field("user_id", r.user_id)
      .field("title", r.title)
      .field("body", r.body)
      .field("archived_at", r.archived_at)
      .field("created_at", r.created_at)
      .field("updated_at", r.updated_at)
      .field("deleted_at", r.deleted_at)
      .field("imported_from", r.imported_from)
      .field("imported_at", r.imported_at)
      .end_object();
}

// The member is template_ because template is a C++ keyword; the JSON key has no underscore.
void write_json(JsonWriter& w, const Project& r) {
  w.begin_object()
      .field("id", r.id)
      .field("user_id", r.user_id)
      .field("title", r.title)
      .field("template", r.template_)
      .field("stage", r.stage)
      .field("start_at", r.start_at)
      .field("due_at", r.due_at)
      .field("completed_at", r.completed_at)
      .field("archived_at", r.archived_at)
      .field("created_at", r.created_at)
      .field("updated_at", r.updated_at)
      .field("deleted_at", r.deleted_at)
      .end_object();
}

void write_json(JsonWriter& w, const Action& r) {
  w.begin_object()
      .field("id", r.id)
      .field("user_id", r.user_id)
      .field("title", r.title)
      .field("status", r.status)
      .field("priority", r.priority)
      .field("category", r.category)
      .field("due_at", r.due_at)
      .field("contact_id", r.contact_id)
      .field("project_id", r.project_id)
      .field("completed_at", r.completed_at)
      .field("archived_at", r.archived_at)
      .field("created_at", r.created_at)
      .field("updated_at", r.updated_at)
      .field("deleted_at", r.deleted_at)
      .field_opt("contact_nickname", r.contact_nickname)
      .field_opt("project_title", r.project_title)
      .end_object();
}

// Here an absent created_at drops its key, where other records always carry one. A link lacking
// both label and created_at has eight keys.
void write_json(JsonWriter& w, const EntityLink& r) {
  w.begin_object()
      .field("id", r.id)
      .field("user_id", r.user_id)
      .field("from_type", r.from_type)
      .field("from_id", r.from_id)
      .field("to_type", r.to_type)
      .field("to_id", r.to_id)
      .field("relation_type", r.relation_type)
      .field("role", r.role)
      .field_opt("label", r.label)
      .field_opt("created_at", r.created_at)
      .end_object();
}

// Eight keys are always present and seven can drop out. A missing width or height leaves no key,
// while a contact's avatar_width and avatar_height become null.
void write_json(JsonWriter& w, const MediaItem& r) {
  w.begin_object()
      .field("id", r.id)
      .field("user_id", r.user_id)
      .field("kind", r.kind)
      .field("owner_type", r.owner_type)
      .field("owner_id", r.owner_id)
      .field("mime", r.mime)
      .field("size_bytes", r.size_bytes)
      .field("storage_key", r.storage_key)
      .field_opt("width", r.width)
      .field_opt("height", r.height)
      .field_opt("sha256", r.sha256)
      .field_opt("filename", r.filename)
      .field_opt("alt_text", r.alt_text)
      .field_opt("created_at", r.created_at)
      .field_opt("updated_at", r.updated_at)
      .end_object();
}

// The kind goes out as its text, not as the enum's number, so reordering the enumerators does not
// change the JSON. fire_due_reminders sends this same object as the payload of its event.
void write_json(JsonWriter& w, const Reminder& r) {
  w.begin_object()
      .field("id", r.id)
      .field("user_id", r.user_id)
      .field("contact_id", r.contact_id)
      .field("event_id", r.event_id)
      .field("trigger_at", r.trigger_at)
      .field("kind", reminder_kind_text(r.kind))
      .field("dispatched", r.dispatched)
      .field("dismissed", r.dismissed)
      .field("invitation_token", r.invitation_token)
      .field("created_at", r.created_at)
      .field("deleted_at", r.deleted_at)
      .field_opt("contact_nickname", r.contact_nickname)
      .end_object();
}

// The value is text and is written as a JSON string: a setting holding true comes out as "true" in
// quotes, not as a boolean.
void write_json(JsonWriter& w, const Setting& r) {
  w.begin_object()
      .field("id", r.id)
      .field("user_id", r.user_id)
      .field("key", r.key)
      .field("value", r.value)
      .field("updated_at", r.updated_at)
      .end_object();
}

void write_json(JsonWriter& w, const LocalUser& r) {
  w.begin_object().field("id", r.id).field("name", r.name).field("email", r.email).end_object();
}

}  // namespace lumaret
