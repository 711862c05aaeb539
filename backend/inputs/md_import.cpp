/*
 * Defines the readers of the note-import input from a static field table: user_id and path are
 * required, and the array form needs all six positions, with null for options not given.
 */
#include "inputs/md_import.h"

namespace lumaret {
namespace {
using namespace fields;

const RecordSpec<ImportInput>& import_spec() {
  using T = ImportInput;
  static const RecordSpec<T> spec{
      "ImportInput",
      {
          required<&T::user_id>("user_id"),
          required<&T::path>("path"),
          optional<&T::title>("title"),
          optional<&T::body>("body"),
          optional<&T::mode>("mode"),
          optional<&T::existing_note_id>("existing_note_id"),
      },
  };
  return spec;
}

}  // namespace

LUMARET_INPUT_READERS_DEFINE(ImportInput, import_input, import_spec)

}  // namespace lumaret
