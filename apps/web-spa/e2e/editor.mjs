// Browser cases of the Markdown file editor and the contact avatars, on the run's shared bridge.
import { mkdtempSync, readFileSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { backend, ensureContact, expect, heading, openCrop, tryLeaving } from "./support.mjs";

// The folder of the Markdown files the cases write, made when the suite starts.
let dir;

async function openInEditor(page, base, path) {
  await page.goto(`${base}/md-editor?path=${encodeURIComponent(path)}`);
  await heading(page);
  const content = page.locator(".md-editor .cm-content");
  await content.waitFor({ timeout: 5000 });
  await page.getByTestId("md-status").filter({ hasText: path }).waitFor({ timeout: 5000 });
  return content;
}

async function typeAtEnd(page, content, text) {
  await content.click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type(text, { delay: 10 });
}

const status = (page) => page.getByTestId("md-status");

const editorCases = [
  [
    "md editor: edit and save writes exactly the editor's text; recent files hold the path",
    async (page, base, { artifacts }) => {
      const path = join(dir, "save.md");
      writeFileSync(path, "# 标题\n\n第一行\n");
      const content = await openInEditor(page, base, path);
      expect(await page.getByRole("button", { name: "💾 保存" }).isDisabled(), "save disabled before an edit");
      await typeAtEnd(page, content, "新增 **粗体**");
      await status(page).filter({ hasText: "●未保存" }).waitFor();
      await page.getByRole("button", { name: "💾 保存" }).click();
      await page.getByText(/^已保存 \(/).waitFor({ timeout: 5000 });
      const onDisk = readFileSync(path, "utf8");
      expect(onDisk === "# 标题\n\n第一行\n新增 **粗体**", `file holds ${JSON.stringify(onDisk)}`);
      expect(!(await status(page).textContent()).includes("●未保存"), "clean after saving");
      const recent = await backend(base, "md_get_recent_files", {});
      expect(recent.ok && JSON.stringify(recent.json).includes(JSON.stringify(path).slice(1, -1)), `recent: ${recent.body}`);
      await page.screenshot({ path: join(artifacts, "md-editor-split.png") });
    },
  ],

  [
    "md editor: a GBK file stays GBK through an edit and Ctrl+S",
    async (page, base) => {
      const path = join(dir, "gbk.md");
      // "中文测试" in GBK, repeated so the detector has enough to judge.
      const line = Buffer.from([0xd6, 0xd0, 0xce, 0xc4, 0xb2, 0xe2, 0xca, 0xd4, 0x0a]);
      const original = Buffer.concat(Array.from({ length: 30 }, () => line));
      writeFileSync(path, original);
      const content = await openInEditor(page, base, path);
      const label = await status(page).textContent();
      expect(label.includes("· gbk"), `status ${label}`);
      await typeAtEnd(page, content, "ok");
      await page.keyboard.press("Control+s");
      await page.getByText(/^已保存 \(/).waitFor({ timeout: 5000 });
      const bytes = readFileSync(path);
      expect(bytes.equals(Buffer.concat([original, Buffer.from("ok")])), `bytes ${bytes.toString("hex").slice(-40)}`);
    },
  ],

  [
    "md editor: a file that did not open exactly is not saved over unasked; CR LF stays CR LF",
    async (page, base) => {
      // "café au lait" in Latin-1: no encoding the editor reads decodes it.
      const path = join(dir, "latin1.md");
      const original = Buffer.from("caf\xe9 au lait\n", "latin1");
      writeFileSync(path, original);
      const content = await openInEditor(page, base, path);
      await content.click();
      await page.keyboard.press("Control+s");
      await page.getByRole("status").filter({ hasText: "「latin1.md」没有修改，保持原样。" }).waitFor({ timeout: 5000 });
      expect(readFileSync(path).equals(original), "unedited: the bytes are kept");

      await typeAtEnd(page, content, "x");
      const asked = [];
      page.once("dialog", (d) => {
        asked.push(d.message());
        d.dismiss();
      });
      await page.keyboard.press("Control+s");
      const kept = page.getByRole("status").filter({ hasText: "未保存：「latin1.md」保持原样" });
      await kept.waitFor({ timeout: 5000 });
      expect(asked.length === 1 && asked[0].includes("按 UTF-8 写回整个文件"), `asked: ${asked}`);
      expect(readFileSync(path).equals(original), "declined: the bytes are kept");
      await kept.getByRole("button", { name: "💾 另存为" }).waitFor();
      page.once("dialog", (d) => d.accept());
      await page.keyboard.press("Control+s");
      await page.getByText(/^已保存 \(/).waitFor({ timeout: 5000 });
      expect(readFileSync(path, "utf8") === "caf\uFFFD au lait\nx", `agreed: ${readFileSync(path, "utf8")}`);

      const crlf = join(dir, "crlf.md");
      writeFileSync(crlf, "# 标题\r\n第一行\r\n");
      const second = await openInEditor(page, base, crlf);
      await typeAtEnd(page, second, "新增");
      await page.keyboard.press("Control+s");
      await page.getByText(/^已保存 \(/).waitFor({ timeout: 5000 });
      const saved = readFileSync(crlf, "utf8");
      expect(saved === "# 标题\r\n第一行\r\n新增", `CR LF file saved as ${JSON.stringify(saved)}`);
    },
  ],

  [
    "md editor: a file changed on disk is not overwritten without asking",
    async (page, base) => {
      const path = join(dir, "race.md");
      writeFileSync(path, "editor copy\n");
      const content = await openInEditor(page, base, path);
      await typeAtEnd(page, content, "mine");
      // Another program writes the file, with a clearly later time.
      writeFileSync(path, "theirs\n");
      const later = new Date(Date.now() + 60_000);
      utimesSync(path, later, later);
      const asked = [];
      page.once("dialog", (d) => {
        asked.push(d.message());
        d.dismiss();
      });
      await page.keyboard.press("Control+s");
      await page.getByRole("alert").filter({ hasText: "保存失败: 文件已被外部修改" }).waitFor({ timeout: 5000 });
      expect(asked.length === 1, "asked once before overwriting");
      expect(readFileSync(path, "utf8") === "theirs\n", "the other program's file is kept");
      expect((await status(page).textContent()).includes("●未保存"), "the edit is still unsaved");
      expect((await content.textContent()).includes("mine"), "the edit is still on screen");
      page.once("dialog", (d) => d.accept());
      await page.keyboard.press("Control+s");
      await page.getByText(/^已保存 \(/).waitFor({ timeout: 5000 });
      expect(readFileSync(path, "utf8") === "editor copy\nmine", "overwritten once the user agreed");
    },
  ],

  [
    "md editor: the first save of a converted document does not replace a Markdown file of that name unasked",
    async (page, base, run) => {
      const sub = mkdtempSync(join(dir, "convert-"));
      const source = join(sub, "report.html");
      const own = join(sub, "report.md");
      writeFileSync(source, "<h1>季度报告</h1><p>转换来的正文</p>");
      writeFileSync(own, "我自己的 report.md\n");
      const url = `${base}/md-editor?path=${encodeURIComponent(own)}&external_path=${encodeURIComponent(source)}`;
      await page.goto(url);
      await heading(page);
      const content = page.locator(".md-editor .cm-content");
      await content.filter({ hasText: "季度报告" }).waitFor({ timeout: 15000 });
      await typeAtEnd(page, content, "\n我的修改");
      const asked = [];
      page.once("dialog", (d) => {
        asked.push(d.message());
        d.dismiss();
      });
      await page.getByRole("button", { name: "💾 保存" }).click();
      const kept = page.getByRole("status").filter({ hasText: "未保存：「report.md」已存在" });
      await kept.waitFor({ timeout: 5000 });
      expect(asked.length === 1 && asked[0].includes("「report.md」已存在"), `asked: ${asked}`);
      expect(readFileSync(own, "utf8") === "我自己的 report.md\n", "the user's own file was replaced");
      expect((await status(page).textContent()).includes("●未保存"), "the edit counts as unsaved");
      expect((await content.textContent()).includes("我的修改"), "the edit is still on screen");

      // "另存为" in the notice writes elsewhere and leaves the user's file alone.
      const copy = join(sub, "report-转换.md");
      await run.answerFileDialog(copy);
      await kept.getByRole("button", { name: "💾 另存为" }).click();
      await page.getByText(`已另存为: ${copy}`).waitFor({ timeout: 5000 });
      expect(readFileSync(copy, "utf8").includes("我的修改"), "the copy holds the edit");
      expect(readFileSync(own, "utf8") === "我自己的 report.md\n", "the user's own file after save as");

      // Agreeing replaces it.
      await page.goto(url);
      await content.filter({ hasText: "季度报告" }).waitFor({ timeout: 15000 });
      await typeAtEnd(page, content, "\n替换");
      page.once("dialog", (d) => d.accept());
      await page.getByRole("button", { name: "💾 保存" }).click();
      await page.getByText(/^已保存 \(/).waitFor({ timeout: 5000 });
      const replaced = readFileSync(own, "utf8");
      expect(replaced.includes("季度报告") && replaced.includes("替换"), `replaced: ${replaced}`);
    },
  ],

  [
    "md editor: a converted document saves at once, without an edit; the saved notice goes with the next file",
    async (page, base) => {
      const sub = mkdtempSync(join(dir, "fresh-"));
      const source = join(sub, "纪要.html");
      const target = join(sub, "纪要.md");
      writeFileSync(source, "<h1>会议纪要</h1><p>转换即可保存</p>");
      await page.goto(`${base}/md-editor?path=${encodeURIComponent(target)}&external_path=${encodeURIComponent(source)}`);
      await heading(page);
      const content = page.locator(".md-editor .cm-content");
      await content.filter({ hasText: "会议纪要" }).waitFor({ timeout: 15000 });
      const save = page.getByRole("button", { name: "💾 保存" });
      expect(!(await save.isDisabled()), "save is ready for the converted text");
      await save.click();
      await page.getByText(/^已保存 \(/).waitFor({ timeout: 5000 });
      const written = readFileSync(target, "utf8");
      expect(written.includes("会议纪要") && written.includes("转换即可保存"), `written: ${JSON.stringify(written)}`);
      expect(await save.isDisabled(), "nothing left to save");

      // Another file opened in the same screen: the notice about the last one is gone.
      const other = join(sub, "other.md");
      writeFileSync(other, "另一个文件\n");
      await page.evaluate((p) => {
        history.pushState(history.state, "", "/md-editor?path=" + encodeURIComponent(p));
        window.dispatchEvent(new PopStateEvent("popstate", { state: history.state }));
      }, other);
      await content.filter({ hasText: "另一个文件" }).waitFor({ timeout: 5000 });
      await status(page).filter({ hasText: other }).waitFor({ timeout: 5000 });
      expect((await page.getByText(/^已保存 \(/).count()) === 0, "the saved notice stayed");
    },
  ],

  [
    "md editor: leaving with unsaved changes asks first",
    async (page, base) => {
      const path = join(dir, "leave.md");
      writeFileSync(path, "a\n");
      const content = await openInEditor(page, base, path);
      await typeAtEnd(page, content, "b");
      const asked = await tryLeaving(page);
      expect(asked.length === 1, "asked before leaving");
      expect(new URL(await page.url()).pathname === "/md-editor", `still on the editor: ${await page.url()}`);
      expect((await content.textContent()).includes("ab"), "the edit survives");
      page.once("dialog", (d) => d.accept());
      await page.locator(".sidebar").getByRole("link", { name: "笔记" }).click();
      await page.waitForURL(/\/notes$/);
    },
  ],

  [
    "md editor: 另存为 opens beside the document; Ctrl+S saves wherever the focus is",
    async (page, base, run) => {
      const sub = mkdtempSync(join(dir, "save-as-"));
      const path = join(sub, "原稿.md");
      writeFileSync(path, "原稿\n");
      const content = await openInEditor(page, base, path);
      await typeAtEnd(page, content, "改");
      // Only a name is typed into the dialog: the file lands in the folder the dialog opened in.
      await run.answerFileDialog("副本.md");
      await page.getByRole("button", { name: "💾 另存为" }).click();
      const copy = join(sub, "副本.md");
      await page.getByText(`已另存为: ${copy}`).waitFor({ timeout: 10000 });
      expect(readFileSync(copy, "utf8") === "原稿\n改", `copy holds ${JSON.stringify(readFileSync(copy, "utf8"))}`);
      expect(readFileSync(path, "utf8") === "原稿\n", "the original was written");

      // After declining to leave, the focus is no longer in the editor: Ctrl+S still saves.
      await status(page).filter({ hasText: copy }).waitFor();
      await typeAtEnd(page, content, "再改");
      page.once("dialog", (d) => d.dismiss());
      await page.locator(".sidebar").getByRole("link", { name: "笔记" }).click();
      await page.waitForTimeout(300);
      await page.getByText("编辑器态 · 不会同步到云端").click();
      await page.keyboard.press("Control+s");
      await page.getByText(/^已保存 \(/).waitFor({ timeout: 5000 });
      expect(readFileSync(copy, "utf8") === "原稿\n改再改", `saved ${JSON.stringify(readFileSync(copy, "utf8"))}`);
    },
  ],

  [
    "md editor: leaving a converted document not yet saved asks, as an edit does",
    async (page, base) => {
      const sub = mkdtempSync(join(dir, "leave-converted-"));
      const source = join(sub, "议程.html");
      writeFileSync(source, "<h1>议程</h1><p>未保存的转换</p>");
      await page.goto(`${base}/md-editor?path=${encodeURIComponent(join(sub, "议程.md"))}&external_path=${encodeURIComponent(source)}`);
      await heading(page);
      await page.locator(".md-editor .cm-content").filter({ hasText: "未保存的转换" }).waitFor({ timeout: 15000 });
      const asked = await tryLeaving(page);
      expect(asked.length === 1, "asked before leaving");
      expect(new URL(await page.url()).pathname === "/md-editor", `left to ${await page.url()}`);
      await page.getByRole("button", { name: "💾 保存" }).click();
      await page.getByText(/^已保存 \(/).waitFor({ timeout: 5000 });
      await page.locator(".sidebar").getByRole("link", { name: "笔记" }).click();
      await page.waitForURL(/\/notes$/);
    },
  ],

  [
    "md editor: 📥 转存为笔记 copies a file once, then says it is current, and asks once the file changed",
    async (page, base) => {
      const path = join(dir, "周报-导入.md");
      writeFileSync(path, "# 周报\n第一版\n");
      const past = new Date(Date.now() - 3600_000);
      utimesSync(path, past, past);
      await openInEditor(page, base, path);
      await page.getByRole("button", { name: "📥 转存为笔记" }).click();
      await page.waitForURL((u) => /^\/notes\/[^/]+$/.test(u.pathname), { timeout: 5000 });
      const id = new URL(await page.url()).pathname.split("/").pop();
      // The note is edited in the library afterwards; the file did not change.
      const edited = await backend(base, "update_note", {
        input: { user_id: "local-default", id, title: "周报-导入", body: "笔记里改过", entity_links: [] },
      });
      expect(edited.ok && edited.json?.body === "笔记里改过", `update_note: ${edited.body}`);
      const body = async () => (await backend(base, "get_note", { input: { user_id: "local-default", id } })).json?.body;

      await openInEditor(page, base, path);
      await page.getByRole("button", { name: "📥 转存为笔记" }).click();
      await page.getByText(/^该文件已是最新，无需重导（已在 .+ 导入）$/).waitFor({ timeout: 5000 });
      expect(new URL(await page.url()).pathname === "/md-editor", "left the editor");
      expect((await body()) === "笔记里改过", "the note's edit was overwritten");

      // Changed on disk: opening says the note may lag, and the button asks what to do.
      const later = new Date(Date.now() + 3600_000);
      utimesSync(path, later, later);
      await openInEditor(page, base, path);
      await page.getByText("⚠️ 文件已被外部修改，笔记「周报-导入」可能落后").waitFor({ timeout: 5000 });
      const asked = [];
      page.once("dialog", (d) => {
        asked.push(d.message());
        d.accept("skip");
      });
      await page.getByRole("button", { name: "📥 转存为笔记" }).click();
      await page.waitForURL(`${base}/notes/${id}`, { timeout: 5000 });
      expect(asked.length === 1 && asked[0].includes("笔记标题「周报-导入」") && asked[0].includes("as-new"), `asked: ${asked}`);
      expect((await body()) === "笔记里改过", "skip changed the note");
    },
  ],

  [
    "md editor: the preview renders Markdown and leaves hostile markup inert",
    async (page, base, { artifacts }) => {
      const path = join(dir, "hostile.md");
      writeFileSync(
        path,
        [
          "# 标题",
          "",
          "- 一",
          "- 二",
          "",
          "| a | b |",
          "| - | - |",
          "| 1 | 2 |",
          "",
          "```js",
          "let x = 1;",
          "```",
          "",
          "[好链接](https://example.com)",
          "",
          '<script>window.__pwned = "script"</script>',
          "",
          '<img src="nope.png" onerror="window.__pwned = \'onerror\'">',
          "",
          "[点我](javascript:window.__pwned='link')",
          "",
          "<a href=\"javascript:window.__pwned='raw'\" onclick=\"window.__pwned='click'\">raw</a>",
          "",
        ].join("\n"),
      );
      await openInEditor(page, base, path);
      const view = page.getByTestId("md-preview").locator(".md-view");
      await view.locator("h1", { hasText: "标题" }).waitFor({ timeout: 5000 });
      expect((await view.locator("li").count()) === 2, "two list items");
      expect((await view.locator("table td").count()) === 2, "a table");
      expect((await view.locator("pre code").textContent()).includes("let x = 1;"), "a code block");
      expect((await view.locator('a[href="https://example.com"]').count()) === 1, "the good link");
      const dangerous = await view.evaluate((el) => ({
        scripts: el.querySelectorAll("script").length,
        handlers: [...el.querySelectorAll("*")].filter((n) => [...n.attributes].some((a) => a.name.startsWith("on"))).length,
        jsLinks: [...el.querySelectorAll("a")].filter((a) => /^\s*javascript:/i.test(a.getAttribute("href") ?? "")).length,
        imgs: el.querySelectorAll("img").length,
      }));
      expect(JSON.stringify(dangerous) === JSON.stringify({ scripts: 0, handlers: 0, jsLinks: 0, imgs: 0 }), JSON.stringify(dangerous));
      await view.getByText("点我").click();
      await view.getByText("raw", { exact: false }).first().click();
      await page.waitForTimeout(300);
      const pwned = await page.evaluate(() => window.__pwned ?? null);
      expect(pwned === null, `script ran: ${pwned}`);
      await page.screenshot({ path: join(artifacts, "md-editor-hostile-preview.png") });
    },
  ],

  [
    "avatars: an uploaded picture shows on the detail and the list",
    async (page, base, { artifacts, serveFiles }) => {
      const made = await backend(base, "create_contact", { input: { user_id: "local-default", nickname: "头像测试" } });
      expect(made.ok, `create_contact: ${made.body}`);
      const id = made.json.id;
      await serveFiles(page);
      await page.goto(`${base}/contacts/${id}`);
      await heading(page);
      await page.getByRole("button", { name: "更换头像" }).waitFor({ timeout: 5000 });
      const badge = page.getByRole("img", { name: "头像测试" }).first();
      expect((await badge.textContent()).trim() === "头像", "initials before an upload");
      const picture = await page.screenshot({ type: "png", clip: { x: 0, y: 0, width: 600, height: 500 } });
      await page.getByTestId("avatar-file").setInputFiles({ name: "me.png", mimeType: "image/png", buffer: picture });
      const dialog = page.getByRole("dialog", { name: "调整头像" });
      await dialog.getByRole("button", { name: "保存头像" }).waitFor();
      await page.getByRole("button", { name: "放大" }).click();
      await dialog.getByRole("button", { name: "保存头像" }).click();
      await dialog.waitFor({ state: "detached", timeout: 5000 });
      const img = page.locator('.contact-avatar img[src*="/files/"]');
      await img.waitFor({ timeout: 5000 });
      await page.waitForFunction(
        () => {
          const i = document.querySelector('.contact-avatar img[src*="/files/"]');
          return i && i.complete && i.naturalWidth === 256;
        },
        null,
        { timeout: 5000 },
      );
      await page.screenshot({ path: join(artifacts, "contact-avatar-detail.png") });
      await page.goto(`${base}/contacts`);
      await heading(page);
      const listed = page.locator(`img[alt="头像测试"][src*="/files/"]`).first();
      await listed.waitFor({ timeout: 5000 });
    },
  ],

  [
    "avatar crop: a picture of any size opens fitted and centred under the ring; 重置 centres it again",
    async (page, base) => {
      const id = await ensureContact(base, "裁剪测试");
      // Where the bright copy of the picture lies against the stage: its centre's offset from the
      // stage's (the ring's) centre, its shorter side, and its cut circle's offset from the ring.
      // The page writes the answer's text itself: a driver may hand objects back with their keys reordered.
      const placed = async () =>
        JSON.parse(
          await page.evaluate(() => {
            const stage = document.querySelector('[data-testid="avatar-crop-stage"]').getBoundingClientRect();
            const img = document.querySelectorAll(".avatar-crop img")[1];
            const r = img.getBoundingClientRect();
            const m = /circle\(([\d.]+)px at (-?[\d.]+)px (-?[\d.]+)px\)/.exec(getComputedStyle(img).clipPath) ?? [0, 0, NaN, NaN];
            const ring = { x: stage.left + stage.width / 2, y: stage.top + stage.height / 2 };
            const round = (v) => Math.round(v * 10) / 10;
            return JSON.stringify({
              centre: [round(r.left + r.width / 2 - ring.x), round(r.top + r.height / 2 - ring.y)],
              short: round(Math.min(r.width, r.height)),
              cut: [round(r.left + Number(m[2]) - ring.x), round(r.top + Number(m[3]) - ring.y)],
            });
          }),
        );
      const fitted = JSON.stringify({ centre: [0, 0], short: 300, cut: [0, 0] });
      for (const [w, h] of [
        [1, 1],
        [200, 120],
        [640, 480],
        [1600, 900],
        [300, 900],
      ]) {
        const dialog = await openCrop(page, base, id, w, h);
        const opened = JSON.stringify(await placed());
        expect(opened === fitted, `${w}x${h} opened at ${opened}`);
        for (let i = 0; i < 3; i++) await page.getByRole("button", { name: "放大" }).click();
        const zoomed = await placed();
        expect(zoomed.short > 300 && JSON.stringify(zoomed.cut) === "[0,0]", `${w}x${h} zoomed to ${JSON.stringify(zoomed)}`);
        await page.getByRole("button", { name: "重置" }).click();
        const reset = JSON.stringify(await placed());
        expect(reset === fitted, `${w}x${h} after 重置 at ${reset}`);
        await page.locator(".avatar-crop button").filter({ hasText: "取消" }).click();
        await dialog.waitFor({ state: "detached" });
      }
    },
  ],
  [
    "avatar crop: zooming with +/−, the slider and the wheel keeps the framed point under the ring",
    async (page, base) => {
      const id = await ensureContact(base, "缩放测试");
      const dialog = await openCrop(page, base, id, 1600, 900);
      // The picture's point under the ring's centre, as fractions of the picture's width and height.
      const framed = async () =>
        JSON.parse(
          await page.evaluate(() => {
            const stage = document.querySelector('[data-testid="avatar-crop-stage"]').getBoundingClientRect();
            const r = document.querySelectorAll(".avatar-crop img")[1].getBoundingClientRect();
            const x = (stage.left + stage.width / 2 - r.left) / r.width;
            const y = (stage.top + stage.height / 2 - r.top) / r.height;
            return JSON.stringify({ x: Math.round(x * 1000) / 1000, y: Math.round(y * 1000) / 1000, w: r.width });
          }),
        );
      // Framed off the middle first: a drag to the right shows more of the picture's left part.
      const stage = await page.getByTestId("avatar-crop-stage").boundingBox();
      await page.mouse.move(stage.x + stage.width / 2, stage.y + stage.height / 2);
      await page.mouse.down();
      await page.mouse.move(stage.x + stage.width / 2 + 60, stage.y + stage.height / 2, { steps: 5 });
      await page.mouse.up();
      const start = await framed();
      expect(start.x < 0.45, `the drag framed ${JSON.stringify(start)}`);
      const same = (a, what) =>
        expect(
          Math.abs(a.x - start.x) <= 0.004 && Math.abs(a.y - start.y) <= 0.004,
          `${what}: ${JSON.stringify(a)} vs ${JSON.stringify(start)}`,
        );

      for (let i = 0; i < 3; i++) await page.getByRole("button", { name: "放大" }).click();
      const zoomed = await framed();
      expect(zoomed.w > start.w, "放大 made it larger");
      same(zoomed, "after 放大");
      await page.getByRole("button", { name: "缩小" }).click();
      same(await framed(), "after 缩小");
      await page.getByRole("slider", { name: "缩放" }).focus();
      for (let i = 0; i < 10; i++) await page.keyboard.press("ArrowRight");
      same(await framed(), "after the slider");
      await page.getByTestId("avatar-crop-stage").evaluate((el) => {
        for (let i = 0; i < 3; i++) el.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, bubbles: true, cancelable: true }));
      });
      same(await framed(), "after the wheel");
      await page.locator(".avatar-crop button").filter({ hasText: "取消" }).click();
      await dialog.waitFor({ state: "detached" });
    },
  ],
];

export const editorSuite = {
  name: "md editor and avatars",
  start: () => {
    dir = mkdtempSync(join(tmpdir(), "lumaret-md-e2e-"));
    return { stop: () => rmSync(dir, { recursive: true, force: true }) };
  },
  cases: editorCases,
};
