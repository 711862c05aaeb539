// Record shapes as the back end writes them (snake_case keys). Screens that need more fields
// than listed here extend these types where they use them.

export type Json = Record<string, unknown>;

export interface LocalUser {
  id: string;
  name: string | null;
  email: string | null;
}

export interface StartupInfo {
  server_ready: boolean;
  error: string | null;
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
  nickname: string;
  name?: string | null;
  company?: string | null;
  importance?: string | null;
  last_interaction_at: string | null;
  created_at: string;
  updated_at: string;
  tags?: Tag[];
  [key: string]: unknown;
}

export interface Note {
  id: string;
  user_id: string;
  title?: string | null;
  updated_at: string;
  [key: string]: unknown;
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

// Records whose shape belongs to the screens that use them.
export type AnyRecord = Json & { id?: string };

export interface RecordOps<T = AnyRecord, C = Json, U = Json> {
  get(id: string): Promise<T>;
  create(input: C): Promise<T>;
  update(input: U): Promise<T>;
  delete(id: string): Promise<null>;
}
export type RecordOpsNoGet<T = AnyRecord, C = Json, U = Json> = Omit<RecordOps<T, C, U>, "get">;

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

/** What a copy into the notes did: "created", "updated", "fast-skip" or "imported-as-new". */
export interface MdImportResult {
  action: string;
  note_id: string;
  note: AnyRecord;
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
    participants(event_id: string): Promise<AnyRecord[]>;
  };
  actions: RecordOps<Action, CreateActionInput, UpdateActionInput> & { list(p?: Json): Promise<Action[]> };
  interactions: RecordOps & { list(p?: Json): Promise<AnyRecord[]> };
  reminders: RecordOpsNoGet<Reminder, CreateReminderInput, UpdateReminderInput> & {
    list(p?: Json): Promise<Reminder[]>;
    dismiss(id: string): Promise<null>;
  };
  projectContacts: {
    list(project_id: string): Promise<AnyRecord[]>;
    add(project_id: string, contact_id: string, role?: string | null): Promise<AnyRecord>;
    remove(project_id: string, contact_id: string): Promise<null>;
  };
  tags: RecordOpsNoGet<Tag> & { list(): Promise<Tag[]> };
  notes: {
    list(cursor?: string | null): Promise<ListNotesResult>;
    get(id: string): Promise<Note | null>;
    create(input: Json): Promise<Note>;
    update(input: Json & { id: string }): Promise<Note | null>;
    delete(id: string): Promise<boolean>;
    listBacklinks(entity_type: string, entity_id: string): Promise<AnyRecord[]>;
    listEntityLinks(note_id: string): Promise<AnyRecord[]>;
  };
  settings: {
    list(): Promise<AnyRecord[]>;
    upsert(key: string, value: string): Promise<AnyRecord>;
    delete(key: string): Promise<null>;
  };
  search: {
    query(query: string, limit?: number | null, options?: { include_archived?: boolean | null }): Promise<AnyRecord>;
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
    status(): Promise<AnyRecord>;
    login(input: CloudLoginInput): Promise<AnyRecord>;
    logout(): Promise<null>;
    syncNow(): Promise<AnyRecord>;
    repairRepush(): Promise<null>;
  };
  md: {
    readFile(path: string): Promise<AnyRecord>;
    // With expectedMtimeUnixMs (the time the file was read at), a file another program changed
    // since is not overwritten: the call fails with "文件已被外部修改…".
    writeFile(path: string, content: string, encoding?: string | null, expectedMtimeUnixMs?: number | null): Promise<AnyRecord>;
    getFileInfo(path: string): Promise<AnyRecord>;
    openDialog(): Promise<string | null>;
    /** Opens in `folder` when given (the folder of the document being saved). */
    saveDialog(defaultName?: string | null, folder?: string | null): Promise<string | null>;
    convertExternalFile(path: string): Promise<AnyRecord>;
    convertSupportedFormats(): Promise<AnyRecord[]>;
    convertSiblingMdPath(path: string): Promise<string>;
    getRecentFiles(): Promise<AnyRecord[]>;
    addRecentFile(path: string): Promise<AnyRecord[]>;
    clearRecentFiles(): Promise<null>;
    checkImportStatus(user_id: string, path: string): Promise<MdImportStatus>;
    importToLibrary(input: Json): Promise<MdImportResult>;
    exportNoteAsMd(user_id: string, note_id: string, path: string): Promise<AnyRecord>;
  };
  graph: {
    get(entity_type: string, entity_id: string): Promise<AnyRecord>;
  };
  media: {
    upload(input: MediaUploadInput): Promise<AnyRecord>;
    getBlobDataUrl(id: string): Promise<string>;
    url(id: string): Promise<string>;
    listByOwner(p: ListMediaParams): Promise<AnyRecord[]>;
    delete(id: string): Promise<void>;
  };
  notifications: {
    show(input: NotificationInput): Promise<string>;
    requestPermission(): Promise<PermissionAnswer>;
    permission(): Promise<PermissionAnswer>;
  };
}
