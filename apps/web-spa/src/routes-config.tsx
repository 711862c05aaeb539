import { Suspense, lazy, type ComponentType } from "react";
import { Outlet, useRouteError, type RouteObject } from "react-router-dom";
import { AppShell } from "./components/AppShell";
import { RequireAuth } from "./components/RequireAuth";
import ContactsList from "./routes/ContactsList";
import ContactDetail from "./routes/ContactDetail";
import ContactEdit from "./routes/ContactEdit";
import ContactNew from "./routes/ContactNew";
import InteractionDetail from "./routes/InteractionDetail";
import Tags from "./routes/Tags";
import TagDetail from "./routes/TagDetail";
import SearchPage from "./routes/SearchPage";
import SettingsPage from "./routes/SettingsPage";
import NotesList from "./routes/NotesList";
import NoteNew from "./routes/NoteNew";
import NoteDetail from "./routes/NoteDetail";
import MdEditor from "./routes/MdEditor";
import GraphView from "./routes/GraphView";
import NotFound from "./routes/NotFound";

// Screens load on demand, so the first window does not wait for code it may never show.
function onDemand(name: string, load: () => Promise<{ default: ComponentType }>): ComponentType {
  const C = lazy(load) as unknown as ComponentType;
  C.displayName = name;
  return C;
}
const Calendar = onDemand("Calendar", () => import("./routes/Calendar"));
const EventDetail = onDemand("EventDetail", () => import("./routes/EventDetail"));
const EventEdit = onDemand("EventEdit", () => import("./routes/EventEdit"));
const EventNew = onDemand("EventNew", () => import("./routes/EventNew"));
const ActionsList = onDemand("ActionsList", () => import("./routes/ActionsList"));
const ActionDetail = onDemand("ActionDetail", () => import("./routes/ActionDetail"));
const ActionEdit = onDemand("ActionEdit", () => import("./routes/ActionEdit"));
const ActionNew = onDemand("ActionNew", () => import("./routes/ActionNew"));
const ProjectsList = onDemand("ProjectsList", () => import("./routes/ProjectsList"));
const ProjectNew = onDemand("ProjectNew", () => import("./routes/ProjectNew"));
const ProjectDetail = onDemand("ProjectDetail", () => import("./routes/ProjectDetail"));
const ProjectEdit = onDemand("ProjectEdit", () => import("./routes/ProjectEdit"));
const ArchivePage = onDemand("ArchivePage", () => import("./routes/ArchivePage"));
const TodayPage = onDemand("TodayPage", () => import("./routes/TodayPage"));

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
        <Suspense fallback={null}>
          <Outlet />
        </Suspense>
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
