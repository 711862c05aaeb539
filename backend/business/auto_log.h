#pragma once
// Taking part in an event counts as being in touch: once per start the participants of events that
// ended within the window get their last_interaction_at moved forward to the event's end and their
// keep-in-touch reminder re-computed. Whatever the name suggests, nothing is logged: no Interaction
// row is written, only the contacts' last-contact times move.
#include <cstdint>

#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret::auto_log {

// Events not deleted (archived or not) whose end lies in [now - window, now) and that have
// 'participated' links; answers the number of last-contact times moved forward (a contact at two
// such events, ended at different times, counts twice).
Result<uint64_t> run(sql::Connection& conn, uint64_t window_seconds);

}  // namespace lumaret::auto_log
