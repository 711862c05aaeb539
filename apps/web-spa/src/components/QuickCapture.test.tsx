import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { Providers } from "../App";
import { DesktopAdapter, type ShellCalls } from "../lib/adapter/desktop";
import { endVoice } from "../lib/voice";
import { QuickCapture } from "./QuickCapture";
import { QuickFab } from "./QuickFab";

type Call = [string, Record<string, unknown>];

const ZHANG = { id: "c-zhang", nickname: "张三", name: "张小三" };

/** A proposal the way the back end makes it, for the phrases used here. */
function propose(text: string) {
  const event = text.includes("开会");
  return {
    kind: event ? "event" : "action",
    kind_score: event ? 0.9 : 0.6,
    due: text.includes("明天") ? "2030-05-07T07:00:00Z" : null,
    contact_id: text.includes("张三") ? "c-zhang" : null,
    contact_match_score: text.includes("张三") ? 1 : 0,
    summary: text.trim().replace(/。+$/, ""),
    raw: text,
    confidence: event ? 0.97 : 0.18,
  };
}

function setup(opts: { initialText?: string; failCreate?: number; failParse?: boolean } = {}) {
  const calls: Call[] = [];
  let failures = opts.failCreate ?? 0;
  const shell: ShellCalls = {
    invoke: (async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push([cmd, args]);
      switch (cmd) {
        case "get_local_user":
          return { id: "local-default", name: "本地用户" };
        case "list_contacts":
          return [[ZHANG], false];
        case "quick_parse":
          if (opts.failParse) throw "parse broke";
          return propose(String(args.text));
        default:
          if (cmd === "create_contact") {
            const input = args.input as { nickname: string; name: string | null };
            return { id: "c-new", nickname: input.nickname, name: input.name };
          }
          if (cmd.startsWith("create_")) {
            if (failures > 0) {
              failures--;
              throw "database is locked";
            }
            return { id: "new-1" };
          }
          return null;
      }
    }) as ShellCalls["invoke"],
  };
  vi.stubGlobal("__LUMARET__", shell);
  const onClose = vi.fn();
  render(
    <Providers adapter={new DesktopAdapter(shell)}>
      <QuickCapture initialText={opts.initialText ?? ""} onClose={onClose} />
    </Providers>,
  );
  const area = screen.getByRole("textbox", { name: "快速记录内容" }) as HTMLTextAreaElement;
  const creates = () => calls.filter(([c]) => c.startsWith("create_"));
  return { calls, area, onClose, creates };
}

/** Picks a kind in the dialog's drop-down, as a click on the field and one on the option. */
function chooseKind(kind: string) {
  const labels: Record<string, string> = { event: "事件", interaction: "互动", action: "待办", note: "笔记" };
  fireEvent.click(screen.getByRole("combobox", { name: "类型" }));
  fireEvent.click(screen.getByRole("option", { name: new RegExp(labels[kind]) }));
}

async function typeAndWait(area: HTMLTextAreaElement, text: string) {
  fireEvent.change(area, { target: { value: text } });
  await screen.findByText(/置信度/);
  await waitFor(() => expect(document.querySelector(".quick-capture__summary")?.textContent).toBe(propose(text).summary));
}

beforeEach(() => {
  vi.stubGlobal("SpeechRecognition", undefined);
  vi.stubGlobal("webkitSpeechRecognition", undefined);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  endVoice();
});

