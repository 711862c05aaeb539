export interface PickerOption {
  id: string;
  label: string;
  sublabel?: string | null;
  searchText?: string | null;
}

export const PICKER_MAX_ROWS = 50;

/** Options whose label, sublabel and search text contain the trimmed, lower-cased query. */
export function filterOptions(options: PickerOption[], query: string): PickerOption[] {
  const q = query.trim().toLowerCase();
  if (q === "") return options;
  return options.filter((o) => [o.label, o.sublabel ?? "", o.searchText ?? ""].join(" ").toLowerCase().includes(q));
}

/** The rows drawn and how many more matched beyond them. */
export function visibleRows(matches: PickerOption[]): { rows: PickerOption[]; hidden: number } {
  return {
    rows: matches.slice(0, PICKER_MAX_ROWS),
    hidden: Math.max(0, matches.length - PICKER_MAX_ROWS),
  };
}

export function overflowText(hidden: number): string {
  return `还有 ${hidden} 条匹配，输入关键词以缩小范围`;
}

/**
 * Whether a key belongs to an input method's composition (the Enter that confirms Chinese input, for
 * one). WebKit may end the composition before the key's event arrives, which then says so only by its
 * key code 229.
 */
export function composing(e: { nativeEvent: { isComposing?: boolean }; keyCode?: number }): boolean {
  return !!e.nativeEvent.isComposing || e.keyCode === 229;
}
