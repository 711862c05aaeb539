import { useEffect } from "react";
import { BackendEvents, listenBackend, takePendingMdPath } from "../lib/adapter";
import { mdEditorUrl } from "../lib/mdEditorUrl";
import { navigateOutsideRouter } from "../lib/navigate";

/**
 * A document the app was started with, or handed later by another launch, opens in the Markdown
 * editor. The one given at start waits in the shell until the page asks for it.
 */
export function useDocumentHandOver() {
  useEffect(() => {
    let alive = true;
    takePendingMdPath()
      .then((path) => {
        if (alive && path) navigateOutsideRouter(mdEditorUrl(path));
      })
      .catch(() => undefined);
    const unlisten = listenBackend<unknown>(BackendEvents.openMdFromArgv, (payload) => {
      if (alive && typeof payload === "string" && payload !== "") navigateOutsideRouter(mdEditorUrl(payload));
    });
    return () => {
      alive = false;
      unlisten();
    };
  }, []);
}
