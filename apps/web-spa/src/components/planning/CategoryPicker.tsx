import { useRef, useState } from "react";
import { Popover } from "../Popover";
import { categoryMeta, type CategoryPreset } from "../../lib/planning/meta";
import "./planning.css";
import { composing } from "../../lib/picker";

/**
 * The category chip of the action and event forms: a menu of the presets, the current value when it
 * is none of them, and a free-text category of the user's own.
 */
export function CategoryPicker({ value, presets, onChange }: { value: string; presets: CategoryPreset[]; onChange: (v: string) => void }) {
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
                  if (e.key === "Enter" && !composing(e)) {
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
