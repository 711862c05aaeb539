import { createRoot } from "react-dom/client";
import { App, createAppRouter } from "./App";

export function mountApp(root: HTMLElement): void {
  const router = createAppRouter();
  createRoot(root).render(<App router={router} />);
}
