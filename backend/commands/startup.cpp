#include "lib/command.h"
#include "lib/startup.h"

namespace lumaret {

LUMARET_COMMANDS(startup) {
  t.add_sync("get_startup_info",
             [](CommandCall&) { return Reply::json(serialize_startup_info(invoke_get_startup_info())); });
}

}  // namespace lumaret
