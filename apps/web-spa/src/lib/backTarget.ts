export interface BackLink {
  href: string;
  label: string;
}

const EXACT: Record<string, string> = {
  "/actions": "← 待办列表",
  "/calendar": "← 日历",
  "/contacts": "← 联系人列表",
  "/projects": "← 项目列表",
  "/archive": "← 归档",
  "/search": "← 搜索",
};

const PREFIX: Array<[string, string]> = [
  ["/contacts/", "← 联系人"],
  ["/projects/", "← 项目"],
  ["/tags/", "← 标签"],
  ["/interactions/", "← 互动"],
  ["/actions/", "← 待办"],
  ["/events/", "← 日程"],
];

/** Only in-app paths are followed: "//host", "/\\host", "http:" and the like fall back. */
function isInAppPath(from: string): boolean {
  return from.startsWith("/") && !from.startsWith("//") && !from.startsWith("/\\");
}

/** Where a detail page's back link leads, from its `from` query parameter. */
export function backTarget(from: string | null | undefined, fallback: string): BackLink {
  if (!from || !isInAppPath(from)) return { href: fallback, label: "← 返回" };
  const exact = EXACT[from];
  if (exact) return { href: from, label: exact };
  for (const [prefix, label] of PREFIX) {
    if (from.startsWith(prefix)) return { href: from, label };
  }
  return { href: from, label: "← 返回" };
}
