import { useRef, useState, type KeyboardEvent } from "react";
import { Popover } from "../Popover";
import { useTagWrites, useTags } from "../../hooks/usePeople";
import { tagColor } from "../../lib/people/tagColor";
import { errorText } from "../../lib/errorText";
import { composing } from "../../lib/picker";

export function TagPicker({ selectedIds, onChange }: { selectedIds: string[]; onChange: (ids: string[]) => void }) {
  const writes = useTagWrites();
  const tags = useTags().data ?? [];
  const [text, setText] = useState("");
  const [open, setOpen] = useState(false);
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const field = useRef<HTMLInputElement | null>(null);
  const anchor = useRef<HTMLDivElement | null>(null);

  const selected = tags.filter((t) => selectedIds.includes(t.id));
  const q = text.trim().toLowerCase();
  const exists = tags.some((t) => t.name.toLowerCase() === q);
  const candidates = tags.filter((t) => !selectedIds.includes(t.id) && (q === "" || t.name.toLowerCase().includes(q)));

  // Enter picks the tag of that exact name, or makes it; it never reaches the form around the picker.
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter" || composing(e)) return;
    e.preventDefault();
    if (q === "" || creating) return;
    const same = tags.find((t) => t.name.toLowerCase() === q);
    if (!same) {
      void create();
      return;
    }
    if (!selectedIds.includes(same.id)) onChange([...selectedIds, same.id]);
    setText("");
  };

  const create = async () => {
    const name = text.trim();
    setCreating(true);
    setError(null);
    try {
      const tag = await writes.create(name);
      onChange([...selectedIds, tag.id]);
      setText("");
      field.current?.focus();
    } catch (e) {
      setError(errorText(e) || "新建标签失败");
    } finally {
      setCreating(false);
    }
  };

  return (
    <div className="tag-picker">
      {selected.length > 0 ? (
        <div className="tag-picker__selected">
          <span className="muted small">已选 {selected.length}</span>
          <button type="button" className="link-button small" aria-label="清空所有选中标签" onClick={() => onChange([])}>
            清空
          </button>
          {selected.map((t) => (
            <span key={t.id} className="chip chip--solid" style={{ background: tagColor(t) }}>
              {t.name}
              <button type="button" aria-label={`移除标签 ${t.name}`} onClick={() => onChange(selectedIds.filter((id) => id !== t.id))}>
                ×
              </button>
            </span>
          ))}
        </div>
      ) : (
        <div className="muted small">尚未选择标签</div>
      )}
      <div ref={anchor}>
        <input
          ref={field}
          className="input"
          placeholder="搜索或输入新标签…"
          value={text}
          onFocus={() => setOpen(true)}
          onKeyDown={onKeyDown}
          onChange={(e) => {
            setText(e.target.value);
            setOpen(true);
          }}
        />
      </div>
      {error != null ? <div className="form-error">{error}</div> : null}
      <Popover anchor={anchor} open={open} onClose={() => setOpen(false)}>
        <div className="menu tag-picker__panel" role="listbox" aria-label="标签">
          {q !== "" && !exists ? (
            <button type="button" className="menu__item" disabled={creating} onClick={create}>
              + 新建「{text.trim()}」
            </button>
          ) : null}
          {candidates.length === 0 && q === "" ? (
            <div className="menu__hint">{tags.length === 0 ? "还没有标签。先在上面输入名字新建一个吧。" : "所有标签都已选中。"}</div>
          ) : null}
          {candidates.length > 0 && q === "" ? <div className="menu__heading">或选择已有</div> : null}
          {candidates.map((t) => (
            <button
              key={t.id}
              type="button"
              role="option"
              aria-selected={false}
              className="menu__item"
              onClick={() => onChange([...selectedIds, t.id])}
            >
              <span className="check-box" style={{ borderColor: tagColor(t) }} />
              <span className="dot" style={{ background: tagColor(t) }} />
              {t.name}
            </button>
          ))}
        </div>
      </Popover>
    </div>
  );
}
