// Turns the text of a CSV sheet or a vCard file into proposed contacts. Pure functions: nothing is
// read or written here; the contact list creates each one.

export interface ParsedContact {
  nickname: string;
  name?: string | null;
  company?: string;
  title?: string;
  address?: string;
  email?: string;
  phone?: string;
  wechat?: string;
}

type Field = "nickname" | "name" | "company" | "title" | "address" | "email" | "phone" | "wechat";

const CSV_ALIASES: ReadonlyArray<[Field, readonly string[]]> = [
  ["nickname", ["昵称", "nickname", "nick", "短名"]],
  ["name", ["姓名", "全名", "name", "full_name", "fullname"]],
  ["company", ["公司", "company", "org", "organization", "组织"]],
  ["title", ["职位", "title", "position", "job", "职务"]],
  ["address", ["地址", "address", "addr", "城市", "city", "location", "所在地"]],
  ["email", ["邮箱", "email", "mail", "e-mail"]],
  ["phone", ["电话", "手机", "phone", "mobile", "tel", "telephone"]],
  ["wechat", ["微信", "wechat", "wx"]],
];

/** The text of an imported file, or why it cannot be read without losing characters. */
export type DecodedFile = { text: string; error?: undefined } | { text?: undefined; error: string };

const UNREADABLE_ENCODING =
  "无法读取文件：它既不是 UTF-8 也不是 GBK/GB18030 编码，导入会得到乱码。请在原程序中另存为 UTF-8 编码（如「CSV UTF-8」）后再导入。";
const HOLDS_REPLACEMENT = "无法导入：文件中含有替换字符（\uFFFD），说明它的文字在保存时已经损坏。请从原始文件重新导出后再导入。";

function decodeStrict(bytes: Uint8Array, encoding: string): string | null {
  try {
    return new TextDecoder(encoding, { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    return null;
  }
}

/**
 * Decodes a chosen file as the Markdown editor reads one: a byte-order mark (UTF-8, UTF-16) decides,
 * else valid UTF-8, else GB18030 (what Chinese spreadsheet programs write by default, GBK
 * included). Nothing is decoded with replacement characters: a file none of these reads exactly,
 * or one that already holds U+FFFD, is refused with a text that says why.
 */
export function decodeImportedFile(bytes: Uint8Array): DecodedFile {
  let text: string | null;
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) text = decodeStrict(bytes.subarray(3), "utf-8");
  else if (bytes[0] === 0xff && bytes[1] === 0xfe) text = decodeStrict(bytes.subarray(2), "utf-16le");
  else if (bytes[0] === 0xfe && bytes[1] === 0xff) text = decodeStrict(bytes.subarray(2), "utf-16be");
  else text = decodeStrict(bytes, "utf-8") ?? decodeStrict(bytes, "gb18030");
  if (text == null) return { error: UNREADABLE_ENCODING };
  if (text.includes("\uFFFD")) return { error: HOLDS_REPLACEMENT };
  return { text };
}

function dropBom(text: string): string {
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
}

/** Rows of the sheet; line ends inside quotes stay in the row, quotes stay for the cell reader. */
function csvRows(text: string): string[] {
  const rows: string[] = [];
  let row = "";
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (ch === '"') {
      quoted = !quoted;
      row += ch;
    } else if (!quoted && (ch === "\r" || ch === "\n")) {
      if (ch === "\r" && text[i + 1] === "\n") i++;
      if (row !== "") rows.push(row);
      row = "";
    } else {
      row += ch;
    }
  }
  if (row !== "") rows.push(row);
  return rows;
}

