import { useState, type FormEvent, type ReactNode } from "react";
import { DateTimeField } from "../DateTimeField";
import { OverlayDialog } from "../OverlayDialog";
import { Select } from "../Select";
import { useGraphQuickCreate, type CreateKind, type GraphCenter, type QuickFields } from "../../hooks/useGraphQuickCreate";
import { TYPE_META, type GraphKind } from "../../lib/graphLayout";
import { errorText } from "../../lib/errorText";
import { PRIORITIES, priorityMeta } from "../../lib/planning/meta";

export type { CreateKind, GraphCenter };

export const CREATE_KINDS: CreateKind[] = ["project", "event", "action", "note", "interaction"];
const HINTS: Record<CreateKind, string> = {
  project: "长期协作的容器",
  event: "约见/会议/截止日",
  action: "下一步要做的",
  note: "随手记一段",
  interaction: "一次沟通互动",
};

/** The local date and time to the minute, as a datetime-local field holds it. */
function localMinute(d: Date): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`;
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="form-field">
      <span className="form-field__label">{label}</span>
      {children}
    </label>
  );
}

function QuickForm({
  kind,
  center,
  onBack,
  onDone,
}: {
  kind: CreateKind;
  center: GraphCenter;
  onBack: () => void;
  onDone: (id: string) => void;
}) {
  const create = useGraphQuickCreate();
  const [f, setF] = useState<QuickFields>(() => (kind === "event" ? { start: localMinute(new Date()) } : ({} as QuickFields)));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const set = (k: string) => (e: { target: { value: string } }) => setF((o) => ({ ...o, [k]: e.target.value }));
  const choose = (k: string) => (v: string) => setF((o) => ({ ...o, [k]: v }));
  const centerLabel = TYPE_META[center.type as GraphKind]?.label ?? "";

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (kind !== "interaction" && (f.title ?? "").trim() === "") {
      setError("请填写标题");
      return;
    }
    setError(null);
    setBusy(true);
    try {
      onDone(await create(kind, center, f));
    } catch (err) {
      setError(errorText(err));
      setBusy(false);
    }
  };

  return (
    <form className="quick-form" onSubmit={submit}>
      {kind === "interaction" ? (
        <>
          <Field label="内容">
            <input value={f.summary ?? ""} onChange={set("summary")} placeholder="例:微信聊了几句 / 打了个电话" autoFocus />
          </Field>
          <Field label="渠道（可选）">
            <input value={f.channel ?? ""} onChange={set("channel")} placeholder="例:微信 / 电话 / 面谈" />
          </Field>
        </>
      ) : (
        <Field label="标题">
          <input
            value={f.title ?? ""}
            onChange={set("title")}
            autoFocus
            placeholder={
              kind === "project"
                ? "例:6月客户分享会"
                : kind === "event"
                  ? "例:和客户喝咖啡"
                  : kind === "action"
                    ? "例:回邮件 / 发介绍信"
                    : "例:今天聊到的要点"
            }
          />
        </Field>
      )}
      {kind === "project" ? (
        <Field label="类型">
          <Select
            label="类型"
            value={f.template ?? "general"}
            onChange={choose("template")}
            options={[
              { value: "general", label: "一般" },
              { value: "sales", label: "销售管线" },
              { value: "product_dev", label: "产品开发" },
            ]}
          />
        </Field>
      ) : null}
      {kind === "event" ? (
        <>
          <Field label="类型">
            <Select
              label="类型"
              value={f.type ?? "meeting"}
              onChange={choose("type")}
              options={[
                { value: "meeting", label: "会议" },
                { value: "call", label: "通话" },
                { value: "meal", label: "餐叙" },
                { value: "event", label: "活动" },
              ]}
            />
          </Field>
          <Field label="开始时间">
            <DateTimeField value={f.start ?? ""} onChange={choose("start")} />
          </Field>
        </>
      ) : null}
      {kind === "action" ? (
        <Field label="优先级">
          <Select
            label="优先级"
            value={f.priority ?? "2"}
            onChange={choose("priority")}
            options={[...PRIORITIES]
              .reverse()
              .filter((n) => n > 0)
              .map((n) => ({ value: String(n), label: priorityMeta(n).label }))}
          />
        </Field>
      ) : null}
      {kind === "note" ? (
        <Field label="内容">
          <textarea rows={5} style={{ resize: "vertical" }} value={f.body ?? ""} onChange={set("body")} placeholder="随便记点什么…" />
        </Field>
      ) : null}
      {kind === "event" || kind === "action" || kind === "interaction" ? (
        <p className="muted small">将自动关联到当前{centerLabel}</p>
      ) : kind === "note" ? (
        <p className="muted small">将自动关联</p>
      ) : null}
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="quick-form__buttons">
        <button type="button" onClick={onBack}>
          返回
        </button>
        <button type="submit" disabled={busy} style={busy ? { opacity: 0.6 } : undefined}>
          {busy ? "创建中…" : "创建并关联"}
        </button>
      </div>
    </form>
  );
}

/** Creates a record tied to the graph's centre in one step. */
export function GraphQuickCreateModal({
  center,
  creatable,
  onClose,
  onCreated,
}: {
  center: GraphCenter;
  creatable?: CreateKind[];
  onClose: () => void;
  onCreated?: (kind: CreateKind, id: string) => void;
}) {
  const kinds = creatable && creatable.length ? creatable : CREATE_KINDS;
  const [kind, setKind] = useState<CreateKind | null>(null);
  const title = kind ? `新建${TYPE_META[kind].label}` : `关联到此${TYPE_META[center.type as GraphKind]?.label ?? ""}`;
  return (
    <OverlayDialog title={title} onClose={onClose}>
      {kind ? (
        <QuickForm
          key={kind}
          kind={kind}
          center={center}
          onBack={() => setKind(null)}
          onDone={(id) => {
            onCreated?.(kind, id);
            onClose();
          }}
        />
      ) : (
        <div className="quick-kinds">
          {kinds.map((k) => (
            <button key={k} type="button" className="quick-kinds__item" onClick={() => setKind(k)}>
              <span aria-hidden="true">{TYPE_META[k].icon}</span> <b>{TYPE_META[k].label}</b>
              <span className="muted small">{HINTS[k]}</span>
            </button>
          ))}
        </div>
      )}
    </OverlayDialog>
  );
}
