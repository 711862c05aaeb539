// get_startup_info: what the start-up recorded about the store and the periodic sync.
#include "framework/command.h"
#include "framework/startup_info.h"

namespace lumaret {

LUMARET_COMMANDS(startup) {
  t.add_sync("get_startup_info",
             [](CommandCall&) { return Reply::json(serialize_startup_info(invoke_get_startup_info())); });
}

}  // namespace lumaret
