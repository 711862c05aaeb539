import type { LumaretShell } from "../shellObject";
import { errorText } from "../errorText";
import type {
  Action,
  AnyRecord,
  ArchivedRecord,
  ArchiveCounts,
  ArchiveEntity,
  ArchiveSummary,
  CloudLoginInput,
  Contact,
  CreateActionInput,
  CreateEventInput,
  CreateProjectInput,
  CreateReminderInput,
  Event,
  Json,
  ListContactsParams,
  ListContactsResult,
  ListMediaParams,
  ListNotesResult,
  LocalUser,
  LumaretAdapter,
  MdImportResult,
  MdImportStatus,
  MediaUploadInput,
  Note,
  NotificationInput,
  PageResult,
  PermissionAnswer,
  Project,
  Reminder,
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
      throw new Error(`DesktopAdapter: failed to resolve user_id (no local user and get_install_id failed): ${errorText(e)}`);
    }
  }

  private uid(): Promise<string> {
    return this.userIdPromise;
  }

  private async merged(p?: Json | null): Promise<Json> {
    return withUserId(await this.uid(), p);
  }

  private recordOps<T, C = Json, U = Json>(kind: string) {
    return {
      get: (id: string) => this.call<T>(`get_${kind}`, { id }),
      create: (input: C) => this.call<T>(`create_${kind}`, { input }),
      update: (input: U) => this.call<T>(`update_${kind}`, { input }),
      delete: (id: string) => this.call<null>(`delete_${kind}`, { id }),
    };
  }

  private recordOpsNoGet<T, C = Json, U = Json>(kind: string) {
    const { get: _unused, ...rest } = this.recordOps<T, C, U>(kind);
    void _unused;
    return rest;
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
    ...this.recordOps<Contact>("contact"),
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
    ...this.recordOps<Project, CreateProjectInput, UpdateProjectInput>("project"),
    list: async (p?: Json) => this.call<Project[]>("list_projects", { params: await this.merged(p) }),
    stages: (template: string) => this.call<string[]>("list_project_stages", { template }),
  };

  events = {
    ...this.recordOps<Event, CreateEventInput, UpdateEventInput>("event"),
    list: async (p?: Json) => this.call<Event[]>("list_events", await this.merged(p)),
    upcoming: async (_user_id?: string | null, limit?: number | null) =>
      this.call<Event[]>("get_upcoming_events", { user_id: await this.uid(), limit: limit ?? null }),
    participants: async (event_id: string) => this.call<AnyRecord[]>("list_event_participants", { event_id, user_id: await this.uid() }),
  };

  actions = {
    ...this.recordOps<Action, CreateActionInput, UpdateActionInput>("action"),
    list: async (p?: Json) => this.call<Action[]>("list_actions", await this.merged(p)),
  };

  interactions = {
    ...this.recordOps<AnyRecord>("interaction"),
    list: async (p?: Json) => this.call<AnyRecord[]>("list_interactions", await this.merged(p)),
  };

  reminders = {
    ...this.recordOpsNoGet<Reminder, CreateReminderInput, UpdateReminderInput>("reminder"),
    list: async (p?: Json) => this.call<Reminder[]>("list_reminders", await this.merged(p)),
    dismiss: (id: string) => this.call<null>("dismiss_reminder", { id }),
  };

  projectContacts = {
    list: (project_id: string) => this.call<AnyRecord[]>("list_project_contacts", { project_id }),
    add: (project_id: string, contact_id: string, role?: string | null) =>
      this.call<AnyRecord>("add_project_contact", {
        input: { project_id, contact_id, role: role ?? null },
      }),
    remove: (project_id: string, contact_id: string) => this.call<null>("remove_project_contact", { project_id, contact_id }),
  };

  tags = {
    ...this.recordOpsNoGet<Tag>("tag"),
    list: async (_user_id?: string | null) => this.call<Tag[]>("list_tags", { user_id: await this.uid() }),
  };

  notes = {
    list: async (_user_id?: string | null, cursor?: string | null): Promise<ListNotesResult> => {
      const answer = await this.call<unknown>("list_notes", {
        input: { user_id: await this.uid(), cursor: cursor ?? null },
      });
      return toPage<Note>(answer, (n) => String(n.updated_at ?? ""));
    },
    get: async (_user_id: string | null | undefined, id: string) =>
      this.call<Note | null>("get_note", { input: { user_id: await this.uid(), id } }),
    create: async (_user_id: string | null | undefined, input: Json) =>
      this.call<Note>("create_note", { input: { user_id: await this.uid(), ...input } }),
    // The note's id travels inside the input; a separate id argument is not trusted over it.
    update: async (_user_id: string | null | undefined, _id: string, input: Json) =>
      this.call<Note | null>("update_note", { input: { user_id: await this.uid(), ...input } }),
    delete: async (_user_id: string | null | undefined, id: string) =>
      this.call<boolean>("delete_note", { input: { user_id: await this.uid(), id } }),
    listBacklinks: async (_user_id: string | null | undefined, entity_type: string, entity_id: string) =>
      this.call<AnyRecord[]>("list_note_backlinks", {
        input: { user_id: await this.uid(), entity_type, entity_id },
      }),
    listEntityLinks: async (_user_id: string | null | undefined, note_id: string) =>
      this.call<AnyRecord[]>("list_note_entities", { input: { user_id: await this.uid(), note_id } }),
  };

  settings = {
    list: async (_user_id?: string | null) => this.call<AnyRecord[]>("list_settings", { user_id: await this.uid() }),
    upsert: async (_user_id: string | null | undefined, key: string, value: string) =>
      this.call<AnyRecord>("upsert_setting", { user_id: await this.uid(), key, value }),
    delete: async (_user_id: string | null | undefined, key: string) =>
      this.call<null>("delete_setting", { user_id: await this.uid(), key }),
  };

  search = {
    query: async (
      _user_id: string | null | undefined,
      query: string,
      limit?: number | null,
      options?: { include_archived?: boolean | null },
    ) =>
      this.call<AnyRecord>("search", {
        user_id: await this.uid(),
        query,
        limit: limit ?? null,
        include_archived: options?.include_archived ?? true,
      }),
  };

  archive = {
    summary: async (_user_id?: string | null) => this.call<ArchiveSummary>("archive_summary", { user_id: await this.uid() }),
    counts: async (_user_id?: string | null) => this.call<ArchiveCounts>("archive_counts", { user_id: await this.uid() }),
    // There is no archive listing of its own: each kind's list command filters archived rows.
    list: async (_user_id: string | null | undefined, entity: ArchiveEntity): Promise<ArchivedRecord[]> => {
      const filter = { archived: "true", limit: 500 };
      if (entity === "action") return this.actions.list(filter);
      if (entity === "event") return this.events.list(filter);
      if (entity === "project") return this.projects.list(filter);
      return Promise.reject(`不支持的归档类型: ${String(entity)}`);
    },
    unarchiveOne: async (_user_id: string | null | undefined, entity: ArchiveEntity, id: string) =>
      this.call<null>("unarchive_one", { user_id: await this.uid(), entity, id }),
    bulkUnarchive: async (_user_id: string | null | undefined, entity: ArchiveEntity) =>
      this.call<{ unarchived: number }>("bulk_unarchive", { user_id: await this.uid(), entity }),
    sweep: async (_user_id?: string | null) => this.call<number>("archive_sweep", { user_id: await this.uid() }),
  };

  cloud = {
    status: () => this.call<AnyRecord>("cloud_status"),
    login: (input: CloudLoginInput) =>
      this.call<AnyRecord>("cloud_login", {
        server_url: input.server_url,
        email: input.email,
        password: input.password,
      }),
    logout: () => this.call<null>("cloud_logout"),
    syncNow: () => this.call<AnyRecord>("cloud_sync_now"),
    repairRepush: () => this.call<null>("cloud_sync_repair_repush"),
  };

  md = {
    readFile: (path: string) => this.call<AnyRecord>("read_md_file", { path }),
    writeFile: (path: string, content: string, encoding?: string | null, expectedMtimeUnixMs?: number | null) =>
      this.call<AnyRecord>("write_md_file", {
        path,
        content,
        encoding: encoding ?? null,
        ...(expectedMtimeUnixMs != null ? { expected_mtime_unix_ms: expectedMtimeUnixMs } : {}),
      }),
    getFileInfo: (path: string) => this.call<AnyRecord>("md_get_file_info", { path }),
    openDialog: () => this.call<string | null>("open_md_dialog"),
    saveDialog: (defaultName?: string | null, folder?: string | null) =>
      this.call<string | null>("save_md_dialog", { default_name: defaultName ?? null, ...(folder ? { folder } : {}) }),
    convertExternalFile: (path: string) => this.call<AnyRecord>("convert_external_file", { path }),
    convertSupportedFormats: () => this.call<AnyRecord[]>("convert_supported_formats"),
    convertSiblingMdPath: (path: string) => this.call<string>("convert_sibling_md_path", { path }),
    getRecentFiles: () => this.call<AnyRecord[]>("md_get_recent_files"),
    addRecentFile: (path: string) => this.call<AnyRecord[]>("md_add_recent_file", { path }),
    clearRecentFiles: () => this.call<null>("md_clear_recent_files"),
    checkImportStatus: (user_id: string, path: string) => this.call<MdImportStatus>("md_check_import_status", { user_id, path }),
    importToLibrary: (input: Json) => this.call<MdImportResult>("md_import_to_library", { input }),
    exportNoteAsMd: (user_id: string, note_id: string, path: string) =>
      this.call<AnyRecord>("md_export_note_as_md", { user_id, note_id, path }),
  };

  graph = {
    get: async (entity_type: string, entity_id: string) =>
      this.call<AnyRecord>("entity_graph", {
        input: { user_id: await this.uid(), entity_type, entity_id },
      }),
  };

  media = {
    upload: async (input: MediaUploadInput) => {
      if (input.owner_type !== "contact" || input.kind !== "avatar") {
        throw new Error(`media kind '${input.kind}' / owner '${input.owner_type}' is not supported on desktop`);
      }
      const user_id = await this.uid();
      const data_url = `data:${input.mime};base64,${base64(input.bytes)}`;
      const answer = await this.call<{ media: AnyRecord }>("upload_avatar", {
        user_id,
        contact_id: input.owner_id,
        data_url,
      });
      return answer.media;
    },
    getBlobDataUrl: (id: string) => this.mediaDataUrl(id),
    url: (id: string) => this.mediaDataUrl(id),
    listByOwner: async (p: ListMediaParams) =>
      this.call<AnyRecord[]>("list_media_by_owner", {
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
    if (url == null || url === "") throw new Error(`media ${id} not found`);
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
