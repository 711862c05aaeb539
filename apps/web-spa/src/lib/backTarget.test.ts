import { describe, expect, it } from "vitest";
import { backTarget } from "./backTarget";

describe("backTarget", () => {
  const table: Array<[string | null | undefined, string, string]> = [
    [undefined, "/fallback", "← 返回"],
    [null, "/fallback", "← 返回"],
    ["", "/fallback", "← 返回"],
    ["/actions", "/actions", "← 待办列表"],
    ["/calendar", "/calendar", "← 日历"],
    ["/contacts", "/contacts", "← 联系人列表"],
    ["/projects", "/projects", "← 项目列表"],
    ["/archive", "/archive", "← 归档"],
    ["/search", "/search", "← 搜索"],
    ["/contacts/8f0c-11", "/contacts/8f0c-11", "← 联系人"],
    ["/projects/p1?tab=members", "/projects/p1?tab=members", "← 项目"],
    ["/tags/t1", "/tags/t1", "← 标签"],
    ["/interactions/i1", "/interactions/i1", "← 互动"],
    ["/actions/a1", "/actions/a1", "← 待办"],
    ["/events/e1", "/events/e1", "← 日程"],
    ["/today", "/today", "← 返回"],
    ["/contactsX", "/contactsX", "← 返回"],
    // Anything that could leave the app falls back.
    ["https://evil.example/x", "/fallback", "← 返回"],
    ["//evil.example/x", "/fallback", "← 返回"],
    ["/\\evil.example", "/fallback", "← 返回"],
    ["javascript:alert(1)", "/fallback", "← 返回"],
    ["contacts/c1", "/fallback", "← 返回"],
  ];
  it.each(table)("from %j", (from, href, label) => {
    expect(backTarget(from, "/fallback")).toEqual({ href, label });
  });
});
