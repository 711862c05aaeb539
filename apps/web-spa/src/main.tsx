import { createAdapter } from "./lib/adapter";

// The route table has no "/" route: start on the today screen without adding a history entry.
if (window.location.pathname === "/") {
  window.history.replaceState(window.history.state, "", "/today" + window.location.search + window.location.hash);
}

// Building the adapter asks the back end for the local user. This small entry does it before the
// libraries and screens are loaded and run, so the answer travels meanwhile; the first screen picks
// it up instead of asking again.
createAdapter();

import("./mountApp")
  .then(({ mountApp }) => mountApp(document.getElementById("root")!))
  .catch((e: unknown) => console.error("[lumaret] the application could not be loaded", e));
