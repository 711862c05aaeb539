import { lazy, Suspense, type ComponentType } from "react";
import { Outlet, useRouteError, type RouteObject } from "react-router-dom";
import { AppShell } from "./components/AppShell";
import { RequireAuth } from "./components/RequireAuth";
import TodayPage from "./routes/TodayPage";
import ContactsList from "./routes/ContactsList";
import ContactDetail from "./routes/ContactDetail";
import ContactEdit from "./routes/ContactEdit";
import ContactNew from "./routes/ContactNew";
import Calendar from "./routes/Calendar";
import EventDetail from "./routes/EventDetail";
import EventEdit from "./routes/EventEdit";
import EventNew from "./routes/EventNew";
import ActionsList from "./routes/ActionsList";
import ActionDetail from "./routes/ActionDetail";
import ActionEdit from "./routes/ActionEdit";
import ActionNew from "./routes/ActionNew";
import ProjectsList from "./routes/ProjectsList";
import ProjectNew from "./routes/ProjectNew";
import ProjectDetail from "./routes/ProjectDetail";
import ProjectEdit from "./routes/ProjectEdit";
import InteractionDetail from "./routes/InteractionDetail";
import Tags from "./routes/Tags";
import TagDetail from "./routes/TagDetail";
import SearchPage from "./routes/SearchPage";
import SettingsPage from "./routes/SettingsPage";
import ArchivePage from "./routes/ArchivePage";
import NotesList from "./routes/NotesList";
import NoteNew from "./routes/NoteNew";
import NoteDetail from "./routes/NoteDetail";
import GraphView from "./routes/GraphView";
import NotFound from "./routes/NotFound";

// The editor and its libraries are fetched when the screen is first shown, not at start-up.
const MdEditorScreen = lazy(() => import("./routes/MdEditor"));
function MdEditor() {
  return (
    <Suspense fallback={<div className="page" role="status">正在加载编辑器…</div>}>
      <MdEditorScreen />
    </Suspense>
  );
}

export interface AppRoute {
  path: string;
  Component: ComponentType;
}

export const routes: AppRoute[] = [
  { path: "/today", Component: TodayPage },
  { path: "/contacts", Component: ContactsList },
  { path: "/contacts/:id", Component: ContactDetail },
  { path: "/contacts/:id/edit", Component: ContactEdit },
  { path: "/contacts/new", Component: ContactNew },
  { path: "/calendar", Component: Calendar },
  { path: "/events/:id", Component: EventDetail },
  { path: "/events/:id/edit", Component: EventEdit },
  { path: "/events/new", Component: EventNew },
  { path: "/actions", Component: ActionsList },
  { path: "/actions/:id", Component: ActionDetail },
  { path: "/actions/:id/edit", Component: ActionEdit },
  { path: "/actions/new", Component: ActionNew },
  { path: "/projects", Component: ProjectsList },
  { path: "/projects/new", Component: ProjectNew },
  { path: "/projects/:id", Component: ProjectDetail },
  { path: "/projects/:id/edit", Component: ProjectEdit },
  { path: "/interactions/:id", Component: InteractionDetail },
  { path: "/tags", Component: Tags },
  { path: "/tags/:tagId", Component: TagDetail },
  { path: "/search", Component: SearchPage },
  { path: "/settings", Component: SettingsPage },
  { path: "/archive", Component: ArchivePage },
  { path: "/notes", Component: NotesList },
  { path: "/notes/new", Component: NoteNew },
  { path: "/notes/:id", Component: NoteDetail },
  { path: "/md-editor", Component: MdEditor },
  { path: "/graph/:entityType/:entityId", Component: GraphView },
  { path: "*", Component: NotFound },
];

function Layout() {
  return (
    <RequireAuth>
      <AppShell>
        <Outlet />
      </AppShell>
    </RequireAuth>
  );
}

/**
 * Render failures are handed on to the root's boundary, which replaces the page together with its
 * layout while the overlays outside the router keep working.
 */
function RethrowRouteError(): never {
  throw useRouteError();
}

/** The router's configuration: every route inside the guard and the layout. */
export function buildRouterObjects(table: AppRoute[] = routes): RouteObject[] {
  return [
    {
      element: <Layout />,
      errorElement: <RethrowRouteError />,
      children: table.map((r) => ({ path: r.path, Component: r.Component })),
    },
  ];
}
