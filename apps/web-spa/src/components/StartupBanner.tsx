import { useStartupInfo } from "../hooks/useStartupInfo";

/**
 * When the data file could not be opened the back end runs on a throw-away in-memory database;
 * say so plainly instead of leaving the user with empty screens and table errors.
 */
export function StartupBanner() {
  const q = useStartupInfo();
  if (!q.data || q.data.server_ready) return null;
  return (
    <div className="startup-banner" role="alert">
      <strong>无法打开数据文件</strong>：本次运行使用临时内存数据库，关闭程序后所做的修改都会丢失。
      {q.data.error ? <div className="startup-banner__detail">{q.data.error}</div> : null}
    </div>
  );
}
