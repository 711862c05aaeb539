import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { Providers } from "../../App";
import { DesktopAdapter, type ShellCalls } from "../../lib/adapter/desktop";
import { useContactImport } from "../../hooks/useContactImport";
import { ContactImportButton, ContactImportPanel } from "./ContactImport";

let finished: () => void | Promise<void> = () => {};

function Screen() {
  const imp = useContactImport("local-default", () => finished());
  return (
    <>
      <ContactImportButton imp={imp} />
      <ContactImportPanel imp={imp} />
    </>
  );
}

function setup(failNickname: string | null = null) {
  const created: string[] = [];
  const shell: ShellCalls & { confirm: (m: string) => Promise<boolean>; message?: (m: string) => void } = {
    invoke: (async (cmd: string, args: Record<string, unknown> = {}) => {
      if (cmd === "get_local_user") return { id: "local-default", name: "本地用户" };
      if (cmd === "list_contacts") return [[], false];
      if (cmd === "create_contact") {
        const nick = String((args.input as { nickname: string }).nickname);
        if (nick === failNickname) throw "UNIQUE constraint failed";
        created.push(nick);
        return { id: "id-" + nick, nickname: nick };
      }
      return null;
    }) as ShellCalls["invoke"],
    confirm: async () => true,
  };
  vi.stubGlobal("__LUMARET__", shell);
  render(
    <Providers adapter={new DesktopAdapter(shell)}>
      <Screen />
    </Providers>,
  );
  return { created, shell };
}

const choose = (name: string, content: string | Uint8Array<ArrayBuffer>) =>
  fireEvent.change(screen.getByTestId("contact-import-file"), { target: { files: [new File([content], name)] } });

const VCF = [
  "BEGIN:VCARD",
  "FN:甲",
  "END:VCARD",
  "BEGIN:VCARD",
  "ORG:无名公司",
  "TEL:123",
  "END:VCARD",
  "BEGIN:VCARD",
  "FN:乙",
  "END:VCARD",
  "BEGIN:VCARD",
  "NOTE:只有备注",
  "END:VCARD",
  "BEGIN:VCARD",
  "FN:丙",
  "END:VCARD",
  "BEGIN:VCARD",
  "FN:丁",
  "END:VCARD",
].join("\n");

describe("contact import", () => {
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
  });

  it("says in the preview which cards were skipped for want of a name", async () => {
    setup();
    choose("phone.vcf", VCF);
    await screen.findByText("导入预览 · phone.vcf · 4 个联系人");
    screen.getByText("已跳过 2 张没有姓名的名片（无 N、FN）：无名公司、第 4 张名片");
  });

  it("the closing notice goes to the shell's message once the list is read again and the button is free", async () => {
    const { created, shell } = setup("乙");
    let reloaded!: () => void;
    finished = () => new Promise<void>((resolve) => (reloaded = resolve));
    const seen: string[] = [];
    shell.message = vi.fn((m: string) => void seen.push(`${m} | ${screen.getAllByRole("button")[0].textContent}`));
    const alert = vi.fn();
    vi.stubGlobal("alert", alert);
    choose("phone.vcf", VCF);
    fireEvent.click(await screen.findByRole("button", { name: "导入 4 个联系人" }));
    await screen.findByRole("button", { name: "导入 CSV / vCard" });
    expect(created.sort()).toEqual(["丁", "丙", "甲"]);
    // The list is still being read: no notice yet.
    await new Promise((r) => setTimeout(r, 50));
    expect(seen).toEqual([]);
    reloaded();
    await waitFor(() => expect(seen).toHaveLength(1));
    expect(seen[0]).toBe("导入完成：成功 3 / 失败 1。请检查控制台日志。 | 导入 CSV / vCard");
    expect(alert).not.toHaveBeenCalled();
    finished = () => {};
  });

  it("previews a GBK sheet by its Chinese headers, and refuses a file it cannot decode", async () => {
    setup();
    const seen: string[] = [];
    vi.stubGlobal(
      "alert",
      vi.fn((m: unknown) => void seen.push(String(m))),
    );
    // 昵称,公司 / 张三,蓝鲸 in GBK.
    choose(
      "gbk.csv",
      Uint8Array.from([
        0xea, 0xc7, 0xb3, 0xc6, 0x2c, 0xb9, 0xab, 0xcb, 0xbe, 0x0a, 0xd5, 0xc5, 0xc8, 0xfd, 0x2c, 0xc0, 0xb6, 0xf6, 0xa8, 0x0a,
      ]),
    );
    await screen.findByText("导入预览 · gbk.csv · 1 个联系人");
    screen.getByText("张三");
    choose("latin.csv", Uint8Array.from([0x6e, 0x69, 0x63, 0x6b, 0x0a, 0x41, 0xff, 0x42, 0x0a]));
    await waitFor(() => expect(seen).toHaveLength(1));
    expect(seen[0]).toMatch(/^无法读取文件：它既不是 UTF-8 也不是 GBK\/GB18030 编码/);
  });

  it("names the skipped rows when nothing could be read", async () => {
    setup();
    const seen: string[] = [];
    vi.stubGlobal(
      "alert",
      vi.fn((m: unknown) => void seen.push(String(m))),
    );
    choose("sheet.csv", "公司,邮箱\n蓝鲸,a@b.c\n,\n");
    await waitFor(() => expect(seen).toHaveLength(1));
    expect(seen[0]).toBe(
      "未解析到任何联系人。请检查文件格式（CSV / vCard）或确认表头包含「昵称」列。\n已跳过 1 行没有昵称或姓名的记录：蓝鲸",
    );
  });
});
