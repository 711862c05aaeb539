// Helpers shared by the browser cases: checks, the back end over the bridge's HTTP API, and a
// watch on the commands a page sends.

export const U = "local-default";

export function expect(cond, what) {
  if (!cond) throw new Error(what);
}

/** The text of the screen's first heading, once the screen is there. */
export async function heading(page) {
  const h = page.locator("main h1").first();
  // Screens load on demand; a busy machine can take a few seconds for the first one.
  await h.waitFor({ timeout: 15000 });
  return (await h.textContent())?.trim();
}

/** One command through the bridge, as it answered: never throws for a refused call. */
export async function backend(base, command, args = {}) {
  // In the app's window the origin carries the page's own call channel.
  if (typeof base?.invoke === "function") return base.invoke(command, args);
  const res = await fetch(`${base}/invoke/${encodeURIComponent(command)}`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(args),
  });
  const body = await res.text();
  return { ok: res.ok, status: res.status, body, json: res.ok && body !== "" ? JSON.parse(body) : null };
}

/** One command through the bridge that must succeed: its answer, or null for an empty one. */
export async function api(base, command, args = {}) {
  const r = await backend(base, command, args);
  if (!r.ok) throw new Error(`${command}: ${r.body}`);
  return r.json;
}

/** The id of the local user's contact with this nickname, made if there is none. */
export async function ensureContact(base, nickname) {
  const list = await backend(base, "list_contacts", { p: { user_id: U, search: nickname, limit: 50 } });
  const found = list.json?.[0]?.find((c) => c.nickname === nickname);
  if (found) return found.id;
  const made = await backend(base, "create_contact", { input: { user_id: U, nickname } });
  expect(made.ok, `create_contact: ${made.body}`);
  return made.json.id;
}

export async function createNote(base, title, body, links = []) {
  const made = await backend(base, "create_note", { input: { user_id: U, title, body, entity_links: links } });
  expect(made.ok, `create_note: ${made.body}`);
  return made.json.id;
}

// The page's command calls, over HTTP or over the bridge's WebSocket: sent(cmd) as each leaves the
// page, answered(cmd, body) for each that succeeded, with its JSON answer text.
export function watchCalls(page, { sent = () => {}, answered = () => {} }) {
  if (typeof page.watchCommands === "function") return page.watchCommands({ sent, answered });
  const command = (url) => /\/invoke\/([^/]+)$/.exec(new URL(url).pathname)?.[1];
  page.on("request", (r) => {
    const cmd = command(r.url());
    if (cmd) sent(decodeURIComponent(cmd));
  });
  page.on("response", async (r) => {
    const cmd = command(r.url());
    if (!cmd || !r.ok()) return;
    try {
      answered(decodeURIComponent(cmd), await r.text());
    } catch {
      // the page went away first
    }
  });
  page.on("websocket", (ws) => {
    const byId = new Map();
    const parse = (payload) => {
      try {
        return JSON.parse(String(payload));
      } catch {
        return null;
      }
    };
    ws.on("framesent", ({ payload }) => {
      const m = parse(payload);
      if (typeof m?.cmd !== "string") return;
      byId.set(m.id, m.cmd);
      sent(m.cmd);
    });
    ws.on("framereceived", ({ payload }) => {
      const m = parse(payload);
      const cmd = byId.get(m?.id);
      if (cmd === undefined) return;
      byId.delete(m.id);
      if (m.ok) answered(cmd, m.body);
    });
  });
}

/** The create commands the page sends, in order. */
export function watchCreates(page) {
  const sent = [];
  watchCalls(page, { sent: (cmd) => /^create_[a-z_]+$/.test(cmd) && sent.push(cmd) });
  return sent;
}
