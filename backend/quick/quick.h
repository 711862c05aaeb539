#pragma once
// The quick-capture phrase parser: from one short phrase, the current time and the user's contacts
// it proposes a record kind, a due time, a contact, a summary and a confidence. It writes nothing;
// the overlay shows the proposal and files the record through the ordinary create commands.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/json_writer.h"
#include "records.h"

namespace lumaret::quick {

enum class QuickKind { event, action, interaction, note };

const char* kind_name(QuickKind k);

struct ParsedQuick {
  QuickKind kind = QuickKind::action;
  float kind_score = 0;
  std::optional<std::string> due;  // UTC, whole seconds: 2024-05-02T07:00:00Z
  std::optional<std::string> contact_id;
  float contact_match_score = 0;
  std::string summary;
  std::string raw;
  float confidence = 0;
};

// Never fails: unreadable numbers, impossible dates and local times end in no time or no due.
ParsedQuick parse_quick_text(std::string_view text, const std::vector<Contact>& contacts, clock::TimePoint now);
ParsedQuick parse_quick_text(std::string_view text, const std::vector<Contact>& contacts, clock::TimePoint now,
                             const date::time_zone* zone);

// The fuzzy name score of `pattern` within `text` (both UTF-8), or nullopt when the pattern's
// characters do not all occur in order. Smart case: case is ignored unless the pattern holds an
// upper-case letter.
std::optional<int> fuzzy_score(std::string_view pattern, std::string_view text);

// A score as the shortest decimal text that reads back to the same 32-bit value ("0.85", "1.0").
std::string format_score(float v);

void write_json(JsonWriter& w, const ParsedQuick& p);

}  // namespace lumaret::quick
