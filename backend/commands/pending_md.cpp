// take_pending_md_path: hands the document named on the first launch's command line to the user
// interface once.
#include "lib/command.h"

namespace lumaret {

LUMARET_COMMANDS(pending_md) {
  t.add_sync("take_pending_md_path", [](CommandCall& c) {
    PendingMdPath* pending = c.state().pending_md;
    if (!pending) return Reply::error(c.state_not_managed("state"));
    std::optional<std::string> path;
    {
      std::lock_guard lk(pending->mu);
      path = std::move(pending->path);
      pending->path.reset();
    }
    JsonWriter w;
    w.value(path);
    return Reply::json(w.take());
  });
}

}  // namespace lumaret
