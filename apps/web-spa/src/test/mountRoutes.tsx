import { render } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { createMemoryRouter, RouterProvider, type RouteObject } from "react-router-dom";
import { AdapterProvider } from "../lib/adapter/context";
import type { LumaretAdapter } from "../lib/adapter/types";

/**
 * Renders screens of the app at an address, on the given adapter and a query cache of their own that
 * does not retry (a failed read shows at once). Tests only.
 */
export function mountRoutes(adapter: LumaretAdapter, routes: RouteObject[], url: string) {
  const router = createMemoryRouter(routes, { initialEntries: [url] });
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <AdapterProvider value={adapter}>
        <RouterProvider router={router} />
      </AdapterProvider>
    </QueryClientProvider>,
  );
  return router;
}
