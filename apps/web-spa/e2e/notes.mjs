// Browser cases of the notes, the relation graph and search, on the run's shared bridge.
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { backend, createNote, ensureContact, expect, heading, tryLeaving, U, watchCalls } from "./support.mjs";

// Typing in the note body waits for the autosave; Ctrl+S saves at once.
const noteCases = [
  [
    "notes: create, edit (autosave and Ctrl+S) and delete a note",
    async (page, base) => {
      await page.goto(base + "/notes/new");
      await page.getByRole("heading", { name: "新建笔记" }).waitFor();
      const title = page.getByRole("textbox", { name: "标题" });
      const body = page.getByRole("textbox", { name: "正文" });
      await body.pressSequentially("# 周会纪要", { delay: 15 });
      expect((await title.inputValue()) === "周会纪要", `title follows the heading: ${await title.inputValue()}`);
      await body.press("Enter");
      await body.pressSequentially("正文第一行", { delay: 5 });
      await page.getByRole("button", { name: "保存", exact: true }).click();
      await page.waitForURL((u) => /\/notes\/[^/]+$/.test(u.pathname) && !u.pathname.endsWith("/new"));
      const id = new URL(await page.url()).pathname.split("/").pop();
      let got = await backend(base, "get_note", { input: { user_id: U, id } });
      expect(got.json?.title === "周会纪要" && got.json.body.includes("正文第一行"), `saved: ${got.body}`);
      // Opening never saves: updated_at stays put.
      const openedAt = got.json.updated_at;
      await page.getByText("未修改").waitFor();
      await page.waitForTimeout(500);
      got = await backend(base, "get_note", { input: { user_id: U, id } });
      expect(got.json.updated_at === openedAt, "opening the note saved it");
      const t2 = page.getByRole("textbox", { name: "标题" });
      await t2.fill("周会纪要（改）");
      await page.getByText("已保存", { exact: true }).waitFor({ timeout: 6000 });
      got = await backend(base, "get_note", { input: { user_id: U, id } });
      expect(got.json.title === "周会纪要（改）", `autosaved title ${got.json.title}`);
      await page.getByRole("button", { name: "编辑", exact: true }).click();
      await page.getByRole("textbox", { name: "正文" }).fill("# 新标题\n\n==重点== [[contact:张三]] <script>window.__x=1</script>");
      await page.keyboard.press("Control+s");
      await page.waitForFunction(
        async (nid) => {
          const note = await window.__LUMARET__.invoke("get_note", { input: { user_id: "local-default", id: nid } });
          return note?.body?.startsWith("# 新标题");
        },
        id,
        { timeout: 3000 },
      );
      await page.getByRole("button", { name: "预览", exact: true }).click();
      const preview = page.locator(".note-preview");
      await preview.locator("mark", { hasText: "重点" }).waitFor();
      expect((await preview.locator("script").count()) === 0, "script element in the preview");
      expect(await page.evaluate(() => window.__x === undefined), "script ran");
      await preview.locator("a.wikilink").click();
      await page.waitForURL(base + "/contacts");
      await page.goBack();
      await page.getByRole("button", { name: "删除" }).waitFor();
      page.once("dialog", (d) => d.accept());
      await page.getByRole("button", { name: "删除" }).click();
      await page.waitForURL(base + "/notes");
      got = await backend(base, "get_note", { input: { user_id: U, id } });
      expect(got.ok && got.json === null, `deleted note still there: ${got.body}`);
    },
  ],
  [
    "notes: the body is edited with the Markdown editor: toolbar, '/' menu, Ctrl+B, markers hidden off the cursor's line",
    async (page, base, { artifacts }) => {
      await page.goto(base + "/notes/new");
      await page.getByRole("heading", { name: "新建笔记" }).waitFor();
      const body = page.getByRole("textbox", { name: "正文" });
      await page.locator(".note-editor .md-toolbar").getByRole("button", { name: "加粗 ⌘B" }).waitFor();
      await body.click();
      await page.keyboard.type("会议要点", { delay: 10 });
      await page.keyboard.press("Enter");
      // "/" opens the block menu; Enter takes the highlighted first choice of "h2".
      await page.keyboard.type("/h2", { delay: 30 });
      const menu = page.getByRole("listbox", { name: "插入" });
      await menu.getByRole("option", { name: "二级标题" }).waitFor();
      await page.keyboard.press("Enter");
      await menu.waitFor({ state: "detached" });
      await page.keyboard.type("重点", { delay: 10 });
      await page.keyboard.press("Shift+Home");
      await page.keyboard.press("Control+b");
      await page.keyboard.press("End");
      await page.keyboard.press("Enter");
      await page.keyboard.type("- 一项", { delay: 10 });
      // Off the cursor's line the bold text shows bold, its "**" hidden.
      const shown = page.locator(".note-editor .cm-md-bold", { hasText: "重点" });
      await shown.waitFor();
      expect(!(await shown.textContent()).includes("**"), `markers shown: ${await shown.textContent()}`);
      await page.screenshot({ path: join(artifacts, "note-new-editor.png") });
      await page.getByRole("button", { name: "保存", exact: true }).click();
      await page.waitForURL((u) => /\/notes\/[^/]+$/.test(u.pathname) && !u.pathname.endsWith("/new"));
      const id = new URL(await page.url()).pathname.split("/").pop();
      const got = await backend(base, "get_note", { input: { user_id: U, id } });
      const want = "会议要点\n## 标题\n**重点**\n- 一项";
      expect(got.json?.body === want, `body ${JSON.stringify(got.json?.body)}`);

      // The note screen edits with the same editor; a toolbar button counts as a change and autosaves.
      await page.getByRole("button", { name: "编辑", exact: true }).click();
      await page.getByRole("textbox", { name: "正文" }).click();
      await page.keyboard.press("Control+Home");
      await page.locator(".note-editor .md-toolbar").getByRole("button", { name: "一级标题" }).click();
      await page.getByText("已保存", { exact: true }).waitFor({ timeout: 6000 });
      const saved = await backend(base, "get_note", { input: { user_id: U, id } });
      expect(saved.json.body === "# " + want, `autosaved ${JSON.stringify(saved.json.body)}`);
      await page.screenshot({ path: join(artifacts, "note-detail-editor.png") });
    },
  ],
  [
    "notes: a note deleted elsewhere is never reported saved; what was typed can be saved as a new note",
    async (page, base) => {
      const id = await createNote(base, "别处删除", "原来的正文");
      await page.goto(`${base}/notes/${id}`);
      await page.getByText("未修改").waitFor();
      await page.getByRole("button", { name: "编辑", exact: true }).click();
      await page.getByRole("textbox", { name: "正文" }).click();
      await page.keyboard.press("Control+End");
      await page.keyboard.type("，刚输入的话", { delay: 10 });
      const del = await backend(base, "delete_note", { input: { user_id: U, id } });
      expect(del.ok, `delete_note: ${del.body}`);
      await page.keyboard.press("Control+s");
      await page.getByRole("alert").filter({ hasText: "这条笔记已在别处被删除" }).waitFor({ timeout: 5000 });
      await page.getByText("未保存：笔记已被删除").waitFor();
      // Typing on starts no save that could report success.
      await page.keyboard.type("再补一句", { delay: 10 });
      await page.waitForTimeout(3500);
      expect((await page.getByText("已保存", { exact: true }).count()) === 0, "reported 已保存");
      // Leaving asks first: the text exists nowhere else.
      const asked = await tryLeaving(page);
      expect(asked.length === 1 && asked[0].includes("已被删除"), `asked: ${asked}`);
      expect(new URL(await page.url()).pathname === `/notes/${id}`, `left to ${await page.url()}`);
      await page.getByRole("button", { name: "保存为新笔记" }).click();
      await page.waitForURL((u) => /\/notes\/[^/]+$/.test(u.pathname) && !u.pathname.endsWith("/" + id));
      const newId = new URL(await page.url()).pathname.split("/").pop();
      const got = await backend(base, "get_note", { input: { user_id: U, id: newId } });
      expect(got.json?.title === "别处删除" && got.json.body === "原来的正文，刚输入的话再补一句", `new note: ${got.body}`);
    },
  ],
  [
    "notes: 导出 .md writes the stored note without saving it again and says what it wrote where",
    async (page, base, run) => {
      const id = await createNote(base, "导出的笔记", "# 导出\n正文");
      const before = (await backend(base, "get_note", { input: { user_id: U, id } })).json.updated_at;
      const dir = mkdtempSync(join(tmpdir(), "lumaret-export-"));
      try {
        const target = join(dir, "导出.md");
        const seen = [];
        page.on("dialog", (d) => {
          seen.push(d.message());
          d.accept();
        });
        await page.goto(`${base}/notes/${id}`);
        await page.getByText("未修改").waitFor();
        await run.answerFileDialog(target);
        await page.getByRole("button", { name: "导出 .md" }).click();
        // The notice, in a dialog or in the page.
        const notice = async () =>
          seen.find((m) => m.includes(target)) ??
          ((await page.getByText(target, { exact: false }).count()) ? await page.locator("body").innerText() : null);
        let text = null;
        for (const end = Date.now() + 8000; !(text = await notice()) && Date.now() < end;) await page.waitForTimeout(100);
        expect(text?.includes("已把笔记「导出的笔记」的正文写入文件") && !/mtime|imported_at|导入/.test(text), `notice: ${text}`);
        expect(existsSync(target) && readFileSync(target, "utf8") === "# 导出\n正文", "the file holds the note's body");
        const after = (await backend(base, "get_note", { input: { user_id: U, id } })).json.updated_at;
        expect(after === before, `exporting an unchanged note saved it: ${before} -> ${after}`);
        await page.getByText("未修改").waitFor();
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    },
  ],
  [
    "notes: the list groups and filters, a link query pre-links a contact, its backlink shows",
    async (page, base) => {
      const cid = await ensureContact(base, "李四");
      await createNote(base, "列表里的笔记", "**粗体**内容");
      await page.goto(base + "/notes");
      await page.getByRole("heading", { name: "今天" }).waitFor();
      await page.locator(".note-item", { hasText: "列表里的笔记" }).waitFor();
      await page.getByRole("textbox", { name: "筛选笔记" }).fill("粗体");
      await page.getByText(/^1 \/ \d+$/).waitFor();
      await page.getByRole("textbox", { name: "筛选笔记" }).fill("不存在的词zz");
      await page.getByText("没有匹配「不存在的词zz」的笔记。").waitFor();

      await page.goto(`${base}/notes/new?link_contact=${cid}`);
      await page.locator(".link-chip", { hasText: "联系人 · 李四" }).waitFor();
      await page.getByRole("button", { name: "+ 项目" }).click();
      await page.getByRole("textbox", { name: "标题" }).fill("提到李四");
      await page.getByRole("button", { name: "保存", exact: true }).click();
      await page.waitForURL((u) => /\/notes\/[^/]+$/.test(u.pathname) && !u.pathname.endsWith("/new"));
      const back = await backend(base, "list_note_backlinks", { input: { user_id: U, entity_type: "contact", entity_id: cid } });
      expect(
        back.json?.some((b) => b.note_title === "提到李四"),
        `backlinks: ${back.body}`,
      );
      await page.getByRole("tab", { name: "详情" }).waitFor();
      await page.locator(".link-chip", { hasText: "李四" }).getByRole("button", { name: "移除关联" }).waitFor();

      await page.goto(`${base}/contacts/${cid}`);
      await heading(page);
      await page.getByRole("region", { name: "相关笔记" }).getByText("提到李四").waitFor();
    },
  ],
  [
    "notes: the filter looks only at the loaded notes and loads no further page",
    async (page, base) => {
      for (let i = 0; i < 60; i++) await createNote(base, `翻页笔记 ${i}`, "正文");
      const sent = [];
      watchCalls(page, { sent: (cmd) => sent.push(cmd) });
      await page.goto(base + "/notes");
      await page.locator(".note-item").first().waitFor();
      await page.getByRole("button", { name: "加载更多" }).waitFor();
      const loaded = await page.locator(".note-item").count();
      const before = sent.filter((c) => c === "list_notes").length;
      // Nothing matches: the list shrinks to nothing and the end of the list comes into view.
      await page.getByRole("textbox", { name: "筛选笔记" }).fill("不会匹配的词qq");
      await page.getByText("没有匹配「不会匹配的词qq」的笔记。").waitFor();
      await page.getByText(`0 / ${loaded}`).waitFor();
      await page.waitForTimeout(800);
      const after = sent.filter((c) => c === "list_notes").length;
      expect(after === before, `filtering sent list_notes ${after - before} times`);
      // Cleared, the list goes on loading as the user scrolls.
      await page.getByRole("textbox", { name: "筛选笔记" }).fill("");
      await page
        .locator(".note-item")
        .nth(loaded - 1)
        .scrollIntoViewIfNeeded();
      await page.waitForFunction((n) => document.querySelectorAll(".note-item").length > n, loaded, { timeout: 5000 });
    },
  ],
  [
    "graph: a contact's and a note's graph show the right nodes and edges",
    async (page, base) => {
      const cid = await ensureContact(base, "王五");
      const inter = await backend(base, "create_interaction", {
        input: { user_id: U, contact_id: cid, summary: "喝咖啡", occurred_at: "2024-05-06T06:00:00.000Z" },
      });
      expect(inter.ok, `create_interaction: ${inter.body}`);
      const nid = await createNote(base, "王五的笔记", "", [{ entity_type: "contact", entity_id: cid }]);
      await page.goto(`${base}/graph/contact/${cid}`);
      await page.getByRole("heading", { name: "🕸️ 王五 · 联系人关联图" }).waitFor();
      await page.getByText("3 个节点 · 2 条边").waitFor();
      await page.locator(`.graph-node[data-kind="note"][data-id="${nid}"]`).waitFor();
      await page.locator(`.graph-node[data-kind="interaction"][data-id="${inter.json.id}"]`).waitFor();
      expect((await page.locator(".graph-edge").count()) === 2, "two edges");
      expect((await page.locator(".graph-center").getAttribute("data-id")) === cid, "contact in the middle");
      // A click drills into the note's graph on the same page and grows the trail.
      await page.locator(`.graph-node[data-kind="note"]`).click();
      await page.waitForURL(`${base}/graph/note/${nid}`);
      await page.getByRole("navigation", { name: "路径" }).getByRole("button", { name: /王五$/ }).waitFor();

      await page.goto(`${base}/notes/${nid}?tab=graph`);
      await page.locator(`.graph-node[data-kind="contact"][data-id="${cid}"]`).waitFor();
      expect((await page.locator(".graph-edge").count()) === 1, "one edge from the note");
      await page.getByText("超过 80 个节点的关联会被截断。", { exact: false }).waitFor();

      await page.goto(`${base}/graph/tag/x`);
      await page
        .getByRole("alert")
        .filter({ hasText: "不支持的实体类型:tag。仅支持 contact, project, event, action, note, interaction。" })
        .waitFor();
    },
  ],
  [
    "graph: quick-create a project, an event and an action from a contact's graph",
    async (page, base) => {
      const cid = await ensureContact(base, "赵六");
      await page.goto(`${base}/contacts/${cid}?tab=graph`);
      await heading(page);
      for (const [kind, title] of [
        ["项目", "图里的项目"],
        ["日程", "图里的日程"],
        ["待办", "图里的待办"],
      ]) {
        await page.getByRole("button", { name: "+ 新建" }).click();
        const dialog = page.getByRole("dialog", { name: "关联到此联系人" });
        await dialog.getByRole("button", { name: new RegExp(kind) }).click();
        await page
          .getByRole("dialog", { name: `新建${kind}` })
          .getByRole("textbox", { name: "标题" })
          .fill(title);
        await page.getByRole("button", { name: "创建并关联" }).click();
        await page.getByRole("dialog").waitFor({ state: "detached" });
        await page.locator(".graph-node", { hasText: title }).waitFor();
      }
    },
  ],
  [
    "search: the palette opens with '/', finds a record of each kind and opens it",
    async (page, base) => {
      const cid = await ensureContact(base, "搜索甲联系人");
      const inter = await backend(base, "create_interaction", {
        input: { user_id: U, contact_id: cid, summary: "搜索甲互动", occurred_at: "2024-05-06T06:00:00.000Z" },
      });
      const nid = await createNote(base, "搜索甲笔记", "正文");
      const kinds = [
        ["联系人", `/contacts/${cid}?from=/search`],
        ["互动", `/interactions/${inter.json.id}`],
        ["笔记", `/notes/${nid}?from=/search`],
      ];
      for (const [cmd, label, make] of [
        [
          "create_event",
          "日程",
          (b) =>
            backend(b, "create_event", {
              input: { user_id: U, title: "搜索甲日程", type: "meeting", start_at: "2024-05-06T06:00:00.000Z" },
            }),
        ],
        [
          "create_action",
          "待办",
          (b) => backend(b, "create_action", { input: { user_id: U, title: "搜索甲待办", status: "open", priority: 2 } }),
        ],
        [
          "create_project",
          "项目",
          (b) => backend(b, "create_project", { input: { user_id: U, title: "搜索甲项目", template: "general" } }),
        ],
      ]) {
        const r = await make(base);
        expect(r.ok, `${cmd}: ${r.body}`);
        kinds.push([label, `/${cmd.slice(7)}s/${r.json.id}?from=/search`]);
      }
      for (const [label, target] of kinds) {
        await page.goto(base + "/today");
        await heading(page);
        await page.keyboard.press("/");
        const dialog = page.getByRole("dialog", { name: "搜索" });
        await dialog.getByRole("textbox", { name: "搜索关键词" }).fill("搜索甲");
        await dialog
          .getByRole("group", { name: "筛选类型" })
          .getByRole("button", { name: new RegExp(label) })
          .click();
        await dialog.locator(".search-row").first().waitFor();
        expect((await dialog.locator(".search-row").count()) === 1, `one ${label} hit`);
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press("Enter");
        await dialog.waitFor({ state: "detached" });
        await page.waitForURL(base + target);
      }
      await page.keyboard.press("/");
      const dialog = page.getByRole("dialog", { name: "搜索" });
      await dialog.getByRole("textbox", { name: "搜索关键词" }).fill("   ");
      await dialog.getByText("想找什么？").waitFor();
      await dialog.getByRole("textbox", { name: "搜索关键词" }).fill("没有这个词qq");
      await dialog.getByText("未找到匹配的结果").waitFor();
    },
  ],
  [
    "search: the screen searches, narrows by kind and links each section to its list",
    async (page, base) => {
      await ensureContact(base, "屏幕乙联系人");
      await createNote(base, "屏幕乙笔记", "");
      await page.goto(base + "/search");
      await page.getByText("想找什么？").waitFor();
      await page.getByRole("textbox", { name: "搜索关键词" }).fill("屏幕乙");
      await page.getByText("「屏幕乙」共 2 条结果").waitFor();
      await page.getByRole("region", { name: "联系人" }).waitFor();
      await page.getByRole("group", { name: "筛选类型" }).getByRole("button", { name: /笔记/ }).click();
      expect(!(await page.getByRole("region", { name: "联系人" }).isVisible()), "contacts hidden by the filter");
      await page.getByRole("group", { name: "筛选类型" }).getByRole("button", { name: /项目/ }).click();
      await page.getByText("「屏幕乙」共 2 条结果").waitFor();
      expect(!(await page.getByText("未找到匹配的结果").isVisible()), "no empty state while the total is above zero");
      await page.getByRole("group", { name: "筛选类型" }).getByRole("button", { name: /全部/ }).click();
      await page.getByRole("checkbox").uncheck();
      await page.getByRole("region", { name: "笔记" }).getByRole("link", { name: "全部 →" }).click();
      await page.waitForURL(base + "/notes");
    },
  ],
];

export const notesSuite = { name: "notes", cases: noteCases };
