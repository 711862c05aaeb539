import { useId, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { Popover } from "../Popover";
import { PickerEmptyState } from "../PickerEmptyState";
import { QuickCreateContact } from "../people/ContactWidgets";
import { displayName } from "../../lib/people/contactColor";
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
  // The highlighted row is a contact, not a place: when the search's answer reorders the rows,
  // Enter still takes the person shown as chosen.
  const [highlightId, setHighlightId] = useState<string | null>(null);
  // Where the pointer last was: rows that come and go under a pointer that has not moved say so by
  // mouse events too, and must not take the choice away from the arrow keys.
  const pointer = useRef<{ x: number; y: number } | null>(null);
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

  const active = rows.find((c) => c.id === highlightId) ?? rows[0] ?? null;

  const close = () => {
    setOpen(false);
    setQuery("");
    setHighlightId(null);
  };
  // The list stays open for the next name, with an empty search box.
  const pick = (c: Contact) => {
    setPicked((old) => [c, ...old.filter((o) => o.id !== c.id)]);
    onChange([...selectedIds, c.id]);
    setQuery("");
    setHighlightId(null);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (composing(e)) return;
    const at = active ? rows.indexOf(active) : -1;
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const next = rows[Math.max(0, Math.min(rows.length - 1, at + (e.key === "ArrowDown" ? 1 : -1)))];
      if (next) setHighlightId(next.id);
    } else if (e.key === "Enter") {
      // Enter picks; it never submits the form behind.
      e.preventDefault();
      if (active) pick(active);
    }
  };

  const chips = selectedIds.map((id) => {
    const c = known.get(id) ?? fetched.byId.get(id);
    const label = c ? contactLabel(c) : fetched.missing.has(id) ? "(已删除的联系人)" : "加载中…";
    return { id, label };
  });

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
              setHighlightId(null);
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
                  onMouseMove={(e) => {
                    const last = pointer.current;
                    pointer.current = { x: e.clientX, y: e.clientY };
                    if (last && (last.x !== e.clientX || last.y !== e.clientY)) setHighlightId(c.id);
                  }}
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
