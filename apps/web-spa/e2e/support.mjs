// Helpers shared by the browser cases: checks, the back end over the bridge's HTTP API, a watch on
// the commands a page sends, and pictures for the avatar dialogs.
import { deflateSync } from "node:zlib";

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

/**
 * Picks `option` in one of the page's drop-downs as a person does: a click on the field opens its
 * list in the page, a click on the option picks it. `field` is the drop-down's locator.
 */
export async function choose(page, field, option) {
  await field.click();
  const list = page.getByRole("listbox");
  await list.getByRole("option", { name: option, exact: true }).click();
  await list.waitFor({ state: "detached" });
}

/**
 * One command through the bridge, as it answered: never throws for a refused call. A failure's body
 * is the error text and `kind` its kind ("conflict", ...); null on success.
 */
export async function backend(base, command, args = {}) {
  // In the app's window the origin carries the page's own call channel.
  if (typeof base?.invoke === "function") return base.invoke(command, args);
  const res = await fetch(`${base}/invoke/${encodeURIComponent(command)}`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(args),
  });
  const body = await res.text();
  const kind = res.ok ? null : res.headers.get("x-lumaret-error-kind");
  return { ok: res.ok, status: res.status, body, kind, json: res.ok && body !== "" ? JSON.parse(body) : null };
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

/** A small picture of one colour, as PNG bytes. */
export function png(width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(body));
    return Buffer.concat([head, body, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, 0x60)]);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", pixels),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** Opens the avatar crop dialog of contact `id` with a picture of this size. */
export async function openCrop(page, base, id, width, height) {
  await page.goto(`${base}/contacts/${id}`);
  await page.getByRole("button", { name: "更换头像" }).waitFor({ timeout: 15000 });
  await page.getByTestId("avatar-file").setInputFiles({ name: "face.png", mimeType: "image/png", buffer: png(width, height) });
  const dialog = page.getByRole("dialog", { name: "调整头像" });
  await page.getByRole("button", { name: "保存头像" }).waitFor();
  // The picture is drawn once its size is known: the bright copy inside the circle appears then.
  await dialog.locator("img").nth(1).waitFor();
  return dialog;
}

/**
 * Clicks the side bar's 笔记 link and declines the leave question, if one comes; answers the
 * questions asked (a person leaving a screen with something unsaved is asked once).
 */
export async function tryLeaving(page) {
  const asked = [];
  page.once("dialog", (d) => {
    asked.push(d.message());
    d.dismiss();
  });
  await page.locator(".sidebar").getByRole("link", { name: "笔记" }).click();
  await page.waitForTimeout(300);
  return asked;
}