describe("QuickCapture", () => {
  it("opens focused, loads contacts and shows one proposal after a pause in typing", async () => {
    const { calls, area } = setup();
    await waitFor(() => expect(document.activeElement).toBe(area));
    await waitFor(() => expect(calls.some(([c]) => c === "list_contacts")).toBe(true));
    fireEvent.change(area, { target: { value: "明天" } });
    fireEvent.change(area, { target: { value: "明天下午3点和张三开会" } });
    await screen.findByText("置信度 97%");
    const parses = calls.filter(([c]) => c === "quick_parse");
    expect(parses).toHaveLength(1);
    expect(parses[0][1]).toEqual({
      user_id: "local-default",
      text: "明天下午3点和张三开会",
      contact_names: ["张三", "张小三"],
    });
    expect(screen.getByRole("combobox", { name: "类型" }).textContent).toContain("📅 事件");
    expect(screen.getByDisplayValue("张三")).toBeTruthy();
    // No recognizer in this web view: no microphone.
    expect(screen.queryByRole("button", { name: "语音输入" })).toBeNull();
  });

  it("files an event once on Enter, refreshes the event lists and closes", async () => {
    const { area, onClose, creates } = setup();
    await typeAndWait(area, "明天下午3点和张三开会。");
    fireEvent.keyDown(area, { key: "Enter" });
    fireEvent.keyDown(area, { key: "Enter" });
    await screen.findByText("已记录 ✓");
    fireEvent.click(screen.getByRole("button", { name: "记录" }));
    expect(creates()).toEqual([
      [
        "create_event",
        {
          input: {
            user_id: "local-default",
            title: "明天下午3点和张三开会",
            type: "其他",
            start_at: "2030-05-07T07:00:00Z",
            contact_id: "c-zhang",
          },
        },
      ],
    ]);
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(creates()).toHaveLength(1);
  });

  it.each([
    ["Shift+Enter", { key: "Enter", shiftKey: true }],
    ["an input method's composition", { key: "Enter", isComposing: true }],
    ["an input method's key code 229", { key: "Enter", keyCode: 229 }],
  ])("does not file on %s", async (_name, init) => {
    const { area, creates } = setup();
    await typeAndWait(area, "明天开会");
    fireEvent.keyDown(area, init);
    await act(async () => new Promise((r) => setTimeout(r, 50)));
    expect(creates()).toHaveLength(0);
  });

  it("files by the chosen kind", async () => {
    const long = "想法：" + "很".repeat(76) + "😀 结尾  ";
    const cases: Array<[string, string, string, Record<string, unknown>]> = [
      [
        "明天和张三开会",
        "interaction",
        "create_interaction",
        { summary: "明天和张三开会", occurred_at: "2030-05-07T07:00:00Z", contact_id: "c-zhang" },
      ],
      ["买牛奶", "action", "create_action", { title: "买牛奶", due_at: null, contact_id: null }],
      [long, "note", "create_note", { title: long.trim().slice(0, 79), body: long }],
    ];
    for (const [text, kind, command, input] of cases) {
      const { area, creates } = setup();
      await typeAndWait(area, text);
      chooseKind(kind);
      fireEvent.click(screen.getByRole("button", { name: "记录" }));
      await screen.findByText("已记录 ✓");
      expect(creates()).toEqual([[command, { input: { user_id: "local-default", ...input } }]]);
      cleanup();
    }
  });

  it("files an interaction without a time at the current time", async () => {
    const { area, creates } = setup();
    await typeAndWait(area, "买牛奶");
    chooseKind("interaction");
    const before = Date.now();
    fireEvent.click(screen.getByRole("button", { name: "记录" }));
    await screen.findByText("已记录 ✓");
    const at = Date.parse(String((creates()[0][1].input as Record<string, unknown>).occurred_at));
    expect(at).toBeGreaterThanOrEqual(before - 1000);
    expect(at).toBeLessThanOrEqual(Date.now() + 1000);
  });

  it("files a time the user cleared as none", async () => {
    const { area, creates } = setup();
    await typeAndWait(area, "明天交报告");
    fireEvent.click(screen.getByRole("button", { name: "清除时间" }));
    fireEvent.click(screen.getByRole("button", { name: "记录" }));
    await screen.findByText("已记录 ✓");
    expect((creates()[0][1].input as Record<string, unknown>).due_at).toBeNull();
  });

  it("offers no time or contact for a note, which keeps neither", async () => {
    const { area } = setup();
    await typeAndWait(area, "明天下午3点和张三开会");
    const shown = () => [screen.queryByRole("button", { name: "清除时间" }) != null, screen.queryByText("对象") != null];
    expect(shown()).toEqual([true, true]);
    chooseKind("note");
    expect(screen.getByText("对象").closest("[hidden]")).not.toBeNull();
    expect(screen.queryByRole("button", { name: "清除时间" })).toBeNull();
    chooseKind("action");
    expect(shown()).toEqual([true, true]);
    expect(screen.getByText("对象").closest("[hidden]")).toBeNull();
  });

  it("parses at once when filed before the first proposal", async () => {
    const { area, calls, creates } = setup();
    // The local user is known once the contacts load.
    await waitFor(() => expect(calls.some(([c]) => c === "list_contacts")).toBe(true));
    fireEvent.change(area, { target: { value: "明天下午3点和张三开会" } });
    fireEvent.keyDown(area, { key: "Enter" });
    await screen.findByText("已记录 ✓");
    expect(calls.filter(([c]) => c === "quick_parse").length).toBeGreaterThanOrEqual(1);
    expect(creates()[0][1]).toMatchObject({ input: { start_at: "2030-05-07T07:00:00Z", contact_id: "c-zhang" } });
  });

  it("shows a failed filing and files again on the next try", async () => {
    const { area, creates, onClose } = setup({ failCreate: 1 });
    await typeAndWait(area, "明天开会");
    fireEvent.keyDown(area, { key: "Enter" });
    await screen.findByText("database is locked");
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(area, { key: "Enter" });
    await screen.findByText("已记录 ✓");
    expect(creates()).toHaveLength(2);
  });

  it("shows a failed proposal and keeps the kind selector hidden", async () => {
    const { area } = setup({ failParse: true });
    fireEvent.change(area, { target: { value: "明天开会" } });
    await screen.findByText("parse broke");
    expect(screen.queryByText(/置信度/)).toBeNull();
  });

  it("keeps a contact picked by hand while typing on", async () => {
    const { area, creates } = setup();
    await typeAndWait(area, "明天开会");
    const picker = screen.getByPlaceholderText("搜索或选择联系人…");
    fireEvent.focus(picker);
    fireEvent.mouseDown(await screen.findByRole("option", { name: /张三/ }));
    await typeAndWait(area, "明天开会，带上资料");
    fireEvent.click(screen.getByRole("button", { name: "记录" }));
    await screen.findByText("已记录 ✓");
    expect((creates()[0][1].input as Record<string, unknown>).contact_id).toBe("c-zhang");
  });

  it("files with a contact made in the picker's quick form, which new proposals keep", async () => {
    const { area, calls, creates } = setup();
    await typeAndWait(area, "明天开会");
    fireEvent.focus(screen.getByPlaceholderText("搜索或选择联系人…"));
    fireEvent.click(await screen.findByRole("button", { name: "+ 新建联系人" }));
    fireEvent.change(screen.getByPlaceholderText("昵称 *"), { target: { value: " 王五 " } });
    fireEvent.click(screen.getByRole("button", { name: "保存" }));
    await waitFor(() => expect(screen.queryByRole("listbox")).toBeNull());
    expect(calls.find(([c]) => c === "create_contact")?.[1]).toEqual({
      input: { user_id: "local-default", nickname: "王五", name: null },
    });
    expect((screen.getByPlaceholderText("王五") as HTMLInputElement).value).toBe("王五");
    await typeAndWait(area, "明天开会，带上资料");
    expect(calls.filter(([c]) => c === "quick_parse").pop()?.[1].contact_names).toContain("王五");
    fireEvent.click(screen.getByRole("button", { name: "记录" }));
    await screen.findByText("已记录 ✓");
    const filed = creates().find(([c]) => c === "create_event");
    expect((filed?.[1].input as Record<string, unknown>).contact_id).toBe("c-new");
  });

  it("lets proposals set the contact again once the text is cleared", async () => {
    const { area, creates } = setup();
    await typeAndWait(area, "明天开会");
    fireEvent.focus(screen.getByPlaceholderText("搜索或选择联系人…"));
    fireEvent.mouseDown(await screen.findByRole("option", { name: /张三/ }));
    fireEvent.change(area, { target: { value: "" } });
    await waitFor(() => expect(screen.queryByText(/置信度/)).toBeNull());
    await typeAndWait(area, "明天开会");
    fireEvent.click(screen.getByRole("button", { name: "记录" }));
    await screen.findByText("已记录 ✓");
    expect((creates()[0][1].input as Record<string, unknown>).contact_id).toBeNull();
  });

  it("shows the microphone when the web view can listen and puts the transcript in the text", async () => {
    let recognizer: { onresult: ((e: unknown) => void) | null; onend: (() => void) | null } | null = null;
    class Fake {
      lang = "";
      interimResults = true;
      maxAlternatives = 0;
      onresult: ((e: unknown) => void) | null = null;
      onerror = null;
      onend: (() => void) | null = null;
      constructor() {
        recognizer = this;
      }
      start() {}
      stop() {
        this.onend?.();
      }
    }
    vi.stubGlobal("webkitSpeechRecognition", Fake);
    const { area } = setup();
    fireEvent.click(screen.getByRole("button", { name: "语音输入" }));
    expect(screen.getByText("正在聆听… 请说话（需授权麦克风）")).toBeTruthy();
    act(() => {
      recognizer!.onresult!({ resultIndex: 0, results: [Object.assign([{ transcript: "明天开会" }], { isFinal: true })] });
    });
    fireEvent.click(screen.getByRole("button", { name: "正在聆听（点此停止）" }));
    await waitFor(() => expect(area.value).toBe("明天开会"));
    expect(screen.getByRole("button", { name: "语音输入" })).toBeTruthy();
  });
});

