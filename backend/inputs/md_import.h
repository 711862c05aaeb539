#pragma once
// The input of the note-import command (md_import_to_library).
#include <optional>
#include <string>

#include "core/json_reader.h"

namespace lumaret {

struct ImportInput {
  std::string user_id;
  std::string path;
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> mode;
  std::optional<std::string> existing_note_id;  // read, then ignored
};

LUMARET_INPUT_READERS(ImportInput, import_input);

}  // namespace lumaret
