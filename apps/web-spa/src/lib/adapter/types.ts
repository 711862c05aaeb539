// Record shapes as the back end writes them, key for key (snake_case). `answers.test.ts` holds
// them against answers recorded through the bridge; a key left out when empty is optional.

export type Json = Record<string, unknown>;

export interface LocalUser {
  id: string;
  name: string | null;
  email: string | null;
}

export interface StartupInfo {
  server_ready: boolean;
  error: string | null;
  /** False when nothing syncs this run (the data fell back to memory, or no sync loop is built in). */
  periodic_sync: boolean;
}

export interface Tag {
  id: string;
  user_id: string;
  name: string;
  color: string | null;
  created_at: string;
  deleted_at?: string | null;
}

export interface Contact {
  id: string;
  user_id: string;
  /** Null only on older rows. */
  nickname: string | null;
  name: string | null;
  company: string | null;
  title: string | null;
  address: string | null;
  email: string | null;
  phone: string | null;
  wechat: string | null;
  importance: string;
  last_interaction_at: string | null;
  keep_in_touch_cadence_days: number | null;
  created_at: string;
  updated_at: string;
  deleted_at: string | null;
  tags: Tag[];
  avatar_storage_key: string | null;
  avatar_mime: string | null;
  avatar_width: number | null;
  avatar_height: number | null;
  avatar_alt_text: string | null;
}

export interface Note {
  id: string;
  user_id: string;
  title: string;
  body: string;
  archived_at: string | null;
  created_at: string;
  updated_at: string;
  deleted_at: string | null;
  imported_from: string | null;
  imported_at: string | null;
}

// Planning records. Keys the back end leaves out when empty are optional; the others are always
// written, null when empty.

export interface Project {
  id: string;
  user_id: string;
  title: string;
  template: string;
  stage: string;
  start_at: string | null;
  due_at: string | null;
  completed_at: string | null;
  archived_at: string | null;
  created_at: string;
  updated_at: string;
  deleted_at: string | null;
}

export interface Action {
  id: string;
  user_id: string;
  title: string;
  status: string;
  priority: number;
  category: string | null;
  due_at: string | null;
  contact_id: string | null;
  project_id: string | null;
  completed_at: string | null;
  archived_at: string | null;
  created_at: string;
  updated_at: string;
  deleted_at: string | null;
  contact_nickname?: string | null;
  project_title?: string | null;
}

export interface Event {
  id: string;
  user_id: string;
  title: string;
  /** The event's category. */
  type: string;
  start_at: string;
  end_at: string | null;
  location: string | null;
  contact_id: string | null;
  project_id: string | null;
  reminder_lead_minutes: number | null;
  archived_at: string | null;
  created_at: string;
  updated_at: string;
  deleted_at: string | null;
  contact_nickname?: string | null;
  project_title?: string | null;
}

export type ReminderKind = "time" | "cadence" | "keep_in_touch";

export interface Reminder {
  id: string;
  user_id: string;
  contact_id: string | null;
  event_id: string | null;
  trigger_at: string;
  kind: ReminderKind;
  dispatched: boolean;
  dismissed: boolean;
  invitation_token: string | null;
  created_at: string;
  deleted_at: string | null;
  contact_nickname?: string | null;
}

export interface Interaction {
  id: string;
  user_id: string;
  contact_id: string | null;
  action_id: string | null;
  event_id: string | null;
  occurred_at: string;
  channel: string | null;
  summary: string;
  source: string;
  source_ref?: string | null;
  created_at: string;
  deleted_at: string | null;
  contact_nickname?: string | null;
}

/** A link between two records; an event's participant is one from the event to a contact (`to_id`). */
export interface EntityLink {
  id: string;
  user_id: string;
  from_type: string;
  from_id: string;
  to_type: string;
  to_id: string;
  relation_type: string;
  role: string;
  label?: string | null;
  created_at?: string | null;
}

/** A project's member row as written when it is added (it has no id of its own). */
export interface ProjectContact {
  user_id: string;
  project_id: string;
  contact_id: string;
  role: string | null;
  added_at: string;
}

/** A project's member as listed: the whole contact with the role it holds. */
export interface ProjectContactWithContact {
  contact: Contact;
  role: string | null;
  added_at: string;
}

/** A note that links to a record. */
export interface NoteBacklink {
  note_id: string;
  note_title: string;
  snippet: string;
  updated_at: string;
}

/** A record a note links to; `entity_type` is a graph node word. */
export interface NoteEntityLink {
  entity_type: string;
  entity_id: string;
}

export interface Setting {
  id: string;
  user_id: string;
  key: string;
  value: string;
  updated_at: string;
}

