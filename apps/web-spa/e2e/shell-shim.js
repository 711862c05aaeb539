// Test-only stand-in for the desktop shell's page object, over the headless bridge's HTTP API.
// Injected by the browser tests before any page script runs; never part of the built bundle.
(() => {
  if (window.__LUMARET__) return;

  function errorText(body) {
    try {
      const v = JSON.parse(body);
      if (typeof v === "string") return v;
      if (v && typeof v.error === "string") return v.error;
    } catch {
      // plain text
    }
    return body;
  }

  async function invoke(cmd, args) {
    const res = await fetch("/invoke/" + encodeURIComponent(cmd), {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify(args ?? {}),
    });
    const body = await res.text();
    if (!res.ok) throw errorText(body);
    return body === "" ? null : JSON.parse(body);
  }

  const subscribers = new Map();
  let source = null;

  function deliver(name, payload) {
    for (const cb of subscribers.get(name) ?? []) {
      try {
        cb(payload);
      } catch (e) {
        console.error(e);
      }
    }
  }

  function parse(data) {
    try {
      return JSON.parse(data);
    } catch {
      return data;
    }
  }

  function ensureSource(name) {
    if (!source) {
      source = new EventSource("/events");
      // Unnamed messages carry {event, payload}.
      source.onmessage = (e) => {
        const v = parse(e.data);
        if (v && typeof v === "object" && typeof v.event === "string") deliver(v.event, v.payload);
      };
    }
    if (!subscribers.has(name)) {
      subscribers.set(name, new Set());
      source.addEventListener(name, (e) => deliver(name, parse(e.data)));
    }
  }

  function listen(name, cb) {
    ensureSource(name);
    subscribers.get(name).add(cb);
    return () => subscribers.get(name)?.delete(cb);
  }

  window.__LUMARET__ = {
    invoke,
    listen,
    notification: {
      permission: async () => "granted",
      requestPermission: async () => "granted",
      show: async () => undefined,
    },
    confirm: async (message) => window.confirm(message),
  };
})();
