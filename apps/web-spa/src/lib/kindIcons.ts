/** One icon per record kind, wherever the app names the kind: the side bar, the tabs, the search palette and screen. */
export const KIND_ICONS = {
  contact: "👥",
  interaction: "💬",
  event: "📅",
  action: "✅",
  project: "📁",
  note: "📝",
} as const;
