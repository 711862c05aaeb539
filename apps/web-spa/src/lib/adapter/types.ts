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
/** Rows archived in the last 30 days, per kind. */
export interface ArchiveSummary {
  action_30d: number;
  event_30d: number;
  project_30d: number;
}

// Records whose shape belongs to the screens that use them.
export type AnyRecord = Json & { id?: string };

export interface RecordOps<T = AnyRecord> {
  get(id: string): Promise<T>;
  create(input: Json): Promise<T>;
  update(input: Json): Promise<T>;
  delete(id: string): Promise<null>;
}
export type RecordOpsNoGet<T = AnyRecord> = Omit<RecordOps<T>, "get">;

export interface LumaretAdapter {
  readonly baseUrl: string;
  getLocalUser(): Promise<LocalUser>;
  /** The local user asked for while the page booted, handed out once; null afterwards. */
  takeBootLocalUser?(): Promise<LocalUser> | null;
  getStartupInfo(): Promise<StartupInfo>;

  contacts: RecordOps<Contact> & {
    list(p?: ListContactsParams): Promise<ListContactsResult>;
  };
  projects: RecordOps & {
    list(p?: Json): Promise<AnyRecord[]>;
    stages(template: string): Promise<string[]>;
  };
  events: RecordOps & {
    list(p?: Json): Promise<AnyRecord[]>;
    upcoming(user_id?: string | null, limit?: number | null): Promise<AnyRecord[]>;
  };
  actions: RecordOps & { list(p?: Json): Promise<AnyRecord[]> };
  interactions: RecordOps & { list(p?: Json): Promise<AnyRecord[]> };
  reminders: RecordOpsNoGet & {
    list(p?: Json): Promise<AnyRecord[]>;
    dismiss(id: string): Promise<null>;
  };
  projectContacts: {
    list(project_id: string): Promise<AnyRecord[]>;
    add(project_id: string, contact_id: string, role?: string | null): Promise<AnyRecord>;
    remove(project_id: string, contact_id: string): Promise<null>;
  };
  tags: RecordOpsNoGet<Tag> & { list(user_id?: string | null): Promise<Tag[]> };
  notes: {
    list(user_id?: string | null, cursor?: string | null): Promise<ListNotesResult>;
    get(user_id: string | null | undefined, id: string): Promise<Note | null>;
    create(user_id: string | null | undefined, input: Json): Promise<Note>;
    update(user_id: string | null | undefined, id: string, input: Json): Promise<Note | null>;
    delete(user_id: string | null | undefined, id: string): Promise<boolean>;
    listBacklinks(
      user_id: string | null | undefined,
      entity_type: string,
      entity_id: string,
    ): Promise<AnyRecord[]>;
    listEntityLinks(user_id: string | null | undefined, note_id: string): Promise<AnyRecord[]>;
  };
  settings: {
    list(user_id?: string | null): Promise<AnyRecord[]>;
    upsert(user_id: string | null | undefined, key: string, value: string): Promise<AnyRecord>;
    delete(user_id: string | null | undefined, key: string): Promise<null>;
  };
  search: {
    query(
      user_id: string | null | undefined,
      query: string,
      limit?: number | null,
      options?: { include_archived?: boolean | null },
    ): Promise<AnyRecord>;
  };
  archive: {
    summary(user_id?: string | null): Promise<ArchiveSummary>;
    counts(user_id?: string | null): Promise<ArchiveCounts>;
    list(user_id: string | null | undefined, entity: ArchiveEntity): Promise<AnyRecord[]>;
    unarchiveOne(user_id: string | null | undefined, entity: ArchiveEntity, id: string): Promise<null>;
    bulkUnarchive(user_id: string | null | undefined, entity: ArchiveEntity): Promise<{ unarchived: number }>;
    sweep(user_id?: string | null): Promise<number>;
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
    writeFile(
      path: string,
      content: string,
      encoding?: string | null,
      expectedMtimeUnixMs?: number | null,
    ): Promise<AnyRecord>;
    getFileInfo(path: string): Promise<AnyRecord>;
    openDialog(): Promise<string | null>;
    saveDialog(defaultName?: string | null): Promise<string | null>;
    convertExternalFile(path: string): Promise<AnyRecord>;
    convertSupportedFormats(): Promise<AnyRecord[]>;
    convertSiblingMdPath(path: string): Promise<string>;
    getRecentFiles(): Promise<AnyRecord[]>;
    addRecentFile(path: string): Promise<AnyRecord[]>;
    clearRecentFiles(): Promise<null>;
    checkImportStatus(user_id: string, path: string): Promise<AnyRecord>;
    importToLibrary(input: Json): Promise<AnyRecord>;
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
