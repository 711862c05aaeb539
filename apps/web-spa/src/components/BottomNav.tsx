import { useState } from "react";
import { NavLink } from "react-router-dom";
import { useGlobalSearch } from "../appContext";
import { BOTTOM_TABS } from "../lib/navItems";
import { MoreSheet } from "./MoreSheet";

export function BottomNav() {
  const search = useGlobalSearch();
  const [moreOpen, setMoreOpen] = useState(false);
  return (
    <>
      <button type="button" className="fab-search" aria-label="搜索" onClick={() => search.open()}>
        🔍
      </button>
      <nav className="bottom-nav" aria-label="主导航">
        {BOTTOM_TABS.map((tab) => (
          <NavLink
            key={tab.to}
            to={tab.to}
            end={tab.exact}
            className={({ isActive }) => "bottom-nav__tab" + (isActive ? " is-active" : "")}
          >
            <span className="bottom-nav__icon">{tab.icon}</span>
            <span className="bottom-nav__label">{tab.label}</span>
          </NavLink>
        ))}
        <button type="button" className="bottom-nav__tab" aria-label="打开更多" onClick={() => setMoreOpen(true)}>
          <span className="bottom-nav__icon">⋯</span>
          <span className="bottom-nav__label">更多</span>
        </button>
      </nav>
      <MoreSheet open={moreOpen} onClose={() => setMoreOpen(false)} />
    </>
  );
}
