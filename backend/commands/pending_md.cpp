// take_pending_md_path: hands the document named on the first launch's command line to the user
// interface once.
#include "framework/command.h"

namespace lumaret {

LUMARET_COMMANDS(pending_md) {
  t.add_sync(
      "take_pending_md_path",
      [](CommandCall& c) {
        PendingMdPath* pending = c.state().pending_md;
        std::optional<std::string> path;
        {
          std::lock_guard lk(pending->mu);
          path = std::move(pending->path);
          pending->path.reset();
        }
        JsonWriter w;
        w.value(path);
        return Reply::json(w.take());
      },
      Takes::pending_md);
}

}  // namespace lumaret