/** Search matches grouped by kind; every group is always there, empty when nothing matched. */
export interface SearchResults {
  contacts: Contact[];
  interactions: Interaction[];
  events: Event[];
  actions: Action[];
  projects: Project[];
  notes: Note[];
}

/** One record of a graph; `subtitle` is left out when absent. */
export interface EntityGraphNode {
  id: string;
  entity_type: string;
  label: string;
  subtitle?: string;
  is_center: boolean;
}

/** One edge, always from the centre to one neighbour; `label` is left out when absent. */
export interface EntityGraphEdge {
  from_type: string;
  from_id: string;
  to_type: string;
  to_id: string;
  relation: string;
  label?: string;
}

/** The records one hop around a record: the centre first, then node k+1 at the end of edge k. */
export interface EntityGraph {
  center_type: string;
  center_id: string;
  depth: number;
  nodes: EntityGraphNode[];
  edges: EntityGraphEdge[];
}

/** A stored file; the keys after `storage_key` are left out when absent. */
export interface MediaItem {
  id: string;
  user_id: string;
  kind: string;
  owner_type: string;
  owner_id: string;
  mime: string;
  size_bytes: number;
  storage_key: string;
  width?: number;
  height?: number;
  sha256?: string;
  filename?: string;
  alt_text?: string;
  created_at?: string;
  updated_at?: string;
}

export interface AvatarUploadResult {
  media: MediaItem;
  data_url: string;
}

export interface CloudStatus {
  linked: boolean;
  server_url: string | null;
  user_email: string | null;
  last_pulled_revision: number;
  last_pushed_revision: number;
}

/** A change the server refused or could not apply in a sync pass. */
export interface SyncConflict {
  kind: string;
  row_id: string;
  reason: string;
}

export interface CloudSyncResult {
  pushed: number;
  pulled: number;
  conflicts: number;
  conflict_details: SyncConflict[];
}

/** A Markdown file as read; a file-info answer has the same keys, with no content read. */
export interface MdReadResult {
  content: string;
  /** "utf-8", "utf-8-bom", "utf-16le", "utf-16be", "gbk", "gb18030", "big5", "shift_jis", "euc-jp", "euc-kr" or "unknown". */
  encoding: string;
  size_bytes: number;
  mtime_unix_ms: number;
  bom_detected: boolean;
  had_replacement_chars: boolean;
  /** Writing `content` back with `encoding` gives exactly the bytes read. */
  lossless: boolean;
}

export interface MdWriteResult {
  mtime_unix_ms: number;
  size_bytes: number;
}

/** A document turned into Markdown. */
export interface ConvertResult {
  markdown: string;
  source_format: string;
  /** A SHA-256 in hex: the key keeps the name the conversion child has always written. */
  source_sha1: string;
  source_mtime_unix_ms: number;
  fallback_used: boolean;
  fallback_reason: string | null;
}

export interface ConvertFormatInfo {
  extension: string;
  label: string;
  /** Turned into Markdown by the converter rather than read as text. */
  via_converter: boolean;
}

export interface RecentFile {
  path: string;
  /** ms since 1970, UTC. */
  last_opened_at: number;
}

/** Fields recognised on a business card; an absent one is null. */
export interface OcrFields {
  name: string | null;
  company: string | null;
  title: string | null;
  email: string | null;
  phone: string[];
  address: string | null;
}

/** A business card as the cloud recogniser read it. */
export interface OcrResult {
  raw_text: string;
  lines: { text: string }[];
  fields: OcrFields;
  /** Null when the recogniser gave no usable figure. */
  avg_confidence: number | null;
  langs: string;
  langs_actual: string[];
}

export type QuickKind = "event" | "action" | "interaction" | "note";

/** The quick-capture parser's proposal for a phrase. */
export interface ParsedQuick {
  kind: QuickKind;
  kind_score: number;
  due: string | null;
  contact_id: string | null;
  contact_match_score: number;
  summary: string;
  raw: string;
  confidence: number;
}

// What the forms send. On an update an absent key is left as stored; a null empties the fields an
// edit form can empty (the back end reads it as "not given" elsewhere).

export interface CreateProjectInput {
  user_id: string;
  title: string;
  template: string;
  /** Not read on create: a new project starts in its template's first stage. */
  stage?: string | null;
  start_at?: string | null;
  due_at?: string | null;
}

export interface UpdateProjectInput {
  id: string;
  title?: string;
  stage?: string;
  start_at?: string | null;
  due_at?: string | null;
  completed_at?: string | null;
  archived_at?: string | null;
}

