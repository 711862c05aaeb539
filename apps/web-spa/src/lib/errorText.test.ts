import { describe, expect, it } from "vitest";
import { errorKind, errorText, kindedError } from "./errorText";
import { argumentMissing, changedOnDisk, contactMissing, notAFile, notLinked, unknownCommand } from "./recordedFailures.testdata";

const cyclic: Record<string, unknown> = { code: 1 };
cyclic.self = cyclic;
const looped: Record<string, unknown> = {};
looped.error = looped;

describe("errorText", () => {
  it.each<[string, unknown, string]>([
    ["a command's error text", "联系人不存在", "联系人不存在"],
    ["a missing command's text", "Command create_event not found", "Command create_event not found"],
    ["an empty text", "", ""],
    ["an Error's message", new Error("boom"), "boom"],
    ["a TypeError's message", new TypeError("x is not a function"), "x is not a function"],
    ["nothing", undefined, ""],
    ["null", null, ""],
    ["a number", 42, "42"],
    ["a rejected object's message", { message: "网络不可用" }, "网络不可用"],
    ["a rejected object's error", { error: "invalid args" }, "invalid args"],
    ["message before error", { message: "m", error: "e" }, "m"],
    ["an error field holding an Error", { error: new Error("inner") }, "inner"],
    ["an error field holding an object", { error: { message: "nested" } }, "nested"],
    ["a non-text message is not taken", { message: 5, code: "E1" }, '{"message":5,"code":"E1"}'],
    ["any other object as JSON", { code: 500 }, '{"code":500}'],
    ["an empty object", {}, "{}"],
    ["an array", ["a", 1], '["a",1]'],
    ["an object JSON cannot hold", cyclic, "未知错误"],
    ["an error field pointing back at itself", looped, "未知错误"],
  ])("%s", (_name, value, want) => {
    expect(errorText(value)).toBe(want);
  });

  it("never shows an object as [object Object]", () => {
    for (const v of [{}, { a: {} }, cyclic, looped, Object.create(null), new Map([["k", 1]])]) {
      expect(errorText(v)).not.toContain("[object");
    }
  });
});

describe("a failed call's text and kind", () => {
  // The back end's own failures, as recorded: a text written for people shows as it is, one written
  // for developers is worded for people, keeping what tells which value failed.
  it.each<[string, Error, string, string]>([
    ["a file changed on disk", changedOnDisk(), "conflict", changedOnDisk().message],
    ["a folder where a file was to be written", notAFile(), "invalid_input", notAFile().message],
    ["a record that is not there", contactMissing(), "not_found", "记录不存在或已被删除"],
    ["no cloud account linked", notLinked(), "not_found", "尚未登录云同步账号"],
    [
      "an argument left out",
      argumentMissing(),
      "invalid_input",
      "请求的参数有误（invalid args `user_id` for command `list_settings`: command list_settings missing required key user_id）",
    ],
    ["a command this back end lacks", unknownCommand(), "not_found", "当前版本不支持这项操作（Command no_such_command not found）"],
  ])("%s", (_name, failure, kind, shown) => {
    expect(errorKind(failure)).toBe(kind);
    expect(errorText(failure)).toBe(shown);
  });

  it.each<[string, Error, string]>([
    [
      "a developer's text of a kind with no wording of its own",
      kindedError("database disk image is malformed", "failed"),
      "操作失败（database disk image is malformed）",
    ],
    [
      "the same words under another kind are not taken for it",
      kindedError("Query returned no rows", "failed"),
      "操作失败（Query returned no rows）",
    ],
    ["an empty text of a kind", kindedError("", "io"), "读写文件或网络时出错"],
    [
      "the adapter's own: outside the desktop program",
      kindedError("desktop shell not available", "failed"),
      "请在 Lumaret 桌面程序中使用此功能",
    ],
    [
      "a text with Chinese in it shows as it is",
      kindedError("写入失败: Permission denied (os error 13)", "io"),
      "写入失败: Permission denied (os error 13)",
    ],
  ])("%s", (_name, failure, shown) => expect(errorText(failure)).toBe(shown));

  it.each<[string, unknown]>([
    ["a bare text", "文件已被外部修改"],
    ["an Error without a kind", new Error("Query returned no rows")],
    ["a kind that is not one of the back end's", Object.assign(new Error("x"), { kind: "teapot" })],
    ["a kind that is not a text", { message: "x", kind: 3 }],
    ["nothing", undefined],
  ])("%s has no kind", (_name, value) => {
    expect(errorKind(value)).toBeNull();
  });
});
