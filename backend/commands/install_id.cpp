// get_install_id: the installation id, made on its first request.
#include "install_id.h"
#include "core/json_writer.h"
#include "framework/command.h"

LUMARET_COMMANDS(install_id) {
  t.add_sync("get_install_id", [](lumaret::CommandCall&) {
    return lumaret::Reply::json(lumaret::JsonWriter::quote(lumaret::get_or_create_install_id()));
  });
}
