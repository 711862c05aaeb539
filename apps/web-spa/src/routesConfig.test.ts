import { describe, expect, it } from "vitest";
import { matchRoutes } from "react-router-dom";
import { buildRouterObjects, routes } from "./routesConfig";

function screenFor(path: string): string | undefined {
  const m = matchRoutes(buildRouterObjects(), path);
  const leaf = m?.at(-1)?.route as { Component?: { name: string; displayName?: string } } | undefined;
  return leaf?.Component?.displayName ?? leaf?.Component?.name;
}

describe("route table", () => {
  const table: Array<[string, string]> = [
    ["/today", "TodayPage"],
    ["/contacts/new", "ContactNew"],
    ["/contacts/abc", "ContactDetail"],
    ["/contacts/abc/edit", "ContactEdit"],
    ["/events/new", "EventNew"],
    ["/events/e1", "EventDetail"],
    ["/actions/new", "ActionNew"],
    ["/projects/new", "ProjectNew"],
    ["/projects/p1/edit", "ProjectEdit"],
    ["/notes/new", "NoteNew"],
    ["/tags/t1", "TagDetail"],
    ["/graph/contact/c1", "GraphView"],
    ["/md-editor", "MdEditor"],
    ["/", "NotFound"],
    ["/nope/deeper", "NotFound"],
  ];
  it.each(table)("%s opens %s", (path, name) => expect(screenFor(path)).toBe(name));

  it("has one entry per path, the catch-all last", () => {
    const paths = routes.map((r) => r.path);
    expect(new Set(paths).size).toBe(paths.length);
    expect(paths.at(-1)).toBe("*");
    expect(paths).toHaveLength(29);
  });
});
