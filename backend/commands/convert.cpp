// convert_supported_formats and convert_external_file.
#include "convert/convert.h"
#include "convert/supervise.h"
#include "framework/command.h"
#include "framework/runtime.h"

namespace lumaret {

LUMARET_COMMANDS(convert) {
  t.add_sync("convert_supported_formats",
             [](CommandCall&) { return Reply::json(encode_convert_format_list_response(supported_formats())); });

  t.add_async("convert_external_file", [](CommandCall& c, Responder respond) {
    auto path = c.text("path");
    if (!path.ok()) return respond(Reply::error(path.error()));
    // Waiting on the child blocks: it runs on the blocking pool, never on a task worker.
    auto job = [p = *path, respond] {
      auto r = convert_external_file(p);
      respond(r.ok() ? Reply::json(encode_convert_result(*r)) : Reply::error(r.error()));
    };
    if (Runtime* rt = c.state().runtime) rt->spawn_blocking(std::move(job));
    else job();
  });
}

}  // namespace lumaret
