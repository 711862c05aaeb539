import { KIND_ICONS } from "./kindIcons";

export interface NavItem {
  label: string;
  icon: string;
  to: string;
  /** Active only on exactly this path (otherwise also on every path below it). */
  exact?: boolean;
}

export const SIDEBAR_ITEMS: NavItem[] = [
  { label: "今天", icon: "🎯", to: "/today", exact: true },
  { label: "联系人", icon: KIND_ICONS.contact, to: "/contacts" },
  { label: "待办", icon: KIND_ICONS.action, to: "/actions" },
  { label: "日程", icon: KIND_ICONS.event, to: "/calendar" },
  { label: "笔记", icon: KIND_ICONS.note, to: "/notes" },
  { label: "项目", icon: KIND_ICONS.project, to: "/projects" },
  { label: "标签", icon: "🏷️", to: "/tags" },
  { label: "归档", icon: "📦", to: "/archive" },
  { label: "设置", icon: "⚙️", to: "/settings" },
];

export const BOTTOM_TABS: NavItem[] = [
  { label: "今天", icon: "🎯", to: "/today", exact: true },
  { label: "联系人", icon: KIND_ICONS.contact, to: "/contacts" },
  { label: "待办", icon: KIND_ICONS.action, to: "/actions" },
  { label: "日程", icon: KIND_ICONS.event, to: "/calendar" },
];

export const MORE_ITEMS: NavItem[] = [
  { label: "项目", icon: KIND_ICONS.project, to: "/projects" },
  { label: "笔记", icon: KIND_ICONS.note, to: "/notes" },
  { label: "标签", icon: "🏷️", to: "/tags" },
  { label: "归档", icon: "📦", to: "/archive" },
  { label: "设置", icon: "⚙️", to: "/settings" },
];

export const SIDEBAR_COLLAPSED_KEY = "lumaret:sidebar-collapsed";
export const RELEASE_TIP_KEY = "v108-tip-dismissed";
