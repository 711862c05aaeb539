import { PageHeader } from "./PageHeader";

/** The panel shown by screens that are routed but not built yet. */
export function Unfinished({ title }: { title: string }) {
  return (
    <div className="page">
      <PageHeader title={title} />
      <div className="panel unfinished" role="status">
        此页面尚未完成
      </div>
    </div>
  );
}
