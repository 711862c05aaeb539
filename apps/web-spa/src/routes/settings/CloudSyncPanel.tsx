import { useState, type FormEvent } from "react";
import { ask } from "../../lib/dialogs";
import { useCloudStatus, useCloudSync } from "../../hooks/useCloudSync";
import { errorText } from "../../lib/errorText";
import { LOGOUT_CONFIRM, REPUSH_CONFIRM, REPUSH_HINT, canLogin, syncDoneText } from "../../lib/cloudSync";
import "./cloud.css";

/** The cloud account: link state, login, sync now, full re-push and disconnect. */
export function CloudSyncPanel() {
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");

  const { login, logout, syncNow, repush } = useCloudSync();
  const status = useCloudStatus();

  const linked = status.data?.linked === true;

  const onLogin = (e: FormEvent) => {
    e.preventDefault();
    if (login.isPending || !canLogin(email, password)) return;
    login.mutate(
      { email, password },
      // The password is not needed once the link is stored; it does not stay in the page.
      { onSuccess: () => setPassword("") },
    );
  };
  const onRepush = async () => {
    if (await ask(REPUSH_CONFIRM)) repush.mutate();
  };
  const onLogout = async () => {
    if (await ask(LOGOUT_CONFIRM)) logout.mutate();
  };

  return (
    <section className="panel cloud-panel" aria-labelledby="cloud-panel-title">
      <div className="cloud-panel__head">
        <h2 id="cloud-panel-title">☁️ 云同步</h2>
        <span className={"cloud-badge" + (linked ? " is-linked" : "")}>{linked ? "● 已连接" : "○ 未连接"}</span>
      </div>
      {status.isError ? (
        <div className="cloud-banner" role="alert">
          查询云状态失败: {errorText(status.error)}
        </div>
      ) : null}
      {linked && status.data ? (
        <div className="cloud-linked">
          <p>
            账号: <b>{status.data.user_email ?? "(未知)"}</b>
          </p>
          <p className="cloud-revisions">
            <span className="muted">上次拉取:</span> rev {status.data.last_pulled_revision} · <span className="muted">上次推送:</span> rev{" "}
            {status.data.last_pushed_revision}
          </p>
          <div className="cloud-buttons">
            <button type="button" disabled={syncNow.isPending} onClick={() => syncNow.mutate()}>
              {syncNow.isPending ? "同步中…" : "🔄 立即同步"}
            </button>
            <button type="button" title={REPUSH_HINT} disabled={repush.isPending || syncNow.isPending} onClick={() => void onRepush()}>
              {repush.isPending ? "重传中…" : "♻️ 全量重传"}
            </button>
            <button type="button" disabled={logout.isPending} onClick={() => void onLogout()}>
              断开连接
            </button>
          </div>
          {syncNow.isSuccess ? (
            <div className="cloud-done" role="status">
              {syncDoneText(syncNow.data)}
            </div>
          ) : null}
          {syncNow.isError ? (
            <div className="cloud-banner" role="alert">
              同步失败: {errorText(syncNow.error)}
            </div>
          ) : null}
        </div>
      ) : (
        <form className="cloud-login" onSubmit={onLogin}>
          <p>连接云账号，在设备间同步数据。第一次连接会从云端拉取所有数据到本地。</p>
          <label>
            <span>邮箱</span>
            <input
              type="email"
              name="email"
              autoComplete="email"
              placeholder="you@example.com"
              value={email}
              onChange={(e) => setEmail(e.target.value)}
            />
          </label>
          <label>
            <span>密码</span>
            <input
              type="password"
              name="password"
              autoComplete="current-password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </label>
          {login.isError ? (
            <div className="cloud-banner" role="alert">
              登录失败: {errorText(login.error)}
            </div>
          ) : null}
          <button type="submit" disabled={login.isPending || !canLogin(email, password)}>
            {login.isPending ? "连接中…" : "连接云账号"}
          </button>
        </form>
      )}
    </section>
  );
}

export default CloudSyncPanel;
