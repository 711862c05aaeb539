import { Link } from "react-router-dom";
import "./planning.css";

/** A detail screen's way back, as `backTarget` gives it. */
export function BackLink({ href, label }: { href: string; label: string }) {
  return (
    <Link to={href} className="pl-back">
      {label}
    </Link>
  );
}
