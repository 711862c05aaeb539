import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { useClosedByDialog } from "../hooks/useClosedByDialog";
import { useEscapeKey } from "../hooks/useEscapeKey";
import { popoverPosition, type PopoverAlign } from "../lib/popoverPosition";

export function Popover(props: {
  anchor: RefObject<HTMLElement | null>;
  open: boolean;
  align?: PopoverAlign;
  onClose: () => void;
  children: ReactNode;
}) {
  const { anchor, open, onClose } = props;
  const align = props.align ?? "bottom-start";
  const panel = useRef<HTMLDivElement | null>(null);
  const [pos, setPos] = useState<{ top: number; left: number } | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  const place = useCallback(() => {
    const a = anchor.current;
    if (!a) return;
    const r = a.getBoundingClientRect();
    const p = panel.current?.getBoundingClientRect();
    const { top, left } = popoverPosition(r, p ? { width: p.width, height: p.height } : null, align, {
      width: window.innerWidth,
      height: window.innerHeight,
    });
    setPos({ top, left });
  }, [anchor, align]);

  useLayoutEffect(() => {
    if (!open) {
      setPos(null);
      return;
    }
    place();
  }, [open, place]);

  useEffect(() => {
    if (!open) return;
    const onMove = () => place();
    const onPress = (e: Event) => {
      const t = e.target as Node | null;
      if (t && (anchor.current?.contains(t) || panel.current?.contains(t))) return;
      closeRef.current();
    };
    window.addEventListener("scroll", onMove, true);
    window.addEventListener("resize", onMove);
    document.addEventListener("mousedown", onPress);
    document.addEventListener("touchstart", onPress);
    // A panel whose content grows after it was placed (a list that loads, a search's answer) is
    // placed again: one that opened above its anchor would otherwise grow down over it.
    const sized = typeof ResizeObserver === "function" && panel.current ? new ResizeObserver(onMove) : null;
    if (sized && panel.current) sized.observe(panel.current);
    return () => {
      sized?.disconnect();
      window.removeEventListener("scroll", onMove, true);
      window.removeEventListener("resize", onMove);
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("touchstart", onPress);
    };
  }, [open, place, anchor]);
  useEscapeKey(onClose, open);
  useClosedByDialog(open, onClose, [anchor, panel]);

  // A field marked data-autofocus takes the focus once the panel is placed and shown: focus given
  // while it was still hidden (its first frame, before it knows its size) is lost, above all when it
  // opens above its anchor.
  const shown = open && pos != null;
  useEffect(() => {
    if (!shown) return;
    const p = panel.current;
    if (!p || p.contains(document.activeElement)) return;
    p.querySelector<HTMLElement>("[data-autofocus]")?.focus();
  }, [shown]);

  if (!open) return null;
  const stop = (e: { stopPropagation: () => void }) => e.stopPropagation();
  return createPortal(
    <div
      ref={(el) => {
        const first = panel.current == null && el != null;
        panel.current = el;
        if (first) requestAnimationFrame(place);
      }}
      className="popover"
      style={{
        position: "fixed",
        zIndex: "var(--z-popover)",
        top: pos?.top ?? 0,
        left: pos?.left ?? 0,
        visibility: pos ? "visible" : "hidden",
      }}
      onMouseDown={stop}
      onClick={stop}
      onTouchStart={stop}
    >
      {props.children}
    </div>,
    document.body,
  );
}
