import { useId, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { Popover } from "../Popover";
import { PickerEmptyState } from "../PickerEmptyState";
import { QuickCreateContact } from "../ContactWidgets";
import { displayName } from "../../lib/contactColor";
import { composing, PICKER_MAX_ROWS } from "../../lib/picker";
import { str } from "../../lib/text";
import type { Contact } from "../../lib/adapter";
import { useContactChoices, useContactsById, useContactSearch } from "../../hooks/usePeople";
import { useDebounced } from "../../hooks/useDebounced";
import "./planning.css";

const contactLabel = (c: { nickname?: string | null; name?: string | null }) => displayName(c, "未命名");

const matches = (c: Contact, t: string) =>
  t === "" || [c.nickname, c.name, c.company, c.title].some((v) => str(v).toLowerCase().includes(t));

/**
 * Chips of the chosen contacts and a search list to add more. Typing looks among all contacts (the
 * back end's search), not only the first page; arrows and Enter pick as in the other pickers.
 */
export function ContactMultiPicker({ selectedIds, onChange }: { selectedIds: string[]; onChange: (ids: string[]) => void }) {
  const choices = useContactChoices();
  const anchor = useRef<HTMLButtonElement | null>(null);
  const listId = useId();
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(0);
  const [picked, setPicked] = useState<Contact[]>([]);
  const typed = query.trim().toLowerCase();
  const searched = useContactSearch(useDebounced(query.trim(), 200));

  // Every contact this picker has seen, so that a chip keeps its name whichever list found it.
  const known = useMemo(() => {
    const m = new Map<string, Contact>();
    for (const c of [...choices.contacts, ...(searched.data?.items ?? []), ...picked]) m.set(c.id, c);
    return m;
  }, [choices.contacts, searched.data, picked]);
  const unknownIds = selectedIds.filter((id) => !known.has(id));
  const fetched = useContactsById(unknownIds);

  const rows = useMemo(() => {
    // While the search for the newest text is on its way, the last answer is narrowed by it.
    const pool = typed === "" ? choices.contacts : (searched.data?.items ?? choices.contacts);
    return pool.filter((c) => !selectedIds.includes(c.id) && matches(c, typed)).slice(0, PICKER_MAX_ROWS);
  }, [typed, choices.contacts, searched.data, selectedIds]);

  const close = () => {
    setOpen(false);
    setQuery("");
    setHighlight(0);
  };
  const pick = (c: Contact) => {
    setPicked((old) => [c, ...old.filter((o) => o.id !== c.id)]);
    onChange([...selectedIds, c.id]);
    setHighlight(0);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (composing(e)) return;
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setHighlight((h) => Math.min(h + 1, Math.max(0, rows.length - 1)));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setHighlight((h) => Math.max(h - 1, 0));
    } else if (e.key === "Enter") {
      // Enter picks; it never submits the form behind.
      e.preventDefault();
      const c = rows[Math.min(highlight, rows.length - 1)];
      if (c) pick(c);
    }
  };

  const chips = selectedIds.map((id) => {
    const c = known.get(id) ?? fetched.byId.get(id);
    const label = c ? contactLabel(c) : fetched.missing.has(id) ? "(已删除的联系人)" : "加载中…";
    return { id, label };
  });
  const active = rows.length > 0 ? rows[Math.min(highlight, rows.length - 1)] : null;

  return (
    <div className="pl-multi">
      {chips.length > 0 ? (
        <>
          <div className="pl-multi__bar">
            已选 {chips.length}
            <button type="button" aria-label="清空所有选中联系人" onClick={() => onChange([])}>
              清空
            </button>
          </div>
          <div className="pl-multi__chips">
            {chips.map((c) => (
              <span key={c.id} className="pl-chip">
                {c.label}
                <button type="button" aria-label={`移除 ${c.label}`} onClick={() => onChange(selectedIds.filter((id) => id !== c.id))}>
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
          <input
            data-autofocus=""
            placeholder="搜索联系人…"
            value={query}
            role="combobox"
            aria-expanded={true}
            aria-controls={listId}
            aria-activedescendant={active ? `${listId}-${active.id}` : undefined}
            onChange={(e) => {
              setQuery(e.target.value);
              setHighlight(0);
            }}
            onKeyDown={onKeyDown}
          />
          <div id={listId} role="listbox" aria-label="联系人" className="pl-menu__rows">
            {rows.length === 0 ? (
              choices.contacts.length === 0 && typed === "" ? (
                <PickerEmptyState kind="contact" />
              ) : (
                <div className="pl-muted small">{searched.isFetching ? "搜索中…" : "没有匹配的联系人"}</div>
              )
            ) : (
              rows.map((c) => (
                <div
                  key={c.id}
                  id={`${listId}-${c.id}`}
                  role="option"
                  aria-selected={c === active}
                  className={"pl-menu__item" + (c === active ? " is-highlight" : "")}
                  onMouseEnter={() => setHighlight(rows.indexOf(c))}
                  onMouseDown={(e) => {
                    // The search box keeps the focus, so typing and Enter go on working.
                    e.preventDefault();
                    pick(c);
                  }}
                >
                  {contactLabel(c)}
                  <span className="pl-muted small"> {str(c.company) || str(c.title)}</span>
                </div>
              ))
            )}
          </div>
          <QuickCreateContact
            initialNickname={query}
            onCreated={(c) => {
              choices.add(c);
              pick(c);
              close();
            }}
          />
        </div>
      </Popover>
    </div>
  );
}