function csvCells(row: string): string[] {
  const cells: string[] = [];
  let i = 0;
  while (i < row.length) {
    // Blanks before an opening quote belong to no cell.
    let start = i;
    while (row[start] === " " || row[start] === "\t") start++;
    if (row[start] === '"') {
      let cell = "";
      i = start + 1;
      while (i < row.length) {
        if (row[i] === '"') {
          if (row[i + 1] === '"') {
            cell += '"';
            i += 2;
            continue;
          }
          i++;
          break;
        }
        cell += row[i++];
      }
      // Up to the next comma after the closing quote: blanks are dropped, any other text stays with
      // the cell, so the cells after it keep their columns.
      const end = row.indexOf(",", i);
      cell += (end < 0 ? row.slice(i) : row.slice(i, end)).trim();
      i = end < 0 ? row.length : end + 1;
      cells.push(cell);
    } else {
      const end = row.indexOf(",", i);
      if (end < 0) {
        cells.push(row.slice(i).trim());
        i = row.length;
      } else {
        cells.push(row.slice(i, end).trim());
        i = end + 1;
      }
    }
  }
  return cells;
}

function finish(c: Partial<ParsedContact>): ParsedContact | null {
  if (!c.nickname && c.name) {
    c.nickname = c.name;
    c.name = null;
  }
  if (!c.nickname) return null;
  return c as ParsedContact;
}

/**
 * Entries left out because they carry no name: a row or a card with neither nickname nor name. Each is
 * named by what it does hold (company, e-mail, phone) or else by its place in the file.
 */
export type Skipped = string[];

export function parseCsv(input: string, skipped?: Skipped): ParsedContact[] {
  const rows = csvRows(dropBom(input));
  if (rows.length < 2) return [];
  const headers = csvCells(rows[0]).map((h) => h.trim().toLowerCase());
  const fieldOf = new Map<string, Field>();
  for (const [field, aliases] of CSV_ALIASES) {
    for (const alias of aliases) {
      const h = headers.find((x) => x === alias);
      if (h !== undefined && !fieldOf.has(h)) fieldOf.set(h, field);
    }
  }
  const out: ParsedContact[] = [];
  rows.slice(1).forEach((row, r) => {
    const cells = csvCells(row);
    if (cells.length === 0) return;
    const c: Partial<ParsedContact> = {};
    headers.forEach((h, i) => {
      const field = fieldOf.get(h);
      if (!field || i >= cells.length) return;
      let v = cells[i].trim();
      if (v === "") return;
      // A nickname still wrapped in literal quotes loses them; quotes inside it (Li "Lee") stay.
      if (field === "nickname" && v.length > 1 && v.startsWith('"') && v.endsWith('"')) v = v.replace(/^"+|"+$/g, "");
      c[field] = v;
    });
    const done = finish(c);
    if (done) out.push(done);
    else if (Object.keys(c).length > 0) skipped?.push(skippedLabel(c, `第 ${r + 2} 行`));
  });
  return out;
}

function skippedLabel(c: Partial<ParsedContact>, place: string): string {
  return c.company || c.email || c.phone || c.wechat || place;
}

// ---------------------------------------------------------------------------------------------
// vCard 2.1, 3.0 and 4.0

interface VLine {
  prop: string;
  params: ReadonlyMap<string, string[]>;
  value: string;
}

function splitUnescaped(value: string, sep: string): string[] {
  if (!value.includes("\\")) return value.split(sep);
  const parts: string[] = [];
  let cur = "";
  for (let i = 0; i < value.length; i++) {
    const ch = value[i];
    if (ch === "\\" && i + 1 < value.length) {
      cur += ch + value[i + 1];
      i++;
    } else if (ch === sep) {
      parts.push(cur);
      cur = "";
    } else {
      cur += ch;
    }
  }
  parts.push(cur);
  return parts;
}

/** Undoes the text escapes of vCard 3.0/4.0: \\n and \\N are line breaks, others the character itself. */
export function unescapeVCard(v: string): string {
  if (!v.includes("\\")) return v;
  return v.replace(/\\(.)/g, (_, ch: string) => (ch === "n" || ch === "N" ? "\n" : ch));
}

const encoder = new TextEncoder();
const decoders = new Map<string, TextDecoder>();

function decoderFor(charset: string): TextDecoder {
  let d = decoders.get(charset);
  if (!d) {
    try {
      d = new TextDecoder(charset);
    } catch {
      d = decoders.get("utf-8") ?? new TextDecoder("utf-8");
    }
    decoders.set(charset, d);
  }
  return d;
}