export interface CreateActionInput {
  user_id: string;
  title: string;
  status?: string | null;
  priority?: number | null;
  category?: string | null;
  due_at?: string | null;
  contact_id?: string | null;
  project_id?: string | null;
}

export interface UpdateActionInput {
  id: string;
  title?: string;
  status?: string;
  priority?: number;
  category?: string | null;
  due_at?: string | null;
  contact_id?: string | null;
  project_id?: string | null;
  completed_at?: string | null;
  archived_at?: string | null;
}

export interface CreateEventInput {
  user_id: string;
  title: string;
  type: string;
  start_at: string;
  end_at?: string | null;
  location?: string | null;
  contact_id?: string | null;
  project_id?: string | null;
  reminder_lead_minutes?: number | null;
  /** Sent by the forms, not read: the first participant is the event's contact. */
  participant_contact_ids?: string[] | null;
}

export interface UpdateEventInput {
  id: string;
  title?: string;
  type?: string;
  start_at?: string;
  end_at?: string | null;
  location?: string | null;
  contact_id?: string | null;
  project_id?: string | null;
  reminder_lead_minutes?: number | null;
  archived_at?: string | null;
  participant_contact_ids?: string[] | null;
}

export interface CreateReminderInput {
  user_id: string;
  trigger_at: string;
  kind?: ReminderKind | null;
  contact_id?: string | null;
  event_id?: string | null;
  invitation_token?: string | null;
}

export interface UpdateReminderInput {
  id: string;
  trigger_at?: string;
  kind?: ReminderKind;
  dispatched?: boolean;
  dismissed?: boolean;
}

export interface PageResult<T> {
  items: T[];
  cursor: string | null;
  has_more: boolean;
}
export type ListContactsResult = PageResult<Contact>;
export type ListNotesResult = PageResult<Note>;

export interface ListContactsParams {
  user_id?: string | null;
  tag_id?: string | null;
  search?: string | null;
  importance?: string | null;
  sort_by?: string | null;
  limit?: number | null;
  cursor?: string | null;
  [key: string]: unknown;
}

export interface MediaUploadInput {
  bytes: Uint8Array;
  mime: string;
  kind: string;
  owner_type: string;
  owner_id: string;
  /** Not sent: the back end names the stored file itself. */
  filename?: string;
}

export interface ListMediaParams {
  kind: string;
  owner_type: string;
  owner_id: string;
}

export interface CloudLoginInput {
  server_url: string;
  email: string;
  password: string;
  [key: string]: unknown;
}

export interface NotificationInput {
  title: string;
  body?: string | null;
  tag?: string | null;
}

export type PermissionAnswer = "granted" | "denied" | "default";

export type ArchiveEntity = "action" | "event" | "project";
/** Archived live rows of the user, per kind. */
export interface ArchiveCounts {
  action: number;
  event: number;
  project: number;
}
/** A row of an archive list: an action, an event or a project. */
export type ArchivedRecord = Action | Event | Project;
/** Rows archived in the last 30 days, per kind. */
export interface ArchiveSummary {
  action_30d: number;
  event_30d: number;
  project_30d: number;
}

/** An answer read defensively: only its keys are known; each value is checked where it is read. */
export type Lenient<T> = { [K in keyof T]?: unknown };

export interface RecordOps<T, C = Json, U = Json> {
  get(id: string): Promise<T>;
  create(input: C): Promise<T>;
  update(input: U): Promise<T>;
  delete(id: string): Promise<null>;
}
export type RecordOpsNoGet<T, C = Json, U = Json> = Omit<RecordOps<T, C, U>, "get">;

/** Whether a Markdown file was copied into the notes before, and whether it changed since. */
export interface MdImportStatus {
  already_imported: boolean;
  note_id: string | null;
  note_title: string | null;
  imported_at: string | null;
  file_mtime_unix_ms: number;
  file_exists: boolean;
  reimport_needed: boolean;
}

/** A note as an import answers it: without `deleted_at`. */
export interface ImportedNote extends Omit<Note, "deleted_at"> {
  imported_from: string | null;
  imported_at: string | null;
}

/** What a copy into the notes did: "created", "updated", "fast-skip" or "imported-as-new". */
export interface MdImportResult {
  action: string;
  note_id: string;
  note: ImportedNote;
}

export interface LumaretAdapter {
  readonly baseUrl: string;
  getLocalUser(): Promise<LocalUser>;
  /** The local user asked for while the page booted, handed out once; null afterwards. */
  takeBootLocalUser?(): Promise<LocalUser> | null;
  getStartupInfo(): Promise<StartupInfo>;

