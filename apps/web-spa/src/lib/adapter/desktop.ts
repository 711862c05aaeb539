import type { LumaretShell } from "../shellObject";
import { errorKind, errorText, kindedError } from "../errorText";
import type {
  Action,
  ArchiveCounts,
  ArchivedRecord,
  ArchiveEntity,
  ArchiveSummary,
  AvatarUploadResult,
  CloudLoginInput,
  CloudStatus,
  CloudSyncResult,
  Contact,
  ConvertFormatInfo,
  ConvertResult,
  CreateActionInput,
  CreateEventInput,
  CreateProjectInput,
  CreateReminderInput,
  EntityGraph,
  EntityLink,
  Event,
  Interaction,
  Json,
  ListContactsParams,
  ListContactsResult,
  ListMediaParams,
  ListNotesResult,
  LocalUser,
  LumaretAdapter,
  MdImportResult,
  MdImportStatus,
  MdReadResult,
  MdWriteResult,
  MediaItem,
  MediaUploadInput,
  Note,
  NoteBacklink,
  NoteEntityLink,
  NotificationInput,
  PageResult,
  PermissionAnswer,
  Project,
  ProjectContact,
  ProjectContactWithContact,
  RecentFile,
  Reminder,
  SearchResults,
  Setting,
  StartupInfo,
  Tag,
  UpdateActionInput,
  UpdateEventInput,
  UpdateProjectInput,
  UpdateReminderInput,
} from "./types";

/** The part of the shell object the adapter needs; tests pass a recording double. */
export type ShellCalls = Pick<LumaretShell, "invoke"> & Partial<Pick<LumaretShell, "notification">>;

export interface DesktopAdapterOptions {
  userAgent?: string;
  now?: () => number;
}

/** Caller keys win over the resolved id, null included, so `user_id` comes first. */
export function withUserId(userId: string, p?: Json | null): Json {
  return { user_id: userId, ...(p ?? {}) };
}

/**
 * The contact list is paged by its active sort key, so the next cursor carries that key's value
 * of the last row and its id. The back end splits at the last comma (a nickname may hold commas).
 * A missing value (a contact never met) is sent as the empty text.
 */
export function contactSortValue(c: Contact, sortBy: string): string {
  let v: unknown;
  switch (sortBy) {
    case "last_interaction_at":
      v = c.last_interaction_at;
      break;
    case "created_at":
      v = c.created_at;
      break;
    case "nickname":
      v = c.nickname;
      break;
    default:
      v = c.updated_at;
  }
  return v == null ? "" : String(v);
}

function toPage<T extends { id?: unknown }>(answer: unknown, cursorOf: (last: T) => string): PageResult<T> {
  const pair = Array.isArray(answer) ? answer : [];
  const items = (Array.isArray(pair[0]) ? pair[0] : []) as T[];
  const has_more = pair[1] === true;
  const last = items[items.length - 1];
  return { items, cursor: last ? `${cursorOf(last)},${String(last.id ?? "")}` : null, has_more };
}

function base64(bytes: Uint8Array): string {
  let bin = "";
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    bin += String.fromCharCode(...bytes.subarray(i, i + chunk));
  }
  return btoa(bin);
}

export function filesBaseUrl(userAgent: string): string {
  return /Windows|Android/.test(userAgent) ? "http://files.localhost" : "files://localhost";
}

export class DesktopAdapter implements LumaretAdapter {
  readonly baseUrl: string;
  private readonly shell: ShellCalls;
  private readonly now: () => number;
  private readonly userIdPromise: Promise<string>;
  private bootLocalUser: Promise<LocalUser> | null;

  constructor(shell: ShellCalls, opts: DesktopAdapterOptions = {}) {
    this.shell = shell;
    this.now = opts.now ?? Date.now;
    this.baseUrl = filesBaseUrl(opts.userAgent ?? globalThis.navigator?.userAgent ?? "");
    this.bootLocalUser = this.call<LocalUser>("get_local_user");
    this.bootLocalUser.catch(() => undefined);
    this.userIdPromise = this.resolveUserId(this.bootLocalUser);
    // Operations that never need the id must not surface an unobserved rejection.
    this.userIdPromise.catch(() => undefined);
  }

