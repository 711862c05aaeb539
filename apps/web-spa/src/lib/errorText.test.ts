import { describe, expect, it } from "vitest";
import { errorKind, errorText } from "./errorText";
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

describe("a failed call's kind", () => {
  // The back end's own failures, as recorded; the text is the back end's.
  it.each<[string, Error, string]>([
    ["a file changed on disk", changedOnDisk(), "conflict"],
    ["a folder where a file was to be written", notAFile(), "invalid_input"],
    ["a record that is not there", contactMissing(), "not_found"],
    ["no cloud account linked", notLinked(), "not_found"],
    ["an argument left out", argumentMissing(), "invalid_input"],
    ["a command this back end lacks", unknownCommand(), "not_found"],
  ])("%s", (_name, failure, kind) => {
    expect(errorKind(failure)).toBe(kind);
    expect(errorText(failure)).toBe(failure.message);
  });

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
