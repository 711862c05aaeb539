#pragma once
// What a command may store, checked where it enters: the command wrappers call these with the
// store's lock held, just before the write. An enumerated field takes only its values, a name the
// screens require shows something, no text holds U+0000, an event's reminder lead is not negative
// and its end not before its start, and an id that names a record names a live (not deleted) record
// of its kind and owner; a user_id names a user. Times are put in the program's own form, and refused
// when they are none, by the business functions that store them.
//
// Rows already stored keep whatever they hold (older releases and sync peers wrote them): they are
// read as before, and an update may send a stored value back unchanged, as an edit form resends
// what it loaded. Only a value that changes is held to the rules.
#include <string>

#include "core/result.h"
#include "core/sqlite.h"
#include "inputs/action.h"
#include "inputs/contact.h"
#include "inputs/event.h"
#include "inputs/interaction.h"
#include "inputs/note.h"
#include "inputs/project.h"
#include "inputs/reminder.h"
#include "inputs/tag.h"

namespace lumaret::entry_checks {

// "用户不存在：“…”"
Status user(sql::Connection& conn, const std::string& user_id);

Status check(sql::Connection& conn, const CreateContactInput& in);
Status check(sql::Connection& conn, const UpdateContactInput& in);
Status check(sql::Connection& conn, const CreateTagInput& in);
Status check(sql::Connection& conn, const UpdateTagInput& in);
Status check(sql::Connection& conn, const CreateInteractionInput& in);
Status check(sql::Connection& conn, const UpdateInteractionInput& in);
Status check(sql::Connection& conn, const CreateActionInput& in);
Status check(sql::Connection& conn, const UpdateActionInput& in);
Status check(sql::Connection& conn, const CreateEventInput& in);
Status check(sql::Connection& conn, const UpdateEventInput& in);
Status check(sql::Connection& conn, const CreateReminderInput& in);
Status check(sql::Connection& conn, const CreateProjectInput& in);
Status check(sql::Connection& conn, const UpdateProjectInput& in);
Status check(sql::Connection& conn, const CreateNoteInput& in);
Status check(sql::Connection& conn, const UpdateNoteInput& in);

}  // namespace lumaret::entry_checks
