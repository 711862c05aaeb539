import { useMemo, useRef, useState, type ReactNode } from "react";
import { Link } from "react-router-dom";
import { useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import type { AnyRecord } from "../../lib/adapter";
import { getShell, missingShell } from "../../lib/adapter/shell";
import { useAdapter, useUserId } from "../../lib/adapter/context";
import { markStale, queryKeys, type WriteKind } from "../../lib/queryKeys";
import { PageHeader } from "../PageHeader";
import { errorText } from "../../lib/errorText";
import { Popover } from "../Popover";
import type { PickerOption } from "../../lib/picker";
import { categoryMeta, type CategoryPreset } from "../../lib/planning/meta";
import "./planning.css";

export type Rec = AnyRecord & { id: string };

/** Asks through the shell's native dialog; anything but a yes counts as no. */
export function confirmAsk(message: string): Promise<boolean> {
  return (getShell() ?? missingShell).confirm(message).catch(() => false);
}

export function str(v: unknown): string {
  return typeof v === "string" ? v : "";
}

export const key = queryKeys.of;

/** After a successful write: marks stale every cached list of the user it can change. */
export function refresh(client: QueryClient, userId: string | null, write: WriteKind): void {
  void markStale(client, userId, write);
}

export function Loading({ text = "加载中" }: { text?: string }) {
  return <div className="pl-muted pl-pad">{text}</div>;
}

export function LoadingUser() {
  return (
    <div className="page">
      <Loading text="正在加载用户…" />
    </div>
  );
}

export function Banner({ lead, error }: { lead: string; error: unknown }) {
  return (
    <div className="pl-banner" role="alert">
      {lead}
      {error == null ? null : errorText(error)}
    </div>
  );
}

/** A record screen before its record is there: still loading, or the load failed. */
export function PendingPage({ title, failure }: { title: string; failure?: { lead: string; error: unknown } }) {
  return (
    <div className="page">
      <PageHeader title={title} />
      {failure ? <Banner lead={failure.lead} error={failure.error} /> : <Loading />}
    </div>
  );
}

export function SaveError({ error }: { error: unknown }) {
  return (
    <div className="pl-banner" role="alert">
      <strong>保存失败</strong>
      <div>{errorText(error)}</div>
    </div>
  );
}

export function ProjectBadge({ project, compact = false }: { project?: unknown; compact?: boolean }) {
  const title =
    typeof project === "string" ? project : project && typeof project === "object" ? str((project as AnyRecord).title) : "";
  if (title.trim() === "") return null;
  return (
    <span className={compact ? "pl-pbadge is-compact" : "pl-pbadge"} title={title.trim()}>
      📁 {title.trim()}
    </span>
  );
}

export function Empty({ title, hint, children }: { title: string; hint?: string; children?: ReactNode }) {
  return (
    <div className="pl-empty">
      <div className="pl-empty__title">{title}</div>
      {hint ? <div className="pl-muted">{hint}</div> : null}
      {children}
    </div>
  );
}

export function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="pl-field">
      <span className="pl-field__label">{label}</span>
      {children}
    </label>
  );
}

/** The user's unarchived projects as picker options (title, stage). */
export function useProjectOptions(limit = 500) {
  const adapter = useAdapter();
  const userId = useUserId();
  const q = useQuery({
    queryKey: key("projects", userId, { archived: "false", limit }),
    queryFn: () => adapter.projects.list({ archived: "false", limit }),
    enabled: userId != null,
  });
  const projects = useMemo(() => (q.data ?? []).filter((p) => !p.archived_at) as Rec[], [q.data]);
  const options: PickerOption[] = useMemo(
    () => projects.map((p) => ({ id: p.id, label: str(p.title), sublabel: str(p.stage) || null })),
    [projects],
  );
  return { projects, options };
}

export function contactLabel(c: AnyRecord): string {
  return str(c.nickname) || str(c.name) || "未命名";
}

/** The first page of the user's contacts, in the contact list's default order. */
export function useContactPage() {
  const adapter = useAdapter();
  const userId = useUserId();
  return useQuery({
    queryKey: key("contacts", userId, "first-page"),
    queryFn: () => adapter.contacts.list({}),
    enabled: userId != null,
  });
}

/**
 * The contacts a form offers: the first contact page, with the contacts created from the form's own
 * quick form in front, so that a new one can be chosen before the page has loaded again.
 */
export function useContactChoices() {
  const page = useContactPage();
  const [created, setCreated] = useState<Rec[]>([]);
  const contacts = useMemo(() => {
    const items = (page.data?.items ?? []) as Rec[];
    const ids = new Set(items.map((c) => c.id));
    return [...created.filter((c) => !ids.has(c.id)), ...items];
  }, [page.data, created]);
  const add = (c: AnyRecord) => setCreated((old) => [c as Rec, ...old]);
  return { contacts, isPending: page.isPending, add };
}

export function CategoryPicker({
  value,
  presets,
  onChange,
}: {
  value: string;
  presets: CategoryPreset[];
  onChange: (v: string) => void;
}) {
  const anchor = useRef<HTMLButtonElement | null>(null);
  const [open, setOpen] = useState(false);
  const [typing, setTyping] = useState(false);
  const [custom, setCustom] = useState("");
  const meta = categoryMeta(value, presets);
  const isPreset = presets.some((p) => p.value === value);
  const close = () => {
    setOpen(false);
    setTyping(false);
    setCustom("");
  };
  const pick = (v: string) => {
    onChange(v);
    close();
  };
  const saveCustom = () => {
    const t = custom.trim();
    if (t !== "") pick(t);
  };
  return (
    <>
      <button type="button" ref={anchor} className="pl-chip" title="切换分类" onClick={() => (open ? close() : setOpen(true))}>
        {meta.icon} {meta.label}
      </button>
      <Popover anchor={anchor} open={open} onClose={close}>
        <div className="pl-menu" role="menu">
          {presets.map((p) => (
            <button type="button" role="menuitem" key={p.value} className="pl-menu__item" onClick={() => pick(p.value)}>
              {p.icon} {p.label} {p.value === value ? "✓" : ""}
            </button>
          ))}
          {value !== "" && !isPreset ? (
            <>
              <hr />
              <div className="pl-menu__item is-current">
                ⚪ {value} <span className="pl-muted">自定义</span>
              </div>
            </>
          ) : null}
          {typing ? (
            <div className="pl-menu__custom">
              <input
                autoFocus
                placeholder="输入名称，回车保存"
                value={custom}
                onChange={(e) => setCustom(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") {
                    e.preventDefault();
                    saveCustom();
                  }
                }}
              />
              <button type="button" disabled={custom.trim() === ""} onClick={saveCustom}>
                ✓
              </button>
            </div>
          ) : (
            <button type="button" role="menuitem" className="pl-menu__item" onClick={() => setTyping(true)}>
              ＋ 自定义
            </button>
          )}
        </div>
      </Popover>
    </>
  );
}

export function BackLink({ href, label }: { href: string; label: string }) {
  return (
    <Link to={href} className="pl-back">
      {label}
    </Link>
  );
}

export function useClient() {
  return useQueryClient();
}