function hexValue(c: number): number {
  if (c >= 48 && c <= 57) return c - 48;
  if (c >= 65 && c <= 70) return c - 55;
  if (c >= 97 && c <= 102) return c - 87;
  return -1;
}

function decodeQuotedPrintable(v: string, charset: string): string {
  const bytes = new Uint8Array(v.length * 3);
  let n = 0;
  for (let i = 0; i < v.length; i++) {
    const c = v.charCodeAt(i);
    if (c === 61 /* = */) {
      // A "=" without two hex digits is what is left of a soft break in a folded line: drop it.
      const hi = hexValue(v.charCodeAt(i + 1));
      const lo = hi < 0 ? -1 : hexValue(v.charCodeAt(i + 2));
      if (lo >= 0) {
        bytes[n++] = hi * 16 + lo;
        i += 2;
      }
    } else if (c < 128) {
      bytes[n++] = c;
    } else {
      // Anything else is taken as the UTF-8 the file was read as.
      const cp = v.codePointAt(i)!;
      const enc = encoder.encode(String.fromCodePoint(cp));
      bytes.set(enc, n);
      n += enc.length;
      if (cp > 0xffff) i++;
    }
  }
  return decoderFor(charset || "utf-8").decode(bytes.subarray(0, n));
}

const NO_PARAMS: ReadonlyMap<string, string[]> = new Map();

function parseLine(line: string): VLine | null {
  const colon = line.indexOf(":");
  if (colon < 0) return null;
  const headText = line.slice(0, colon);
  const head = headText.includes(";") ? headText.split(";") : [headText];
  // Apple and Gmail write grouped properties such as "item1.EMAIL".
  const name = head[0].trim();
  const prop = name.slice(name.lastIndexOf(".") + 1).toUpperCase();
  const params = head.length > 1 ? new Map<string, string[]>() : NO_PARAMS;
  const add = (k: string, v: string) => {
    const list = params.get(k) ?? [];
    for (const part of v.split(",")) list.push(part.replace(/^"|"$/g, "").trim());
    (params as Map<string, string[]>).set(k, list);
  };
  for (const raw of head.slice(1)) {
    const eq = raw.indexOf("=");
    if (eq >= 0) {
      add(raw.slice(0, eq).trim().toLowerCase(), raw.slice(eq + 1).toLowerCase());
    } else if (raw.trim() !== "") {
      // vCard 2.1 writes bare types and encodings: "TEL;CELL:", "N;QUOTED-PRINTABLE:".
      const bare = raw.trim().toLowerCase();
      add(bare === "quoted-printable" || bare === "base64" || bare === "8bit" ? "encoding" : "type", bare);
    }
  }
  return { prop, params, value: line.slice(colon + 1) };
}

function isQuotedPrintable(l: VLine): boolean {
  return (l.params.get("encoding") ?? []).includes("quoted-printable");
}

/**
 * The file's lines with folded lines joined (a line starting with a blank or a tab continues the
 * one before it, without that blank). CR CR LF (some phones), CR LF, LF and lone CRs each end one
 * line, so no "\r" stays in a value.
 */
function unfoldedLines(text: string): string[] {
  const lines: string[] = [];
  let cur: string | null = null;
  const n = text.length;
  let i = 0;
  while (i < n) {
    let j = i;
    for (; j < n; j++) {
      const c = text.charCodeAt(j);
      if (c === 10 || c === 13) break;
    }
    const first = text.charCodeAt(i);
    if (cur !== null && j > i && (first === 32 || first === 9)) {
      cur += text.slice(i + 1, j);
    } else {
      if (cur !== null) lines.push(cur);
      cur = text.slice(i, j);
    }
    while (j < n && text.charCodeAt(j) === 13) j++;
    if (j < n && text.charCodeAt(j) === 10) j++;
    i = j;
  }
  if (cur !== null) lines.push(cur);
  return lines;
}

