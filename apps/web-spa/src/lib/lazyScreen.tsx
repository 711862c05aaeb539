import { Suspense, lazy, type ComponentType } from "react";

/** A screen whose code loads when its route is first shown, so it stays out of the first bundle. */
export function lazyScreen(name: string, load: () => Promise<{ default: ComponentType }>): ComponentType {
  const Screen = lazy(load);
  const Shown = () => (
    <Suspense fallback={<div className="centered">加载中…</div>}>
      <Screen />
    </Suspense>
  );
  // Named after the screen, so the route table reads the same as with the screen itself.
  Object.defineProperty(Shown, "name", { value: name });
  return Shown;
}
