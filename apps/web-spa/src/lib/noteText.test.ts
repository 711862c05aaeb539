import { describe, expect, it } from "vitest";
import {
  dayGroup,
  exportFileName,
  filterNotes,
  followHeading,
  groupByDay,
  noteSnippet,
  relativeTime,
  saveStatusText,
  exportNotice,
  titleFromHeading,
  NOTE_TEMPLATES,
} from "./noteText";

describe("title from the first heading", () => {
  it.each([
    ["# 标题", "标题"],
    ["  #   带空格   ", "带空格"],
    ["正文\n## 二级\n# 一级", "一级"],
    ["#没有空格", null],
    ["## 只有二级", null],
    ["# ", null],
    ["# " + "长".repeat(130), "长".repeat(120)],
  ])("%j → %j", (body, title) => {
    expect(titleFromHeading(body)).toBe(title);
  });

  it("keeps following the heading as it is typed letter by letter", () => {
    let state = { title: "", auto: null as string | null };
    let body = "";
    for (const ch of "# 周会纪要") {
      body += ch;
      state = followHeading(state.title, state.auto, body);
    }
    expect(state.title).toBe("周会纪要");
  });

  it("takes text an input method commits in one go, and stops once the user types a title", () => {
    let s = followHeading("", null, "# ");
    s = followHeading(s.title, s.auto, "# 你好世界");
    expect(s.title).toBe("你好世界");
    s = followHeading("我的标题", s.auto, "# 你好世界!");
    expect(s.title).toBe("我的标题");
  });

  it("clears an automatic title when the heading goes away", () => {
    const s = followHeading("旧", "旧", "正文");
    expect(s.title).toBe("");
  });
});

describe("list helpers", () => {
  it("snippet strips Markdown marks in order and cuts at 100", () => {
    expect(noteSnippet("# 标题\n**粗** *斜* `code` [文字](http://x) [[contact:张三]]")).toBe("标题 粗 斜 code 文字 contact:张三");
    expect(noteSnippet("a".repeat(120))).toBe("a".repeat(100) + "…");
    expect(noteSnippet("   ")).toBe("");
  });
  it("relative time", () => {
    const now = Date.parse("2024-05-06T12:00:00Z");
    expect(relativeTime("2024-05-06T11:59:30Z", now)).toBe("刚刚");
    expect(relativeTime("2024-05-06T11:15:00Z", now)).toBe("45分钟前");
    expect(relativeTime("2024-05-06T02:00:00Z", now)).toBe("10小时前");
    expect(relativeTime("2024-05-03T12:00:00Z", now)).toBe("3天前");
    expect(relativeTime("bad", now)).toBe("");
  });
  it("groups by local calendar day, future counts as today, empty groups left out", () => {
    const now = new Date(2024, 4, 20, 9, 0);
    const iso = (d: number, h = 12) => new Date(2024, 4, d, h).toISOString();
    expect(dayGroup(iso(21), now)).toBe("今天");
    expect(dayGroup(iso(19, 23), now)).toBe("昨天");
    expect(dayGroup(iso(14), now)).toBe("本周");
    expect(dayGroup(iso(13), now)).toBe("过去 30 天");
    expect(dayGroup(new Date(2024, 3, 20).toISOString(), now)).toBe("更早");
    const g = groupByDay([{ updated_at: iso(20) }, { updated_at: iso(1) }, { updated_at: iso(20, 1) }], now);
    expect(g.map((x) => [x.group, x.items.length])).toEqual([
      ["今天", 2],
      ["过去 30 天", 1],
    ]);
  });
  it("filter matches title or body case-insensitively", () => {
    const notes = [
      { title: "Alpha", body: "" },
      { title: "", body: "含 BETA" },
      { title: "x", body: "y" },
    ];
    expect(filterNotes(notes, " beta ").length).toBe(1);
    expect(filterNotes(notes, "ALPHA")[0].title).toBe("Alpha");
  });
  it("export name replaces unsafe characters", () => {
    expect(exportFileName(' a/b\\c:d*e?f"g<h>i|j ')).toBe("a_b_c_d_e_f_g_h_i_j.md");
    expect(exportFileName("  ")).toBe("note.md");
  });
  it("save status", () => {
    expect(saveStatusText("idle", null, 0)).toBe("未修改");
    expect(saveStatusText("saved", 0, 4000)).toBe("已保存");
    expect(saveStatusText("saved", 0, 12000)).toBe("已保存 12 秒前");
    expect(saveStatusText("saved", 0, 125000)).toBe("已保存 2 分钟前");
    expect(saveStatusText("error", 0, 1)).toBe("保存失败");
    expect(saveStatusText("gone", 0, 1000)).toBe("未保存：笔记已被删除");
  });
  it.each([
    ["a note never imported", "周报", null, false],
    ["an imported note", "", "2026-01-02T03:04:05.000Z", true],
  ])("the export notice of %s says what was written where", (_, title, importedAt, mentionsImport) => {
    const text = exportNotice(title, "/home/u/周报.md", importedAt);
    expect(text.startsWith(`已把笔记「${title || "（无标题）"}」的正文写入文件：\n/home/u/周报.md`)).toBe(true);
    expect(text.includes("导入")).toBe(mentionsImport);
    expect(text).not.toMatch(/mtime|imported_at/);
  });
  it("templates: heading, blank, fields block, sections each followed by an empty line", () => {
    const t = NOTE_TEMPLATES.find((x) => x.id === "follow-up")!;
    expect(t.body(new Date())).toBe(
      "# 跟进计划\n\n**对象**：\n**背景**：\n\n## 当前状态\n- \n\n## 需要推动的事\n- [ ] \n- [ ] \n\n## 卡点 / 需要支持\n- \n\n## 下次同步时间\n- \n",
    );
  });
});
