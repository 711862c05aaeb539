#pragma once
// The records that business functions hand back and their JSON form. Members are written in
// declaration order; an optional field is either always written (null when absent) or left out
// when absent, as each writer fixes per field. Records are written only, never read from JSON.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_writer.h"

namespace lumaret {

using OptText = std::optional<std::string>;

enum class ReminderKind { time, cadence, keep_in_touch };

// "time", "cadence" or "keep_in_touch".
std::string_view reminder_kind_text(ReminderKind k);
// Exactly the three texts above; anything else is absent.
std::optional<ReminderKind> reminder_kind_from_text(std::string_view s);

struct Tag {
  std::string id{};
  std::string user_id{};
  std::string name{};
  OptText color{};  // null
  std::string created_at{};
  OptText deleted_at{};  // null
};

struct Contact {
  std::string id{};
  std::string user_id{};
  OptText nickname{};  // null (older rows may hold NULL)
  OptText name{};      // null
  OptText company{};   // null
  OptText title{};     // null
  OptText address{};   // null
  OptText email{};     // null
  OptText phone{};     // null
  OptText wechat{};    // null
  std::string importance{};
  OptText last_interaction_at{};                        // null (legacy rows and rows a sync peer sent may hold NULL)
  std::optional<int64_t> keep_in_touch_cadence_days{};  // null
  std::string created_at{};
  std::string updated_at{};
  OptText deleted_at{};  // null
  std::vector<Tag> tags{};
  OptText avatar_storage_key{};            // null
  OptText avatar_mime{};                   // null
  std::optional<int64_t> avatar_width{};   // null
  std::optional<int64_t> avatar_height{};  // null
  OptText avatar_alt_text{};               // null
};

struct Event {
  std::string id{};
  std::string user_id{};
  std::string title{};
  std::string type{};  // column event_type
  std::string start_at{};
  OptText end_at{};                                // null
  OptText location{};                              // null
  OptText contact_id{};                            // null
  OptText project_id{};                            // null
  std::optional<int64_t> reminder_lead_minutes{};  // null
  OptText archived_at{};                           // null
  std::string created_at{};
  std::string updated_at{};
  OptText deleted_at{};        // null
  OptText contact_nickname{};  // left out
  OptText project_title{};     // left out
};

struct Interaction {
  std::string id{};
  std::string user_id{};
  OptText contact_id{};  // null
  OptText action_id{};   // null
  OptText event_id{};    // null
  std::string occurred_at{};
  OptText channel{};  // null
  std::string summary{};
  std::string source{};
  OptText source_ref{};  // left out
  std::string created_at{};
  OptText deleted_at{};        // null
  OptText contact_nickname{};  // left out
};

struct Note {
  std::string id{};
  std::string user_id{};
  std::string title{};
  std::string body{};
  OptText archived_at{};  // null
  std::string created_at{};
  std::string updated_at{};
  OptText deleted_at{};     // null
  OptText imported_from{};  // null
  OptText imported_at{};    // null
};

struct Project {
  std::string id{};
  std::string user_id{};
  std::string title{};
  std::string template_{};  // JSON key "template"
  std::string stage{};
  OptText start_at{};      // null
  OptText due_at{};        // null
  OptText completed_at{};  // null
  OptText archived_at{};   // null
  std::string created_at{};
  std::string updated_at{};
  OptText deleted_at{};  // null
};

struct Action {
  std::string id{};
  std::string user_id{};
  std::string title{};
  std::string status{};
  int64_t priority = 0;
  OptText category{};      // null
  OptText due_at{};        // null
  OptText contact_id{};    // null
  OptText project_id{};    // null
  OptText completed_at{};  // null
  OptText archived_at{};   // null
  std::string created_at{};
  std::string updated_at{};
  OptText deleted_at{};        // null
  OptText contact_nickname{};  // left out
  OptText project_title{};     // left out
};

struct EntityLink {
  std::string id{};
  std::string user_id{};
  std::string from_type{};
  std::string from_id{};
  std::string to_type{};
  std::string to_id{};
  std::string relation_type{};
  std::string role{};
  OptText label{};       // left out
  OptText created_at{};  // left out
};

struct MediaItem {
  std::string id{};
  std::string user_id{};
  std::string kind{};
  std::string owner_type{};
  std::string owner_id{};
  std::string mime{};
  int64_t size_bytes = 0;
  std::string storage_key{};
  std::optional<int32_t> width{};   // left out
  std::optional<int32_t> height{};  // left out
  OptText sha256{};                 // left out
  OptText filename{};               // left out
  OptText alt_text{};               // left out
  OptText created_at{};             // left out
  OptText updated_at{};             // left out
};

struct Reminder {
  std::string id{};
  std::string user_id{};
  OptText contact_id{};  // null
  OptText event_id{};    // null
  std::string trigger_at{};
  ReminderKind kind = ReminderKind::time;
  bool dispatched = false;
  bool dismissed = false;
  OptText invitation_token{};  // null
  std::string created_at{};
  OptText deleted_at{};        // null
  OptText contact_nickname{};  // left out
};

struct Setting {
  std::string id{};
  std::string user_id{};
  std::string key{};
  std::string value{};
  std::string updated_at{};
};

struct LocalUser {
  std::string id{};
  OptText name{};   // null
  OptText email{};  // null
};

// One object per record, appended to the writer.
void write_json(JsonWriter& w, ReminderKind k);
void write_json(JsonWriter& w, const Tag& r);
void write_json(JsonWriter& w, const Contact& r);
void write_json(JsonWriter& w, const Event& r);
void write_json(JsonWriter& w, const Interaction& r);
void write_json(JsonWriter& w, const Note& r);
void write_json(JsonWriter& w, const Project& r);
void write_json(JsonWriter& w, const Action& r);
void write_json(JsonWriter& w, const EntityLink& r);
void write_json(JsonWriter& w, const MediaItem& r);
void write_json(JsonWriter& w, const Reminder& r);
void write_json(JsonWriter& w, const Setting& r);
void write_json(JsonWriter& w, const LocalUser& r);

// A JSON array of any record kind that has a write_json overload.
template <class T>
void write_json(JsonWriter& w, const std::vector<T>& list) {
  w.begin_array();
  for (const auto& r : list) write_json(w, r);
  w.end_array();
}

// The whole JSON text of one value.
template <class T>
std::string to_json(const T& v) {
  JsonWriter w;
  write_json(w, v);
  return w.take();
}

// Writes any record, list or result through its write_json overload; fits as the writer argument
// of CommandCall::with_db.
struct WriteJson {
  template <class T>
  void operator()(JsonWriter& w, const T& v) const {
    write_json(w, v);
  }
};
inline constexpr WriteJson write_any{};

// Named writers, for call sites that want the kind spelled out.
inline void write_contact_json(JsonWriter& w, const Contact& r) { write_json(w, r); }
inline void write_tag_json(JsonWriter& w, const Tag& r) { write_json(w, r); }
inline void write_event_json(JsonWriter& w, const Event& r) { write_json(w, r); }
inline void write_interaction_json(JsonWriter& w, const Interaction& r) { write_json(w, r); }
inline void write_note_json(JsonWriter& w, const Note& r) { write_json(w, r); }
inline void write_project_json(JsonWriter& w, const Project& r) { write_json(w, r); }
inline void write_action_json(JsonWriter& w, const Action& r) { write_json(w, r); }
inline void write_entity_link_json(JsonWriter& w, const EntityLink& r) { write_json(w, r); }
inline void write_media_item_json(JsonWriter& w, const MediaItem& r) { write_json(w, r); }
inline void write_reminder_json(JsonWriter& w, const Reminder& r) { write_json(w, r); }
inline void write_setting_json(JsonWriter& w, const Setting& r) { write_json(w, r); }

inline void write_contact_list_json(JsonWriter& w, const std::vector<Contact>& l) { write_json(w, l); }
inline void write_tag_list_json(JsonWriter& w, const std::vector<Tag>& l) { write_json(w, l); }
inline void write_event_list_json(JsonWriter& w, const std::vector<Event>& l) { write_json(w, l); }
inline void write_action_list_json(JsonWriter& w, const std::vector<Action>& l) { write_json(w, l); }
inline void write_interaction_list_json(JsonWriter& w, const std::vector<Interaction>& l) { write_json(w, l); }
inline void write_note_list_json(JsonWriter& w, const std::vector<Note>& l) { write_json(w, l); }
inline void write_project_list_json(JsonWriter& w, const std::vector<Project>& l) { write_json(w, l); }

}  // namespace lumaret