  private call<T>(cmd: string, args: Json = {}): Promise<T> {
    return this.shell.invoke<T>(cmd, args);
  }

  private async resolveUserId(first: Promise<LocalUser | null>): Promise<string> {
    try {
      const u = await first;
      if (u && typeof u.id === "string" && u.id !== "") return u.id;
    } catch {
      // fall through to the installation id
    }
    try {
      return await this.call<string>("get_install_id");
    } catch (e) {
      throw kindedError(
        `DesktopAdapter: failed to resolve user_id (no local user and get_install_id failed): ${errorText(e)}`,
        errorKind(e) ?? "failed",
      );
    }
  }

  private uid(): Promise<string> {
    return this.userIdPromise;
  }

  private async merged(p?: Json | null): Promise<Json> {
    return withUserId(await this.uid(), p);
  }

  // Each command is named in full where it is used, so that a search for a command's name finds
  // its one caller on the page.
  private recordOps<T, C = Json, U = Json>(names: { get: string; create: string; update: string; delete: string }) {
    return {
      get: (id: string) => this.call<T>(names.get, { id }),
      ...this.recordOpsNoGet<T, C, U>(names),
    };
  }

  private recordOpsNoGet<T, C = Json, U = Json>(names: { create: string; update: string; delete: string }) {
    return {
      create: (input: C) => this.call<T>(names.create, { input }),
      update: (input: U) => this.call<T>(names.update, { input }),
      delete: (id: string) => this.call<null>(names.delete, { id }),
    };
  }

  getLocalUser = () => this.call<LocalUser>("get_local_user");

  /**
   * The answer of the local-user call made when the adapter was built, handed out once: the page
   * starts that call before it loads the screens, and the first screen shows its answer instead of
   * asking again.
   */
  takeBootLocalUser = (): Promise<LocalUser> | null => {
    const p = this.bootLocalUser;
    this.bootLocalUser = null;
    return p;
  };
  getStartupInfo = () => this.call<StartupInfo>("get_startup_info");

  contacts = {
    ...this.recordOps<Contact>({ get: "get_contact", create: "create_contact", update: "update_contact", delete: "delete_contact" }),
    list: async (p?: ListContactsParams): Promise<ListContactsResult> => {
      const body: Json = {
        sort_by: "last_interaction_at",
        limit: 20,
        cursor: null,
        ...(await this.merged(p)),
      };
      const answer = await this.call<unknown>("list_contacts", { p: body });
      const sortBy = typeof body.sort_by === "string" ? body.sort_by : "last_interaction_at";
      return toPage<Contact>(answer, (c) => contactSortValue(c, sortBy));
    },
  };

  projects = {
    ...this.recordOps<Project, CreateProjectInput, UpdateProjectInput>({
      get: "get_project",
      create: "create_project",
      update: "update_project",
      delete: "delete_project",
    }),
    list: async (p?: Json) => this.call<Project[]>("list_projects", { params: await this.merged(p) }),
    stages: (template: string) => this.call<string[]>("list_project_stages", { template }),
  };

  events = {
    ...this.recordOps<Event, CreateEventInput, UpdateEventInput>({
      get: "get_event",
      create: "create_event",
      update: "update_event",
      delete: "delete_event",
    }),
    list: async (p?: Json) => this.call<Event[]>("list_events", await this.merged(p)),
    upcoming: async (limit?: number | null) =>
      this.call<Event[]>("get_upcoming_events", { user_id: await this.uid(), limit: limit ?? null }),
    participants: async (event_id: string) => this.call<EntityLink[]>("list_event_participants", { event_id, user_id: await this.uid() }),
  };

  actions = {
    ...this.recordOps<Action, CreateActionInput, UpdateActionInput>({
      get: "get_action",
      create: "create_action",
      update: "update_action",
      delete: "delete_action",
    }),
    list: async (p?: Json) => this.call<Action[]>("list_actions", await this.merged(p)),
  };

  interactions = {
    ...this.recordOps<Interaction>({
      get: "get_interaction",
      create: "create_interaction",
      update: "update_interaction",
      delete: "delete_interaction",
    }),
    list: async (p?: Json) => this.call<Interaction[]>("list_interactions", await this.merged(p)),
  };

