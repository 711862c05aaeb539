import { useEffect, useState, type ReactNode } from "react";
import { useLocation } from "react-router-dom";

/** The desktop has one local user and no sign-in: every route is let through. */
export function RequireAuth({ children }: { children: ReactNode }) {
  const location = useLocation();
  const [checked, setChecked] = useState(false);
  useEffect(() => {
    setChecked(true);
  }, [location.pathname, location.search]);
  if (!checked) return <div className="centered">加载中…</div>;
  return <>{children}</>;
}