/** The lines of the file: line ends made one, folded lines joined, quoted-printable soft breaks joined. */
function vcardLines(text: string): VLine[] {
  const raw = unfoldedLines(dropBom(text));
  const out: VLine[] = [];
  for (let i = 0; i < raw.length; i++) {
    if (raw[i] === "") continue;
    const l = parseLine(raw[i]);
    if (!l) continue;
    if (isQuotedPrintable(l)) {
      while (l.value.endsWith("=") && i + 1 < raw.length) {
        l.value = l.value.slice(0, -1) + raw[++i];
      }
      if (l.value.endsWith("=")) l.value = l.value.slice(0, -1);
    }
    out.push(l);
  }
  return out;
}

/** The value's components, each decoded and unescaped. */
function components(l: VLine): string[] {
  const qp = isQuotedPrintable(l);
  const charset = l.params.get("charset")?.[0] ?? "utf-8";
  return splitUnescaped(l.value, ";").map((part) => unescapeVCard(qp ? decodeQuotedPrintable(part, charset) : part));
}

function text(l: VLine): string {
  const qp = isQuotedPrintable(l);
  const charset = l.params.get("charset")?.[0] ?? "utf-8";
  return unescapeVCard(qp ? decodeQuotedPrintable(l.value, charset) : l.value);
}

const CJK = /^[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}·・]+$/u;

/** Family name first without a blank when both parts are CJK; given then family otherwise. */
function nicknameFromN(family: string, given: string): string {
  if (family && given && CJK.test(family) && CJK.test(given)) return family + given;
  return [given, family].filter((s) => s !== "").join(" ");
}

export function parseVCard(input: string, skipped?: Skipped): ParsedContact[] {
  const out: ParsedContact[] = [];
  let card: Partial<ParsedContact> | null = null;
  let cards = 0;
  let hasPhone = false;
  const close = () => {
    if (!card) return;
    const done = finish(card);
    if (done) out.push(done);
    else skipped?.push(skippedLabel(card, `第 ${cards} 张名片`));
    card = null;
  };
  for (const l of vcardLines(input)) {
    const v = l.value.trim().toUpperCase();
    if (l.prop === "BEGIN" && v === "VCARD") {
      card = {};
      cards++;
      hasPhone = false;
      continue;
    }
    if (l.prop === "END" && v === "VCARD") {
      close();
      continue;
    }
    if (!card) continue;
    const c: Partial<ParsedContact> = card;
    switch (l.prop) {
      case "N": {
        const parts = components(l).map((s) => s.trim());
        c.nickname = nicknameFromN(parts[0] ?? "", parts[1] ?? "");
        break;
      }
      case "FN":
        c.name = text(l);
        break;
      case "ORG": {
        const first = components(l)[0];
        if (first) c.company = first;
        break;
      }
      case "TITLE":
        c.title = text(l);
        break;
      case "ADR": {
        const parts = components(l)
          .slice(2, 7)
          .map((s) => s.trim())
          .filter((s) => s !== "");
        c.address = parts.join(", ");
        break;
      }
      case "EMAIL":
        c.email = text(l);
        break;
      case "TEL": {
        const types = (l.params.get("type") ?? []).join(",");
        if (!hasPhone || types.includes("cell") || types.includes("mobile")) {
          // vCard 4.0 may write the number as a "tel:" address.
          c.phone = text(l).replace(/^tel:/i, "");
          hasPhone = true;
        }
        break;
      }
      case "X-WECHAT":
      case "X-WX":
        c.wechat = text(l);
        break;
      default:
        break;
    }
  }
  close();
  return out;
}

/** Which parser a chosen file goes to. */
export function isVCardFileName(name: string): boolean {
  return /\.(vcf|vcard)$/i.test(name);
}

/** The line that tells the user which entries of the file were left out, or null when none were. */
export function skippedNotice(skipped: Skipped, vcard: boolean): string | null {
  if (skipped.length === 0) return null;
  const what = vcard ? `${skipped.length} 张没有姓名的名片（无 N、FN）` : `${skipped.length} 行没有昵称或姓名的记录`;
  const examples = skipped.slice(0, 3).join("、") + (skipped.length > 3 ? " 等" : "");
  return `已跳过 ${what}：${examples}`;
}
