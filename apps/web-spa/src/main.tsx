import { createRoot } from "react-dom/client";
import { App, createAppRouter } from "./App";
import "./styles.css";

// The route table has no "/" route: start on the today screen without adding a history entry.
if (window.location.pathname === "/") {
  window.history.replaceState(window.history.state, "", "/today" + window.location.search + window.location.hash);
}

const router = createAppRouter();
createRoot(document.getElementById("root")!).render(
<App router={router} />,
);
