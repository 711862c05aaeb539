const LABELS: Record<string, string> = { event: "📅 来自日程", action: "✅ 来自待办" };

export function InteractionSourceTag({ source }: { source: string | null | undefined }) {
  const label = source && Object.hasOwn(LABELS, source) ? LABELS[source] : undefined;
  if (!label) return null;
  return <span className="badge badge--muted">{label}</span>;
}
