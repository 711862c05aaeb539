import { Suspense, lazy } from "react";
import { PageHeader } from "../components/PageHeader";
import { useUserId } from "../hooks/useLocalUser";

// The panel and its styles load with the first visit to this screen, not with the page.
const CloudSyncPanel = lazy(() => import("./settings/CloudSyncPanel"));

export default function SettingsPage() {
  const userId = useUserId();
  return (
    <div className="page">
      <PageHeader title="设置" />
      {userId == null ? (
        <div className="panel muted" role="status">
          正在加载用户…
        </div>
      ) : (
        <Suspense fallback={<div className="panel muted">加载中…</div>}>
          <CloudSyncPanel />
        </Suspense>
      )}
    </div>
  );
}
