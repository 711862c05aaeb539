import type { ReactNode } from "react";
import "./planning.css";

/** A labelled field of a planning form. */
export function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="pl-field">
      <span className="pl-field__label">{label}</span>
      {children}
    </label>
  );
}
