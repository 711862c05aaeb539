import { createRoot } from "react-dom/client";
import { App, createAppRouter } from "./App";
// The styles come with the application rather than the entry: a style sheet in the page's head
// would hold the entry's script (and so its first call) back until the sheet has loaded.
import "./styles.css";

export function mountApp(root: HTMLElement): void {
  const router = createAppRouter();
  createRoot(root).render(<App router={router} />);
}