  reminders = {
    ...this.recordOpsNoGet<Reminder, CreateReminderInput, UpdateReminderInput>({
      create: "create_reminder",
      update: "update_reminder",
      delete: "delete_reminder",
    }),
    list: async (p?: Json) => this.call<Reminder[]>("list_reminders", await this.merged(p)),
    dismiss: (id: string) => this.call<null>("dismiss_reminder", { id }),
  };

  projectContacts = {
    list: (project_id: string) => this.call<ProjectContactWithContact[]>("list_project_contacts", { project_id }),
    add: (project_id: string, contact_id: string, role?: string | null) =>
      this.call<ProjectContact>("add_project_contact", {
        input: { project_id, contact_id, role: role ?? null },
      }),
    remove: (project_id: string, contact_id: string) => this.call<null>("remove_project_contact", { project_id, contact_id }),
  };

  tags = {
    ...this.recordOpsNoGet<Tag>({ create: "create_tag", update: "update_tag", delete: "delete_tag" }),
    list: async () => this.call<Tag[]>("list_tags", { user_id: await this.uid() }),
  };

  notes = {
    list: async (cursor?: string | null): Promise<ListNotesResult> => {
      const answer = await this.call<unknown>("list_notes", {
        input: { user_id: await this.uid(), cursor: cursor ?? null },
      });
      return toPage<Note>(answer, (n) => String(n.updated_at ?? ""));
    },
    get: async (id: string) => this.call<Note | null>("get_note", { input: { user_id: await this.uid(), id } }),
    create: async (input: Json) => this.call<Note>("create_note", { input: { user_id: await this.uid(), ...input } }),
    // The note's id travels inside the input, where the back end reads it.
    update: async (input: Json & { id: string }) =>
      this.call<Note | null>("update_note", { input: { user_id: await this.uid(), ...input } }),
    delete: async (id: string) => this.call<boolean>("delete_note", { input: { user_id: await this.uid(), id } }),
    listBacklinks: async (entity_type: string, entity_id: string) =>
      this.call<NoteBacklink[]>("list_note_backlinks", {
        input: { user_id: await this.uid(), entity_type, entity_id },
      }),
    listEntityLinks: async (note_id: string) =>
      this.call<NoteEntityLink[]>("list_note_entities", { input: { user_id: await this.uid(), note_id } }),
  };

  settings = {
    list: async () => this.call<Setting[]>("list_settings", { user_id: await this.uid() }),
    upsert: async (key: string, value: string) => this.call<Setting>("upsert_setting", { user_id: await this.uid(), key, value }),
    delete: async (key: string) => this.call<null>("delete_setting", { user_id: await this.uid(), key }),
  };

  search = {
    query: async (query: string, limit?: number | null, options?: { include_archived?: boolean | null }) =>
      this.call<SearchResults>("search", {
        user_id: await this.uid(),
        query,
        limit: limit ?? null,
        include_archived: options?.include_archived ?? true,
      }),
  };

  archive = {
    summary: async () => this.call<ArchiveSummary>("archive_summary", { user_id: await this.uid() }),
    counts: async () => this.call<ArchiveCounts>("archive_counts", { user_id: await this.uid() }),
    // There is no archive listing of its own: each kind's list command filters archived rows.
    list: async (entity: ArchiveEntity): Promise<ArchivedRecord[]> => {
      const filter = { archived: "true", limit: 500 };
      if (entity === "action") return this.actions.list(filter);
      if (entity === "event") return this.events.list(filter);
      if (entity === "project") return this.projects.list(filter);
      return Promise.reject(`不支持的归档类型: ${String(entity)}`);
    },
    unarchiveOne: async (entity: ArchiveEntity, id: string) => this.call<null>("unarchive_one", { user_id: await this.uid(), entity, id }),
    bulkUnarchive: async (entity: ArchiveEntity) =>
      this.call<{ unarchived: number }>("bulk_unarchive", { user_id: await this.uid(), entity }),
    sweep: async () => this.call<number>("archive_sweep", { user_id: await this.uid() }),
  };

  cloud = {
    status: () => this.call<CloudStatus>("cloud_status"),
    login: (input: CloudLoginInput) =>
      this.call<CloudStatus>("cloud_login", {
        server_url: input.server_url,
        email: input.email,
        password: input.password,
      }),
    logout: () => this.call<null>("cloud_logout"),
    syncNow: () => this.call<CloudSyncResult>("cloud_sync_now"),
    repairRepush: () => this.call<null>("cloud_sync_repair_repush"),
  };

