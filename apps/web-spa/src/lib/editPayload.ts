const isEmpty = (v: unknown) => v == null || v === "";

/**
 * An edit's payload as it should travel. A null empties the stored value, so it goes only for the
 * fields that held something when the record was loaded; a field that was empty and still is stays
 * out (emptying an event's contact, for one, also drops participants the form never showed).
 * Without the stored record every null goes.
 */
export function withEmptiedOnly<T extends object>(
  input: T,
  stored: object | null | undefined,
): Partial<T> {
  const out: Partial<T> = {};
  for (const k of Object.keys(input) as Array<keyof T>) {
    if (input[k] === null && stored != null && isEmpty((stored as Record<string, unknown>)[k as string])) continue;
    out[k] = input[k];
  }
  return out;
}
