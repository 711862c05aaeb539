import { useCallback, useEffect, useMemo, useState } from "react";
import { parseQuick } from "../lib/adapter";
import { useAdapter } from "../lib/adapter/context";
import { useUserId } from "./useLocalUser";
import { useWriteThenStale } from "./useMarkStale";
import { USER_NOT_READY, contactNamesOf, cutUtf16, type ContactLite, type ParsedQuick, type QuickKind } from "../lib/quickCapture";

/** What the quick-capture dialog files: the kind and the resolved time and contact of a phrase. */
export interface QuickEntry {
  kind: QuickKind;
  /** The parser's summary, or the phrase itself when it had none. */
  summary: string;
  /** The phrase as typed: a note's body. */
  text: string;
  time: string | null;
  contact: string | null;
}

/**
 * The quick-capture dialog's back-end side: the contacts the parser may match (loaded once the
 * local user is known, plus the ones made in the dialog), the parser's proposal for a phrase, and
 * filing an entry as an event, action, interaction or note. Filing answers at once; the lists it
 * changes load again meanwhile.
 */
export function useQuickFiling() {
  const adapter = useAdapter();
  const userId = useUserId();
  const write = useWriteThenStale();
  const [contacts, setContacts] = useState<ContactLite[]>([]);
  const [contactNames, setContactNames] = useState<string[]>([]);

  useEffect(() => {
    if (!userId) return;
    let alive = true;
    adapter.contacts
      .list()
      .then((page) => {
        if (!alive) return;
        const list = page.items as ContactLite[];
        setContacts(list);
        setContactNames(contactNamesOf(list));
      })
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, [adapter, userId]);

  /** A contact made in the dialog: first among the choices, and a name the parser may match. */
  const addContact = useCallback((c: ContactLite) => {
    setContacts((old) => [c, ...old]);
    setContactNames((old) => [...old, ...contactNamesOf([c])]);
  }, []);

  const propose = useCallback(
    async (text: string): Promise<ParsedQuick> => {
      if (!userId) throw new Error(USER_NOT_READY);
      return await parseQuick(text, contactNames, userId);
    },
    [contactNames, userId],
  );

  const file = useCallback(
    async ({ kind, summary, text, time, contact }: QuickEntry): Promise<void> => {
      if (!userId) throw new Error(USER_NOT_READY);
      const now = new Date().toISOString();
      const unwaited = { wait: false };
      switch (kind) {
        case "event":
          await write(
            "event",
            (a) => a.events.create({ user_id: userId, title: summary, type: "其他", start_at: time ?? now, contact_id: contact }),
            unwaited,
          );
          break;
        case "action":
          await write("action", (a) => a.actions.create({ user_id: userId, title: summary, due_at: time, contact_id: contact }), unwaited);
          break;
        case "interaction":
          await write(
            "interaction-logged",
            (a) => a.interactions.create({ user_id: userId, summary, occurred_at: time ?? now, contact_id: contact }),
            unwaited,
          );
          break;
        default:
          await write("note", (a) => a.notes.create({ title: cutUtf16(summary), body: text }), unwaited);
      }
    },
    [userId, write],
  );

  return useMemo(
    () => ({ ready: userId != null, contacts, contactNames, addContact, propose, file }),
    [userId, contacts, contactNames, addContact, propose, file],
  );
}
