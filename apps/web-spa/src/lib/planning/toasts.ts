// Which reminders already made a toast. Kept in local storage so that a second window of the page,
// or the same window after a reload, does not show a reminder again.

const KEY = "lumaret:reminders:toasted";
const KEEP_MS = 7 * 86_400_000;
const MAX = 500;

type Seen = Record<string, number>;

function read(storage: Storage): Seen {
  try {
    const v = JSON.parse(storage.getItem(KEY) ?? "{}");
    return v && typeof v === "object" && !Array.isArray(v) ? (v as Seen) : {};
  } catch {
    return {};
  }
}

/**
 * True the first time a reminder id is claimed on this machine's page storage, false afterwards.
 * Old entries are forgotten after a week and the list is capped, oldest first.
 */
export function claimToast(id: string, now = Date.now(), storage: Storage | null = safeStorage()): boolean {
  if (!storage) return true;
  const seen = read(storage);
  if (seen[id] != null) return false;
  seen[id] = now;
  const kept = Object.entries(seen)
    .filter(([, t]) => typeof t === "number" && now - t < KEEP_MS)
    .sort((a, b) => a[1] - b[1])
    .slice(-MAX);
  try {
    storage.setItem(KEY, JSON.stringify(Object.fromEntries(kept)));
  } catch {
    // storage unavailable: fall back to the page's own set
  }
  return true;
}

function safeStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/**
 * The same claim, atomic across windows: IndexedDB runs read-write transactions on one store one
 * at a time for every page of the origin, while local storage reaches other windows only later.
 * Falls back to local storage where IndexedDB is missing or fails.
 */
export async function claimToastShared(id: string, now = Date.now()): Promise<boolean> {
  if (typeof indexedDB === "undefined") return claimToast(id, now);
  try {
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const r = indexedDB.open("lumaret-toasts", 1);
      r.onupgradeneeded = () => r.result.createObjectStore("claims");
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    return await new Promise<boolean>((resolve, reject) => {
      const tx = db.transaction("claims", "readwrite");
      const store = tx.objectStore("claims");
      let claimed = false;
      const got = store.get(id);
      got.onsuccess = () => {
        if (got.result != null) return;
        claimed = true;
        store.put(now, id);
        const old = store.openCursor();
        old.onsuccess = () => {
          const c = old.result;
          if (!c) return;
          if (typeof c.value !== "number" || now - c.value >= KEEP_MS) c.delete();
          c.continue();
        };
      };
      tx.oncomplete = () => {
        db.close();
        resolve(claimed);
      };
      tx.onerror = tx.onabort = () => {
        db.close();
        reject(tx.error);
      };
    });
  } catch {
    return claimToast(id, now);
  }
}
