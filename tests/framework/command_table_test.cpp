// The commands the front end can call, each with how it runs and the shared state it takes, in one
// table: a command lost, renamed or added in any module, or one that changes how it runs, shows here.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "framework/command.h"

using namespace lumaret;

namespace {

enum class Runs { sync, async };

// One expected row. The test matches it by name to a registered command, then compares how it runs
// and what it takes.
struct Expected {
  const char* name;
  Runs runs;
  Takes takes;
};

// Short names keep each row of the table below on one line; none and db do the same for the shared
// state.
constexpr Runs S = Runs::sync;
constexpr Runs A = Runs::async;
constexpr Takes none = Takes::nothing;
constexpr Takes db = Takes::db;

// Row order has no effect, because the test looks commands up by name. A command that is added,
// removed or switched between sync and async needs its row changed here in the same step, or the
// test fails.
const Expected kCommands[] = {
    // people
    {"list_contacts", S, db},
    {"get_contact", S, db},
    {"create_contact", S, db},
    {"update_contact", S, db},
    {"delete_contact", S, db},
    {"list_tags", S, db},
    {"create_tag", S, db},
    {"update_tag", S, db},
    {"delete_tag", S, db},
    {"get_interaction", S, db},
    {"list_interactions", S, db},
    {"create_interaction", S, db},
    {"update_interaction", S, db},
    {"delete_interaction", S, db},
    // events, actions, projects and the archive
    {"list_events", S, db},
    {"get_upcoming_events", S, db},
    {"get_event", S, db},
    {"create_event", S, db},
    {"update_event", S, db},
    {"delete_event", S, db},
    {"add_event_participant", S, db},
    {"list_event_participants", S, db},
    {"remove_event_participant", S, db},
    {"set_event_participant_role", S, db},
    {"get_action", S, db},
    {"list_actions", S, db},
    {"create_action", S, db},
    {"update_action", S, db},
    {"delete_action", S, db},
    {"list_projects", S, db},
    {"get_project", S, db},
    {"create_project", S, db},
    {"update_project", S, db},
    {"delete_project", S, db},
    {"list_project_stages", S, none},
    {"list_project_contacts", S, db},
    {"add_project_contact", S, db},
    {"remove_project_contact", S, db},
    {"archive_sweep", S, db},
    {"archive_counts", S, db},
    {"archive_summary", S, db},
    {"unarchive_one", S, db},
    {"bulk_unarchive", S, db},
    // reminders and notifications
    {"list_reminders", S, db},
    {"create_reminder", S, db},
    {"update_reminder", S, db},
    {"delete_reminder", S, db},
    {"dismiss_reminder", S, db},
    {"schedule_notification", S, none},
    {"fire_notification", S, none},
    // notes, search and the graph
    {"list_notes", S, db},
    {"get_note", S, db},
    {"create_note", S, db},
    {"update_note", S, db},
    {"delete_note", S, db},
    {"list_note_backlinks", S, db},
    {"list_note_entities", S, db},
    {"search", S, db},
    {"entity_graph", S, db},
    // Markdown files, the note library and the document handed over at launch
    {"read_md_file", S, none},
    {"md_get_file_info", S, none},
    {"write_md_file", S, none},
    {"md_get_recent_files", S, db},
    {"md_add_recent_file", S, db},
    {"md_clear_recent_files", S, db},
    {"open_md_dialog", A, none},
    {"save_md_dialog", A, none},
    {"md_check_import_status", S, db},
    {"md_import_to_library", S, db},
    {"md_export_note_as_md", S, db},
    {"take_pending_md_path", S, Takes::pending_md},
    {"convert_supported_formats", S, none},
    {"convert_external_file", A, none},
    // media
    {"upload_avatar", A, db},
    {"get_avatar", S, db},
    {"delete_avatar", S, db},
    {"get_media_data_url", S, db},
    {"delete_media", S, db},
    {"list_media_by_owner", S, db},
    // quick capture and recognition
    {"quick_parse", S, db},
    {"extract_card", A, db},
    {"recognize_voice", A, db},
    // settings, start-up and the installation
    {"list_settings", S, db},
    {"upsert_setting", S, db},
    {"delete_setting", S, db},
    {"get_local_user", S, db},
    {"get_startup_info", S, none},
    {"get_install_id", S, none},
    // the cloud
    {"cloud_status", S, db},
    {"cloud_login", A, none},
    {"cloud_sync_now", A, none},
    {"cloud_sync_repair_repush", A, none},
    {"cloud_logout", A, none},
};

// Turns the value into text so that a failed comparison prints a readable name instead of a
// number. A new kind of shared state needs its own case here: two values that both fall through to
// "?" would compare as equal.
const char* takes_name(Takes t) {
  switch (t) {
    case Takes::nothing: return "nothing";
    case Takes::db: return "db";
    case Takes::pending_md: return "pending_md";
  }
  return "?";
}

// Builds one comma-separated line for a failure message. The set has already sorted the names, so
// the message reads the same on each run.
std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Compares in both directions: the first loop goes from the list to the registered commands, the
// second from the registered commands back to the list. Names are gathered into sets and checked
// at the end, so one run reports the full difference rather than stopping at the first. The test
// registers nothing itself, so the rows must come from code linked into the test program.
TEST(CommandTable, RegistersExactlyTheExpectedCommandsOnceEachAsListed) {
  std::map<std::string, int> registered;
  // Counts instead of collecting into a set, which would hide a name that comes up twice.
  for (const auto& name : CommandTable::global().names()) ++registered[name];
  std::set<std::string> expected, listed_twice, missing, unexpected, twice;
  for (const auto& e : kCommands) {
    // insert reports false when the name is already in the set, which means kCommands holds it
    // twice.
    if (!expected.insert(e.name).second) listed_twice.insert(e.name);
    const CommandRow* row = CommandTable::global().find(e.name);
    if (!row) {
      missing.insert(e.name);
      // Without a row there is nothing to compare, and the checks below would dereference null.
      continue;
    }
    EXPECT_EQ(row->async, e.runs == Runs::async) << e.name;
    // STREQ compares the characters; EXPECT_EQ on two const char* would compare addresses.
    EXPECT_STREQ(takes_name(row->takes), takes_name(e.takes)) << e.name;
  }
  for (const auto& [name, count] : registered) {
    // expected is complete only after the first loop, so this check cannot move into it.
    if (!expected.count(name)) unexpected.insert(name);
    if (count > 1) twice.insert(name);
  }
  EXPECT_TRUE(listed_twice.empty()) << "listed twice here: " << joined(listed_twice);
  EXPECT_TRUE(missing.empty()) << "not registered: " << joined(missing);
  EXPECT_TRUE(unexpected.empty()) << "registered but not expected: " << joined(unexpected);
  EXPECT_TRUE(twice.empty()) << "registered more than once: " << joined(twice);
}

}  // namespace
