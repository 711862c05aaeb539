export type UsageEventName = "graph_tab_open" | "graph_node_click" | "graph_overflow";

export interface UsageEvent {
  ts: string;
  name: string;
  payload: Record<string, unknown>;
}

export const TELEMETRY_KEY = "lumaret:telemetry:v1";
export const TELEMETRY_CAP = 50;

function load(): UsageEvent[] {
  try {
    const raw = localStorage.getItem(TELEMETRY_KEY);
    if (!raw) return [];
    const v = JSON.parse(raw);
    return Array.isArray(v) ? v : [];
  } catch {
    return [];
  }
}

/** Queues a usage event locally; never throws. */
export function emit(name: UsageEventName | string, payload: Record<string, unknown> = {}): void {
  try {
    console.debug(`[telemetry] ${name}`, payload);
    const queue = load();
    queue.push({ ts: new Date().toISOString(), name, payload });
    while (queue.length > TELEMETRY_CAP) queue.shift();
    localStorage.setItem(TELEMETRY_KEY, JSON.stringify(queue));
  } catch {
    // storage full or unavailable: the event is dropped
  }
}

export function readEvents(): UsageEvent[] {
  return load();
}

export function clearEvents(): void {
  try {
    localStorage.removeItem(TELEMETRY_KEY);
  } catch {
    // nothing to clear
  }
}
