import { describe, expect, it } from "vitest";
// What the back end answered, recorded through the bridge (e2e/recordAnswers.mjs).
import recorded from "../testdata/backendAnswers.json";
import { QUICK_KINDS } from "../quickCapture";
import type {
  Action,
  ArchiveCounts,
  ArchiveSummary,
  AvatarUploadResult,
  CloudStatus,
  CloudSyncResult,
  Contact,
  ConvertFormatInfo,
  ConvertResult,
  EntityGraph,
  EntityGraphEdge,
  EntityGraphNode,
  EntityLink,
  Event,
  ImportedNote,
  Interaction,
  LocalUser,
  MdImportResult,
  MdImportStatus,
  MdReadResult,
  MdWriteResult,
  MediaItem,
  Note,
  NoteBacklink,
  NoteEntityLink,
  OcrResult,
  ParsedQuick,
  Project,
  ProjectContact,
  ProjectContactWithContact,
  RecentFile,
  Reminder,
  ReminderKind,
  SearchResults,
  Setting,
  StartupInfo,
  SyncConflict,
  Tag,
} from "./types";

// The check is the type check's: a recorded answer that lacks a key its type requires, holds a key
// the type does not name, or holds a value of another type, does not compile. A key the back end
// leaves out when it is empty is optional in the type and may be missing from a recording.
type RequiredKeys<T> = { [K in keyof T]-?: T extends Record<K, T[K]> ? K : never }[keyof T];
type KeysFit<R, T> = [Exclude<keyof R, keyof T> | Exclude<RequiredKeys<T>, keyof R>] extends [never] ? true : false;
const fits =
  <T>() =>
  <R extends T>(answer: R, ...mismatch: KeysFit<R, T> extends true ? [] : [never]): R => {
    void mismatch;
    return answer;
  };

const r = recorded;

describe("the back end's recorded answers fit the adapter's types", () => {
  const table: Array<[string, unknown]> = [
    ["get_startup_info", fits<StartupInfo>()(r.get_startup_info.ready)],
    ["get_local_user", fits<LocalUser>()(r.get_local_user.seeded)],
    ["list_tags", fits<Tag>()(r.list_tags.seeded[0])],
    ["get_event", fits<Event>()(r.get_event.found)],
    ["list_events", fits<Event>()(r.list_events.of_contact[0])],
    ["get_project", fits<Project>()(r.get_project.found)],
    ["list_projects", fits<Project>()(r.list_projects.archived[0])],
    ["create_action", fits<Action>()(r.create_action.linked)],
    ["list_actions", fits<Action>()(r.list_actions.of_project[0])],
    // A reminder's kind is checked below: a recording holds it as any text.
    ["create_reminder", fits<Omit<Reminder, "kind"> & { kind: string }>()(r.create_reminder.time)],
    ["list_reminders", fits<Omit<Reminder, "kind"> & { kind: string }>()(r.list_reminders.of_contact[0])],
    ["archive_counts", fits<ArchiveCounts>()(r.archive_counts.one_project)],
    ["archive_summary", fits<ArchiveSummary>()(r.archive_summary.one_project)],
    ["bulk_unarchive", fits<{ unarchived: number }>()(r.bulk_unarchive.one_project)],
    ["list_event_participants", fits<EntityLink>()(r.list_event_participants.one[0])],
    ["get_interaction", fits<Interaction>()(r.get_interaction.found)],
    ["list_interactions", fits<Interaction>()(r.list_interactions.of_contact[0])],
    ["add_project_contact", fits<ProjectContact>()(r.add_project_contact.added)],
    ["list_project_contacts", fits<ProjectContactWithContact>()(r.list_project_contacts.one[0])],
    ["a project member's contact", fits<Contact>()(r.list_project_contacts.one[0].contact)],
    ["list_note_backlinks", fits<NoteBacklink>()(r.list_note_backlinks.one[0])],
    ["list_note_entities", fits<NoteEntityLink>()(r.list_note_entities.one[0])],
    ["search", fits<SearchResults>()(r.search.every_kind)],
    ["a contact found", fits<Contact>()(r.search.every_kind.contacts[0])],
    ["a note found", fits<Note>()(r.search.every_kind.notes[0])],
    ["update_note", fits<Note>()(r.update_note.saved)],
    ["entity_graph", fits<EntityGraph>()(r.entity_graph.contact)],
    ["a graph node", fits<EntityGraphNode>()(r.entity_graph.contact.nodes[0])],
    ["a graph edge", fits<EntityGraphEdge>()(r.entity_graph.contact.edges[0])],
    ["upload_avatar", fits<AvatarUploadResult>()(r.upload_avatar.stored)],
    ["list_media_by_owner", fits<MediaItem>()(r.list_media_by_owner.one[0])],
    // The kind is checked below: a recording holds it as any text.
    ["quick_parse", fits<Omit<ParsedQuick, "kind"> & { kind: string }>()(r.quick_parse.event)],
    ["upsert_setting", fits<Setting>()(r.upsert_setting.stored)],
    ["list_settings", fits<Setting>()(r.list_settings.one[0])],
    ["cloud_status unlinked", fits<CloudStatus>()(r.cloud_status.unlinked)],
    ["cloud_status linked", fits<CloudStatus>()(r.cloud_status.linked)],
    ["cloud_login", fits<CloudStatus>()(r.cloud_login.with_conflict)],
    ["cloud_sync_now", fits<CloudSyncResult>()(r.cloud_sync_now.with_conflict)],
    ["a sync conflict", fits<SyncConflict>()(r.cloud_sync_now.with_conflict.conflict_details[0])],
    ["extract_card", fits<OcrResult>()(r.extract_card.read)],
    ["read_md_file", fits<MdReadResult>()(r.read_md_file.utf8_bom)],
    ["md_get_file_info", fits<MdReadResult>()(r.md_get_file_info.utf8_bom)],
    ["write_md_file", fits<MdWriteResult>()(r.write_md_file.written)],
    ["md_export_note_as_md", fits<MdWriteResult>()(r.md_export_note_as_md.written)],
    ["md_add_recent_file", fits<RecentFile>()(r.md_add_recent_file.one[0])],
    ["md_get_recent_files", fits<RecentFile>()(r.md_get_recent_files.one[0])],
    ["convert_supported_formats", fits<ConvertFormatInfo>()(r.convert_supported_formats.all[0])],
    ["convert_external_file", fits<ConvertResult>()(r.convert_external_file.text)],
    ["md_check_import_status", fits<MdImportStatus>()(r.md_check_import_status.imported_lagging)],
    ["md_import_to_library", fits<MdImportResult>()(r.md_import_to_library.created)],
    ["an imported note", fits<ImportedNote>()(r.md_import_to_library.created.note)],
  ];
  it.each(table)("%s was recorded", (_, answer) => expect(answer).toBeTruthy());

  it("the parser's kind is one the dialog offers", () => {
    expect(QUICK_KINDS.map((k) => k.kind)).toContain(r.quick_parse.event.kind);
  });

  it("a reminder's kind is one of the three", () => {
    const kinds: ReminderKind[] = ["time", "cadence", "keep_in_touch"];
    expect(kinds).toContain(r.create_reminder.time.kind);
  });
});