describe("QuickFab", () => {
  it("opens the dialog empty when the web view cannot listen", () => {
    const onOpen = vi.fn();
    render(<QuickFab onOpen={onOpen} />);
    fireEvent.click(screen.getByRole("button", { name: "语音快速记录" }));
    expect(onOpen).toHaveBeenCalledWith("");
  });

  /** The handlers the recognizer's user sets on it. */
  type Recognizer = { onresult: (e: unknown) => void; onerror: (e: unknown) => void; onend: () => void };
  it.each([
    [
      "the transcript",
      (r: Recognizer) => {
        r.onresult({ resultIndex: 0, results: [Object.assign([{ transcript: "周五吃饭" }], { isFinal: true })] });
        r.onend();
      },
      "周五吃饭",
    ],
    [
      "an empty text after a failure",
      (r: Recognizer) => {
        r.onerror({ error: "network" });
        r.onend();
      },
      "",
    ],
  ])("opens the dialog with %s", async (_name, finish, want) => {
    let rec: Recognizer | null = null;
    vi.stubGlobal(
      "SpeechRecognition",
      class {
        onresult = null;
        onerror = null;
        onend = null;
        constructor() {
          rec = this as unknown as Recognizer;
        }
        start() {}
        stop() {}
      },
    );
    const onOpen = vi.fn();
    render(<QuickFab onOpen={onOpen} />);
    const button = screen.getByRole("button", { name: "语音快速记录" });
    fireEvent.click(button);
    expect(button.textContent).toBe("🎙️");
    expect((button as HTMLButtonElement).disabled).toBe(true);
    act(() => finish(rec!));
    await waitFor(() => expect(onOpen).toHaveBeenCalledWith(want));
    await waitFor(() => expect(button.textContent).toBe("⚡"));
  });
});
