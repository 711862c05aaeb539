import type { ReactNode } from "react";
import { PageHeader } from "../PageHeader";
import { errorText } from "../../lib/errorText";
import "./planning.css";

// What a planning screen shows around its content: loading, a failure, nothing to list.

export function Loading({ text = "加载中" }: { text?: string }) {
  return <div className="pl-muted pl-pad">{text}</div>;
}

export function LoadingUser() {
  return (
    <div className="page">
      <Loading text="正在加载用户…" />
    </div>
  );
}

export function Banner({ lead, error }: { lead: string; error: unknown }) {
  return (
    <div className="pl-banner" role="alert">
      {lead}
      {error == null ? null : errorText(error)}
    </div>
  );
}

/** A record screen before its record is there: still loading, or the load failed. */
export function PendingPage({ title, failure }: { title: string; failure?: { lead: string; error: unknown } }) {
  return (
    <div className="page">
      <PageHeader title={title} />
      {failure ? <Banner lead={failure.lead} error={failure.error} /> : <Loading />}
    </div>
  );
}

export function SaveError({ error }: { error: unknown }) {
  return (
    <div className="pl-banner" role="alert">
      <strong>保存失败</strong>
      <div>{errorText(error)}</div>
    </div>
  );
}

export function Empty({ title, hint, children }: { title: string; hint?: string; children?: ReactNode }) {
  return (
    <div className="pl-empty">
      <div className="pl-empty__title">{title}</div>
      {hint ? <div className="pl-muted">{hint}</div> : null}
      {children}
    </div>
  );
}
