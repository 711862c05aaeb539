export function PickerEmptyState({ kind }: { kind: "project" | "contact" }) {
  return <p className="picker-empty muted small">{kind === "project" ? "还没有项目，先建一个吧" : "还没有联系人，先加一个吧"}</p>;
}
