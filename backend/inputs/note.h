#pragma once
// Inputs of the note commands. NoteEntityLink is the same record the list_note_entities answer
// writes.
#include <optional>
#include <string>
#include <vector>

#include "core/json_reader.h"
#include "results/notes.h"

namespace lumaret {

LUMARET_INPUT_READERS(NoteEntityLink, note_entity_link);

struct CreateNoteInput {
  std::string user_id;  // absent: the empty text
  std::string title;
  std::string body;
  std::vector<NoteEntityLink> entity_links;  // absent: none; null is a type error
};

struct UpdateNoteInput {
  std::string user_id;  // absent: the empty text
  std::string id;       // absent: the empty text
  std::optional<std::string> title;
  std::optional<std::string> body;
  // Absent or null: links untouched; given (the empty list too): links replaced.
  std::optional<std::vector<NoteEntityLink>> entity_links;
};

struct ListNotesInput {
  std::string user_id;  // absent: the empty text
  std::optional<std::string> cursor;
};

struct GetNoteInput {
  std::string user_id;  // absent: the empty text
  std::string id;
};

struct DeleteNoteInput {
  std::string user_id;  // absent: the empty text
  std::string id;
};

struct ListNoteBacklinksInput {
  std::string user_id;  // absent: the empty text
  std::string entity_type;
  std::string entity_id;
};

struct ListNoteEntitiesInput {
  std::string user_id;  // absent: the empty text
  std::string note_id;
};

LUMARET_INPUT_READERS(CreateNoteInput, create_note_input);
LUMARET_INPUT_READERS(UpdateNoteInput, update_note_input);
LUMARET_INPUT_READERS(ListNotesInput, list_notes_input);
LUMARET_INPUT_READERS(GetNoteInput, get_note_input);
LUMARET_INPUT_READERS(DeleteNoteInput, delete_note_input);
LUMARET_INPUT_READERS(ListNoteBacklinksInput, list_note_backlinks_input);
LUMARET_INPUT_READERS(ListNoteEntitiesInput, list_note_entities_input);

}  // namespace lumaret
