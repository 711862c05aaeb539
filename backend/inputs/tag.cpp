/*
 * Holds the field tables for creating and updating a tag, and hands each to the macro that defines
 * that input's readers.
 */
#include "inputs/tag.h"

namespace lumaret {
namespace {
using namespace fields;

const RecordSpec<CreateTagInput>& create_tag_spec() {
  using T = CreateTagInput;
  static const RecordSpec<T> spec{
      "CreateTagInput",
      {
          required<&T::user_id>("user_id"),
          required<&T::name>("name"),
      },
  };
  return spec;
}

const RecordSpec<UpdateTagInput>& update_tag_spec() {
  using T = UpdateTagInput;
  // Creating needs both fields, while an update may leave out either: id then keeps its initial
  // value and name stays unset.
  static const RecordSpec<T> spec{
      "UpdateTagInput",
      {
          defaulted<&T::id>("id"),
          optional<&T::name>("name"),
      },
  };
  return spec;
}

}  // namespace

LUMARET_INPUT_READERS_DEFINE(CreateTagInput, create_tag_input, create_tag_spec)
LUMARET_INPUT_READERS_DEFINE(UpdateTagInput, update_tag_input, update_tag_spec)

}  // namespace lumaret
