import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { Providers } from "../../App";
import { DesktopAdapter, type ShellCalls } from "../../lib/adapter/desktop";
import { GraphQuickCreateModal, type CreateKind } from "./GraphQuickCreateModal";

type Call = [string, Record<string, unknown>];

function setup(opts: { failCreate?: string; failMember?: boolean } = {}) {
  const calls: Call[] = [];
  const shell: ShellCalls = {
    invoke: (async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push([cmd, args]);
      if (cmd === "get_local_user") return { id: "u1", name: "本地用户" };
      if (cmd === opts.failCreate) throw "database is locked";
      if (cmd === "add_project_contact" && opts.failMember) throw "no such contact";
      if (cmd.startsWith("create_")) return { id: "new-1" };
      return null;
    }) as ShellCalls["invoke"],
  };
  const onClose = vi.fn();
  const onCreated = vi.fn();
  render(
    <Providers adapter={new DesktopAdapter(shell)}>
      <GraphQuickCreateModal center={{ type: "contact", id: "c1" }} onClose={onClose} onCreated={onCreated} />
    </Providers>,
  );
  const input = (cmd: string) => calls.find(([c]) => c === cmd)?.[1].input as Record<string, unknown> | undefined;
  return { calls, onClose, onCreated, input };
}

// The form asks for the local user when it opens; let that answer arrive.
async function choose(label: string) {
  fireEvent.click(screen.getByRole("button", { name: new RegExp(label) }));
  await act(async () => {
    await new Promise((r) => setTimeout(r, 20));
  });
}
const submit = () => fireEvent.click(screen.getByRole("button", { name: "创建并关联" }));
const creates = (calls: Call[]) => calls.filter(([c]) => c.startsWith("create_") || c === "add_project_contact");

afterEach(cleanup);

describe("graph quick-create", () => {
  it.each([["项目"], ["日程"], ["待办"], ["笔记"]])("a blank %s title shows the error and sends nothing", async (label) => {
    const { calls } = setup();
    await choose(label);
    fireEvent.change(screen.getByRole("textbox", { name: "标题" }), { target: { value: "   " } });
    submit();
    expect(await screen.findByText("请填写标题")).toBeTruthy();
    expect(creates(calls)).toEqual([]);
  });

  it("sends each kind tied to the contact and closes", async () => {
    const cases: [CreateKind, string, (i: Record<string, unknown>) => void][] = [
      [
        "action",
        "待办",
        (i) => expect(i).toMatchObject({ title: "回邮件", priority: 3, status: "open", contact_id: "c1", project_id: null }),
      ],
      ["note", "笔记", (i) => expect(i.entity_links).toEqual([{ entity_type: "contact", entity_id: "c1" }])],
      [
        "event",
        "日程",
        (i) => {
          expect(i).toMatchObject({ title: "回邮件", type: "meeting", contact_id: "c1", project_id: null });
          expect(String(i.start_at)).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:00\.000Z$/);
        },
      ],
    ];
    for (const [kind, label, check] of cases) {
      const { onClose, onCreated, input } = setup();
      await choose(label);
      fireEvent.change(screen.getByRole("textbox", { name: "标题" }), { target: { value: " 回邮件 " } });
      if (kind === "action") {
        fireEvent.click(screen.getByRole("combobox", { name: "优先级" }));
        fireEvent.click(screen.getByRole("option", { name: "高" }));
      }
      submit();
      await waitFor(() => expect(onClose).toHaveBeenCalled());
      check(input(`create_${kind}`)!);
      expect(onCreated).toHaveBeenCalledWith(kind, "new-1");
      cleanup();
    }
  });

  it("an empty interaction is sent as a quick record without channel", async () => {
    const { onClose, input } = setup();
    await choose("互动");
    submit();
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(input("create_interaction")).toMatchObject({ summary: "快速记录", channel: null, contact_id: "c1" });
  });

  it("a project is created and joined; a failed join is silent", async () => {
    const { calls, onClose } = setup({ failMember: true });
    await choose("项目");
    fireEvent.change(screen.getByRole("textbox", { name: "标题" }), { target: { value: "分享会" } });
    submit();
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(creates(calls).map(([c]) => c)).toEqual(["create_project", "add_project_contact"]);
    expect(calls.find(([c]) => c === "add_project_contact")?.[1].input).toEqual({ project_id: "new-1", contact_id: "c1", role: null });
  });

  it("a failure keeps the form with its input and shows the error; 返回 starts afresh", async () => {
    const { onClose } = setup({ failCreate: "create_action" });
    await choose("待办");
    fireEvent.change(screen.getByRole("textbox", { name: "标题" }), { target: { value: "回邮件" } });
    submit();
    expect(await screen.findByText("database is locked")).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
    expect((screen.getByRole("textbox", { name: "标题" }) as HTMLInputElement).value).toBe("回邮件");
    fireEvent.click(screen.getByRole("button", { name: "返回" }));
    expect(screen.getByRole("dialog", { name: "关联到此联系人" })).toBeTruthy();
    await choose("待办");
    expect((screen.getByRole("textbox", { name: "标题" }) as HTMLInputElement).value).toBe("");
  });
});
