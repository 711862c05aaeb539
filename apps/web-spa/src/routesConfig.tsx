import { Suspense, lazy, type ComponentType } from "react";
import { Outlet, useRouteError, type RouteObject } from "react-router-dom";
import { AppShell } from "./components/AppShell";
import { RequireAuth } from "./components/RequireAuth";

/**
 * Screens are loaded when first opened, so the first bundle holds only the frame. The wrapper keeps
 * the screen's name, which the route table's tests and the developer tools show.
 */
function screen(name: string, load: () => Promise<{ default: ComponentType }>): ComponentType {
  const Lazy = lazy(load);
  const Screen = () => (
    <Suspense fallback={<div className="page muted">加载中…</div>}>
      <Lazy />
    </Suspense>
  );
  Object.defineProperty(Screen, "name", { value: name });
  return Screen;
}

const TodayPage = screen("TodayPage", () => import("./routes/TodayPage"));
const ContactsList = screen("ContactsList", () => import("./routes/ContactsList"));
const ContactDetail = screen("ContactDetail", () => import("./routes/ContactDetail"));
const ContactEdit = screen("ContactEdit", () => import("./routes/ContactEdit"));
const ContactNew = screen("ContactNew", () => import("./routes/ContactNew"));
const Calendar = screen("Calendar", () => import("./routes/Calendar"));
const EventDetail = screen("EventDetail", () => import("./routes/EventDetail"));
const EventEdit = screen("EventEdit", () => import("./routes/EventEdit"));
const EventNew = screen("EventNew", () => import("./routes/EventNew"));
const ActionsList = screen("ActionsList", () => import("./routes/ActionsList"));
const ActionDetail = screen("ActionDetail", () => import("./routes/ActionDetail"));
const ActionEdit = screen("ActionEdit", () => import("./routes/ActionEdit"));
const ActionNew = screen("ActionNew", () => import("./routes/ActionNew"));
const ProjectsList = screen("ProjectsList", () => import("./routes/ProjectsList"));
const ProjectNew = screen("ProjectNew", () => import("./routes/ProjectNew"));
const ProjectDetail = screen("ProjectDetail", () => import("./routes/ProjectDetail"));
const ProjectEdit = screen("ProjectEdit", () => import("./routes/ProjectEdit"));
const InteractionDetail = screen("InteractionDetail", () => import("./routes/InteractionDetail"));
const Tags = screen("Tags", () => import("./routes/Tags"));
const TagDetail = screen("TagDetail", () => import("./routes/TagDetail"));
const SearchPage = screen("SearchPage", () => import("./routes/SearchPage"));
const SettingsPage = screen("SettingsPage", () => import("./routes/SettingsPage"));
const ArchivePage = screen("ArchivePage", () => import("./routes/ArchivePage"));
const NotesList = screen("NotesList", () => import("./routes/NotesList"));
const NoteNew = screen("NoteNew", () => import("./routes/NoteNew"));
const NoteDetail = screen("NoteDetail", () => import("./routes/NoteDetail"));
const MdEditor = screen("MdEditor", () => import("./routes/MdEditor"));
const GraphView = screen("GraphView", () => import("./routes/GraphView"));
const NotFound = screen("NotFound", () => import("./routes/NotFound"));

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
