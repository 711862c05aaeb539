const isEmpty = (v: unknown) => v == null || v === "";
const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/**
 * An edit's payload as it should travel. A null empties the stored value, so it goes only for the
 * fields that held something when the record was loaded; a field that was empty and still is stays
 * out (emptying an event's contact, for one, also drops participants the form never showed).
 * Without the stored record every null goes.
 */
export function withEmptiedOnly<T extends object>(input: T, stored: object | null | undefined): Partial<T> {
  const out: Partial<T> = {};
  for (const k of Object.keys(input) as Array<keyof T>) {
    if (input[k] === null && stored != null && isEmpty((stored as Record<string, unknown>)[k as string])) continue;
    out[k] = input[k];
  }
  return out;
}

/**
 * What an edit form sends: only the fields the person changed, each compared with what the form
 * would send untouched (`untouched`, the same payload made from the fields as the form opened).
 * A field left alone keeps its stored value exactly, even where the form shows less of it (a time's
 * seconds); of the changed ones a null goes only for what held something (withEmptiedOnly).
 */
export function editPayload<T extends object>(input: T, untouched: Partial<T>, stored: object | null | undefined): Partial<T> {
  const changed: Partial<T> = {};
  for (const k of Object.keys(input) as Array<keyof T>) {
    if (k in untouched && same(input[k], untouched[k])) continue;
    changed[k] = input[k];
  }
  return withEmptiedOnly(changed, stored);
}
