import { describe, expect, it } from "vitest";
import { errorText } from "./errorText";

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
