// Texts and rules of the cloud panel and the conflict alert, kept free of React for the unit tests.

/** The cloud service's address; the back end reads it as its own default (or its test override). */
export const CLOUD_SERVER_URL = "https://cloud.lumaret.app";

export const CLOUD_STATUS_POLL_MS = 10_000;

import type { CloudStatus, CloudSyncResult, SyncConflict } from "./adapter/types";

export type { CloudStatus, CloudSyncResult, SyncConflict };

export const REPUSH_CONFIRM = "将重置本地推送游标，本次同步会重新上传全部本地数据（幂等覆盖，不会重复创建）。确定继续？";
export const LOGOUT_CONFIRM = "确定要断开云连接？本地数据保留，不会删除。";
export const REPUSH_HINT = "修复因服务端曾拒收某类数据（如笔记）而被跳过、不再重传的记录";

export function syncDoneText(r: Pick<CloudSyncResult, "pushed" | "pulled" | "conflicts">): string {
  return `✓ 同步完成 — 推送 ${r.pushed} · 拉取 ${r.pulled} · 冲突 ${r.conflicts}`;
}

/** The login button waits for an address that is not only blanks and for any password at all. */
export function canLogin(email: string, password: string): boolean {
  return email.trim() !== "" && password !== "";
}

/** The conflicts an event carries, or null when it carries none (a missing or empty list). */
export function conflictList(payload: unknown): SyncConflict[] | null {
  return Array.isArray(payload) && payload.length > 0 ? (payload as SyncConflict[]) : null;
}

export function conflictWarning(c: SyncConflict): string {
  return `[lumaret:sync-conflicts] kind=${c.kind} row_id=${c.row_id} reason=${c.reason}`;
}

export function conflictAlertText(list: SyncConflict[]): string {
  return "同步冲突：" + list.map((c) => `${c.kind}:${c.row_id} — ${c.reason}`).join("\n");
}
