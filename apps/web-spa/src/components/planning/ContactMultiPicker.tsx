import { useMemo, useRef, useState } from "react";
import { Popover } from "../Popover";
import { PickerEmptyState } from "../PickerEmptyState";
import { QuickCreateContact } from "../ContactWidgets";
import { displayName } from "../../lib/contactColor";
import { str } from "../../lib/text";
import { useContactChoices } from "../../hooks/usePeople";
import "./planning.css";

const contactLabel = (c: { nickname?: string | null; name?: string | null }) => displayName(c, "未命名");

export function ContactMultiPicker({ selectedIds, onChange }: { selectedIds: string[]; onChange: (ids: string[]) => void }) {
  const choices = useContactChoices();
  const contacts = choices.contacts;
  const anchor = useRef<HTMLButtonElement | null>(null);
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const selected = contacts.filter((c) => selectedIds.includes(c.id));
  const rows = useMemo(() => {
    const t = query.trim().toLowerCase();
    return contacts
      .filter((c) => !selectedIds.includes(c.id))
      .filter((c) => t === "" || [c.nickname, c.name, c.company, c.title].some((v) => str(v).toLowerCase().includes(t)))
      .slice(0, 50);
  }, [contacts, selectedIds, query]);
  const close = () => {
    setOpen(false);
    setQuery("");
  };
  return (
    <div className="pl-multi">
      {selected.length > 0 ? (
        <>
          <div className="pl-multi__bar">
            已选 {selected.length}
            <button type="button" aria-label="清空所有选中联系人" onClick={() => onChange([])}>
              清空
            </button>
          </div>
          <div className="pl-multi__chips">
            {selected.map((c) => (
              <span key={c.id} className="pl-chip">
                {contactLabel(c)}
                <button
                  type="button"
                  aria-label={`移除 ${contactLabel(c)}`}
                  onClick={() => onChange(selectedIds.filter((id) => id !== c.id))}
                >
                  ×
                </button>
              </span>
            ))}
          </div>
        </>
      ) : (
        <div className="pl-muted small">尚未选择参与者</div>
      )}
      <button type="button" ref={anchor} className="pl-btn" onClick={() => (open ? close() : setOpen(true))}>
        + 添加参与者…
      </button>
      <Popover anchor={anchor} open={open} onClose={close}>
        <div className="pl-menu">
          <input autoFocus placeholder="搜索联系人…" value={query} onChange={(e) => setQuery(e.target.value)} />
          {rows.length === 0 ? (
            contacts.length === 0 ? (
              <PickerEmptyState kind="contact" />
            ) : (
              <div className="pl-muted small">没有匹配的联系人</div>
            )
          ) : (
            rows.map((c) => (
              <button type="button" key={c.id} className="pl-menu__item" onClick={() => onChange([...selectedIds, c.id])}>
                {contactLabel(c)}
                <span className="pl-muted small"> {str(c.company) || str(c.title)}</span>
              </button>
            ))
          )}
          <QuickCreateContact
            initialNickname={query}
            onCreated={(c) => {
              choices.add(c);
              onChange([...selectedIds, c.id]);
              close();
            }}
          />
        </div>
      </Popover>
    </div>
  );
}
