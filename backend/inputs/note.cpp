/*
 * Holds the field tables for the note commands and for the entity link nested in two of them, and
 * defines a reader from each table. Every table is a function-local static, so it is built on
 * first use and the returned reference stays valid. Error texts carry the record name given in the
 * table, and the order of its rows is the order of the array form.
 */
#include "inputs/note.h"

namespace lumaret {
namespace {
using namespace fields;

// Both halves are required, so a link that lacks either one fails to read.
const RecordSpec<NoteEntityLink>& note_entity_link_spec() {
  using T = NoteEntityLink;
  static const RecordSpec<T> spec{
      "NoteEntityLink",
      {
          required<&T::entity_type>("entity_type"),
          required<&T::entity_id>("entity_id"),
      },
  };
  return spec;
}

// entity_links stands last and is defaulted, so ["u","t","b"] is a complete array form.
const RecordSpec<CreateNoteInput>& create_note_spec() {
  using T = CreateNoteInput;
  static const RecordSpec<T> spec{
      "CreateNoteInput",
      {
          defaulted<&T::user_id>("user_id"),
          required<&T::title>("title"),
          required<&T::body>("body"),
          defaulted<&T::entity_links>("entity_links"),
      },
  };
  return spec;
}

// `entity_links` is optional and may also be left off the end of the array form.
const RecordSpec<UpdateNoteInput>& update_note_spec() {
  using T = UpdateNoteInput;
  // Two nulls must hold the places of title and body in the array form: ["u","n1",null,null]
  // reads, while ["u","n1"] fails with invalid length 2.
  static const RecordSpec<T> spec{
      "UpdateNoteInput",
      {
          defaulted<&T::user_id>("user_id"),
          defaulted<&T::id>("id"),
          optional<&T::title>("title"),
          optional<&T::body>("body"),
          defaulted<&T::entity_links>("entity_links"),
      },
  };
  return spec;
}

// An optional member may be absent by key but not by position: ["u"] fails with invalid length 1,
// ["u",null] reads as no cursor.
const RecordSpec<ListNotesInput>& list_notes_spec() {
  using T = ListNotesInput;
  static const RecordSpec<T> spec{
      "ListNotesInput",
      {
          defaulted<&T::user_id>("user_id"),
          optional<&T::cursor>("cursor"),
      },
  };
  return spec;
}

// Although user_id is defaulted, it still takes the first array position: ["n1"] would be read as
// the user, then fail because id is missing.
const RecordSpec<GetNoteInput>& get_note_spec() {
  using T = GetNoteInput;
  static const RecordSpec<T> spec{
      "GetNoteInput",
      {
          defaulted<&T::user_id>("user_id"),
          required<&T::id>("id"),
      },
  };
  return spec;
}

// Same shape as GetNoteInput, with its own table so that errors name DeleteNoteInput.
const RecordSpec<DeleteNoteInput>& delete_note_spec() {
  using T = DeleteNoteInput;
  static const RecordSpec<T> spec{
      "DeleteNoteInput",
      {
          defaulted<&T::user_id>("user_id"),
          required<&T::id>("id"),
      },
  };
  return spec;
}

const RecordSpec<ListNoteBacklinksInput>& list_note_backlinks_spec() {
  using T = ListNoteBacklinksInput;
  static const RecordSpec<T> spec{
      "ListNoteBacklinksInput",
      {
          defaulted<&T::user_id>("user_id"),
          required<&T::entity_type>("entity_type"),
          required<&T::entity_id>("entity_id"),
      },
  };
  return spec;
}

// Without note_id the keyed form fails with "missing field `note_id`".
const RecordSpec<ListNoteEntitiesInput>& list_note_entities_spec() {
  using T = ListNoteEntitiesInput;
  static const RecordSpec<T> spec{
      "ListNoteEntitiesInput",
      {
          defaulted<&T::user_id>("user_id"),
          required<&T::note_id>("note_id"),
      },
  };
  return spec;
}

}  // namespace

LUMARET_INPUT_READERS_DEFINE(NoteEntityLink, note_entity_link, note_entity_link_spec)
LUMARET_INPUT_READERS_DEFINE(CreateNoteInput, create_note_input, create_note_spec)
LUMARET_INPUT_READERS_DEFINE(UpdateNoteInput, update_note_input, update_note_spec)
LUMARET_INPUT_READERS_DEFINE(ListNotesInput, list_notes_input, list_notes_spec)
LUMARET_INPUT_READERS_DEFINE(GetNoteInput, get_note_input, get_note_spec)
LUMARET_INPUT_READERS_DEFINE(DeleteNoteInput, delete_note_input, delete_note_spec)
LUMARET_INPUT_READERS_DEFINE(ListNoteBacklinksInput, list_note_backlinks_input, list_note_backlinks_spec)
LUMARET_INPUT_READERS_DEFINE(ListNoteEntitiesInput, list_note_entities_input, list_note_entities_spec)

}  // namespace lumaret