  md = {
    readFile: (path: string) => this.call<MdReadResult>("read_md_file", { path }),
    writeFile: (path: string, content: string, encoding?: string | null, expectedMtimeUnixMs?: number | null) =>
      this.call<MdWriteResult>("write_md_file", {
        path,
        content,
        encoding: encoding ?? null,
        ...(expectedMtimeUnixMs != null ? { expected_mtime_unix_ms: expectedMtimeUnixMs } : {}),
      }),
    getFileInfo: (path: string) => this.call<MdReadResult>("md_get_file_info", { path }),
    openDialog: () => this.call<string | null>("open_md_dialog"),
    saveDialog: (defaultName?: string | null, folder?: string | null) =>
      this.call<string | null>("save_md_dialog", { default_name: defaultName ?? null, ...(folder ? { folder } : {}) }),
    convertExternalFile: (path: string) => this.call<ConvertResult>("convert_external_file", { path }),
    convertSupportedFormats: () => this.call<ConvertFormatInfo[]>("convert_supported_formats"),
    convertSiblingMdPath: (path: string) => this.call<string>("convert_sibling_md_path", { path }),
    getRecentFiles: () => this.call<RecentFile[]>("md_get_recent_files"),
    addRecentFile: (path: string) => this.call<RecentFile[]>("md_add_recent_file", { path }),
    clearRecentFiles: () => this.call<null>("md_clear_recent_files"),
    checkImportStatus: (user_id: string, path: string) => this.call<MdImportStatus>("md_check_import_status", { user_id, path }),
    importToLibrary: (input: Json) => this.call<MdImportResult>("md_import_to_library", { input }),
    exportNoteAsMd: (user_id: string, note_id: string, path: string) =>
      this.call<MdWriteResult>("md_export_note_as_md", { user_id, note_id, path }),
  };

  graph = {
    get: async (entity_type: string, entity_id: string) =>
      this.call<EntityGraph>("entity_graph", {
        input: { user_id: await this.uid(), entity_type, entity_id },
      }),
  };

  media = {
    upload: async (input: MediaUploadInput) => {
      if (input.owner_type !== "contact" || input.kind !== "avatar") {
        throw kindedError(`media kind '${input.kind}' / owner '${input.owner_type}' is not supported on desktop`, "invalid_input");
      }
      const user_id = await this.uid();
      const data_url = `data:${input.mime};base64,${base64(input.bytes)}`;
      const answer = await this.call<AvatarUploadResult>("upload_avatar", {
        user_id,
        contact_id: input.owner_id,
        data_url,
      });
      return answer.media;
    },
    getBlobDataUrl: (id: string) => this.mediaDataUrl(id),
    url: (id: string) => this.mediaDataUrl(id),
    listByOwner: async (p: ListMediaParams) =>
      this.call<MediaItem[]>("list_media_by_owner", {
        user_id: await this.uid(),
        kind: p.kind,
        owner_type: p.owner_type,
        owner_id: p.owner_id,
      }),
    delete: async (id: string) => {
      await this.call<null>("delete_media", { mediaId: id });
    },
  };

  private async mediaDataUrl(id: string): Promise<string> {
    const url = await this.call<string | null>("get_media_data_url", { mediaId: id });
    if (url == null || url === "") throw kindedError(`media ${id} not found`, "not_found");
    return url;
  }

  notifications = {
    show: async (input: NotificationInput): Promise<string> => {
      const tag = input.tag ? input.tag : `tnotif-${this.now()}`;
      // Fire and forget: a failed notification must not fail the caller's action.
      this.shell.notification?.show(input.title, input.body ?? "").catch(() => undefined);
      return tag;
    },
    requestPermission: async (): Promise<PermissionAnswer> => {
      const n = this.shell.notification;
      if (!n) return "default";
      try {
        const a = await n.requestPermission();
        return a === "granted" || a === "denied" ? a : "default";
      } catch {
        return "default";
      }
    },
    permission: async (): Promise<PermissionAnswer> => {
      try {
        return (await this.shell.notification?.permission()) === "granted" ? "granted" : "default";
      } catch {
        return "default";
      }
    },
  };
}