  contacts: RecordOps<Contact> & {
    list(p?: ListContactsParams): Promise<ListContactsResult>;
  };
  projects: RecordOps<Project, CreateProjectInput, UpdateProjectInput> & {
    list(p?: Json): Promise<Project[]>;
    stages(template: string): Promise<string[]>;
  };
  events: RecordOps<Event, CreateEventInput, UpdateEventInput> & {
    list(p?: Json): Promise<Event[]>;
    upcoming(limit?: number | null): Promise<Event[]>;
    /** The event's participant links, earliest first (`to_id` is the contact). */
    participants(event_id: string): Promise<EntityLink[]>;
  };
  actions: RecordOps<Action, CreateActionInput, UpdateActionInput> & { list(p?: Json): Promise<Action[]> };
  interactions: RecordOps<Interaction> & { list(p?: Json): Promise<Interaction[]> };
  reminders: RecordOpsNoGet<Reminder, CreateReminderInput, UpdateReminderInput> & {
    list(p?: Json): Promise<Reminder[]>;
    dismiss(id: string): Promise<null>;
  };
  projectContacts: {
    list(project_id: string): Promise<ProjectContactWithContact[]>;
    add(project_id: string, contact_id: string, role?: string | null): Promise<ProjectContact>;
    remove(project_id: string, contact_id: string): Promise<null>;
  };
  tags: RecordOpsNoGet<Tag> & { list(): Promise<Tag[]> };
  notes: {
    list(cursor?: string | null): Promise<ListNotesResult>;
    get(id: string): Promise<Note | null>;
    create(input: Json): Promise<Note>;
    update(input: Json & { id: string }): Promise<Note | null>;
    delete(id: string): Promise<boolean>;
    listBacklinks(entity_type: string, entity_id: string): Promise<NoteBacklink[]>;
    listEntityLinks(note_id: string): Promise<NoteEntityLink[]>;
  };
  settings: {
    list(): Promise<Setting[]>;
    upsert(key: string, value: string): Promise<Setting>;
    delete(key: string): Promise<null>;
  };
  search: {
    query(query: string, limit?: number | null, options?: { include_archived?: boolean | null }): Promise<SearchResults>;
  };
  archive: {
    summary(): Promise<ArchiveSummary>;
    counts(): Promise<ArchiveCounts>;
    list(entity: ArchiveEntity): Promise<ArchivedRecord[]>;
    unarchiveOne(entity: ArchiveEntity, id: string): Promise<null>;
    bulkUnarchive(entity: ArchiveEntity): Promise<{ unarchived: number }>;
    sweep(): Promise<number>;
  };
  cloud: {
    status(): Promise<CloudStatus>;
    /** Answers the link's state once the first sync pass is done. */
    login(input: CloudLoginInput): Promise<CloudStatus>;
    logout(): Promise<null>;
    syncNow(): Promise<CloudSyncResult>;
    repairRepush(): Promise<null>;
  };
  md: {
    readFile(path: string): Promise<MdReadResult>;
    // With expectedMtimeUnixMs (the time the file was read at), a file another program changed
    // since is not overwritten: the call fails with "文件已被外部修改…".
    writeFile(path: string, content: string, encoding?: string | null, expectedMtimeUnixMs?: number | null): Promise<MdWriteResult>;
    getFileInfo(path: string): Promise<MdReadResult>;
    openDialog(): Promise<string | null>;
    /** Opens in `folder` when given (the folder of the document being saved). */
    saveDialog(defaultName?: string | null, folder?: string | null): Promise<string | null>;
    convertExternalFile(path: string): Promise<ConvertResult>;
    convertSupportedFormats(): Promise<ConvertFormatInfo[]>;
    convertSiblingMdPath(path: string): Promise<string>;
    getRecentFiles(): Promise<RecentFile[]>;
    addRecentFile(path: string): Promise<RecentFile[]>;
    clearRecentFiles(): Promise<null>;
    checkImportStatus(user_id: string, path: string): Promise<MdImportStatus>;
    importToLibrary(input: Json): Promise<MdImportResult>;
    exportNoteAsMd(user_id: string, note_id: string, path: string): Promise<MdWriteResult>;
  };
  graph: {
    get(entity_type: string, entity_id: string): Promise<EntityGraph>;
  };
  media: {
    upload(input: MediaUploadInput): Promise<MediaItem>;
    getBlobDataUrl(id: string): Promise<string>;
    url(id: string): Promise<string>;
    listByOwner(p: ListMediaParams): Promise<MediaItem[]>;
    delete(id: string): Promise<void>;
  };
  notifications: {
    show(input: NotificationInput): Promise<string>;
    requestPermission(): Promise<PermissionAnswer>;
    permission(): Promise<PermissionAnswer>;
  };
}
