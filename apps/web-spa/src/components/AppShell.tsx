import { useEffect, useState, type ReactNode } from "react";
import { NavLink, useLocation } from "react-router-dom";
import { useGlobalSearch, useQuickCapture } from "../appContext";
import { useLocalUser } from "../hooks/useLocalUser";
import { RELEASE_TIP_KEY, SIDEBAR_COLLAPSED_KEY, SIDEBAR_ITEMS } from "../lib/navItems";
import { useEscapeKey } from "../hooks/useEscapeKey";
import { useStoredFlag } from "../hooks/useStoredFlag";
import { BottomNav } from "./BottomNav";
import { ToastRegion } from "./ToastRegion";

function UserLine() {
  const q = useLocalUser();
  const text = q.isLoading ? "加载中…" : q.data?.name || q.data?.email || "未登录";
  return (
    <div className="nav-user" title={text}>
      <span className="nav-user__avatar" aria-hidden="true">
        👤
      </span>
      <span className="nav-user__name hide-collapsed">{text}</span>
    </div>
  );
}

function NavBlock(props: { collapsed: boolean; onToggleCollapsed: () => void; closeDrawer: () => void }) {
  const search = useGlobalSearch();
  const quick = useQuickCapture();
  const { collapsed, closeDrawer } = props;
  return (
    <div className="nav-block">
      <button
        type="button"
        className="nav-search"
        aria-label="搜索"
        onClick={() => {
          search.open();
          closeDrawer();
        }}
      >
        <span aria-hidden="true">🔍</span>
        <span className="hide-collapsed">搜索…</span>
        <kbd className="key-hint hide-collapsed">/</kbd>
      </button>
      <div className="nav-brand">
        <img src="/logo.svg" alt="Lumaret" width={28} height={28} />
        <span className="nav-brand__name hide-collapsed">Lumaret</span>
        <button type="button" className="icon-button drawer-only" aria-label="关闭菜单" onClick={closeDrawer}>
          ✕
        </button>
      </div>
      <button
        type="button"
        className="nav-collapse"
        aria-label={collapsed ? "展开菜单" : "收起菜单"}
        title={collapsed ? "展开菜单" : "收起菜单"}
        onClick={props.onToggleCollapsed}
      >
        {collapsed ? "»" : "«"}
      </button>
      <ul className="nav-menu">
        <li>
          <button
            type="button"
            className="nav-item"
            title="快速记录"
            onClick={() => {
              quick.open("");
              closeDrawer();
            }}
          >
            <span className="nav-item__icon">⚡</span>
            <span className="nav-item__label hide-collapsed">快速记录</span>
            <kbd className="key-hint hide-collapsed">\</kbd>
          </button>
        </li>
        {SIDEBAR_ITEMS.map((item) => (
          <li key={item.to}>
            <NavLink
              to={item.to}
              end={item.exact}
              title={item.label}
              className={({ isActive }) => "nav-item" + (isActive ? " is-active" : "")}
              onClick={closeDrawer}
            >
              <span className="nav-item__icon">{item.icon}</span>
              <span className="nav-item__label hide-collapsed">{item.label}</span>
            </NavLink>
          </li>
        ))}
      </ul>
      <UserLine />
    </div>
  );
}

function ReleaseTip() {
  const [dismissed, setDismissed] = useStoredFlag(RELEASE_TIP_KEY);
  if (dismissed) return null;
  return (
    <div className="release-tip">
      <span>
        📦 <b>v1.0.8 新增</b>：名片 OCR 扫描、语音输入、联系人头像、快速记录等。
      </span>
      <button type="button" className="btn btn--small" aria-label="关闭提示" onClick={() => setDismissed(true)}>
        知道了
      </button>
    </div>
  );
}

export function AppShell({ children }: { children: ReactNode }) {
  const [collapsed, setCollapsed] = useStoredFlag(SIDEBAR_COLLAPSED_KEY);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const location = useLocation();
  const closeDrawer = () => setDrawerOpen(false);

  useEscapeKey(closeDrawer, drawerOpen);

  useEffect(() => {
    setDrawerOpen(false);
  }, [location.pathname]);

  return (
    <div className={"app-shell" + (collapsed ? " is-collapsed" : "")}>
      <aside className="sidebar" aria-label="侧边栏">
        <NavBlock collapsed={collapsed} onToggleCollapsed={() => setCollapsed(!collapsed)} closeDrawer={closeDrawer} />
      </aside>
      <button type="button" className="menu-button" aria-label="打开菜单" onClick={() => setDrawerOpen(true)}>
        ☰
      </button>
      {drawerOpen ? (
        <div className="drawer-backdrop" onClick={closeDrawer}>
          <aside className="drawer" aria-label="菜单" onClick={(e) => e.stopPropagation()}>
            <NavBlock collapsed={collapsed} onToggleCollapsed={() => setCollapsed(!collapsed)} closeDrawer={closeDrawer} />
          </aside>
        </div>
      ) : null}
      <main className="main">
        <ToastRegion />
        <ReleaseTip />
        <div className="routed">{children}</div>
      </main>
      <BottomNav />
    </div>
  );
}
