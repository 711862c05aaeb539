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

  // As the shell's page object: a failed call rejects with an Error of the back end's text that
  // carries the back end's kind.
  function failure(text, kind) {
    return Object.assign(new Error(text), { kind: typeof kind === "string" && kind !== "" ? kind : "failed" });
  }

  async function invokeOverHttp(cmd, args) {
    const res = await fetch("/invoke/" + encodeURIComponent(cmd), {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify(args ?? {}),
    });
    const body = await res.text();
    if (!res.ok) throw failure(errorText(body), res.headers.get("x-lumaret-error-kind"));
    return body === "" ? null : JSON.parse(body);
  }

  // Calls go over the bridge's WebSocket once it is open: a browser's HTTP round trip costs more than
  // most commands. Answers come back by id, in any order. Until it opens calls wait in `queued`; if it
  // never opens they, and every later call, take the HTTP road.
  let channel = "none"; // "none" | "opening" | "open" | "closed"
  let socket = null;
  let nextId = 1;
  const queued = [];
  const pending = new Map();

  function send(call) {
    const id = nextId++;
    pending.set(id, call);
    socket.send(JSON.stringify({ id, cmd: call.cmd, args: call.args ?? {} }));
  }

  function settle(call, promise) {
    promise.then(call.resolve, call.reject);
  }

  function closed() {
    const wasOpen = channel === "open";
    channel = "closed";
    socket = null;
    for (const call of queued.splice(0)) settle(call, invokeOverHttp(call.cmd, call.args));
    // A call already sent may have run: it is not sent again.
    for (const call of pending.values()) {
      call.reject(failure(`bridge channel closed before ${call.cmd} answered`, "failed"));
    }
    pending.clear();
    if (wasOpen) console.warn("bridge channel closed; calls go over HTTP from now on");
  }

  async function openChannel() {
    channel = "opening";
    let port = 0;
    try {
      const res = await fetch("/bridge/ws-port");
      if (res.ok) port = Number(await res.text()) || 0;
    } catch {
      // an older bridge, or none: HTTP only
    }
    if (!port) return closed();
    const ws = new WebSocket(`ws://${location.hostname}:${port}/`);
    ws.onopen = () => {
      channel = "open";
      socket = ws;
      for (const call of queued.splice(0)) send(call);
    };
    ws.onmessage = (e) => {
      let m;
      try {
        m = JSON.parse(e.data);
      } catch {
        return;
      }
      const call = pending.get(m?.id);
      if (!call) return;
      pending.delete(m.id);
      if (!m.ok) return call.reject(failure(errorText(m.error), m.kind));
      try {
        call.resolve(m.body === "" ? null : JSON.parse(m.body));
      } catch (err) {
        call.reject(failure("malformed answer: " + String(err?.message), "failed"));
      }
    };
    ws.onclose = closed;
  }

  function invoke(cmd, args) {
    if (channel === "closed") return invokeOverHttp(cmd, args);
    return new Promise((resolve, reject) => {
      const call = { cmd, args, resolve, reject };
      if (channel === "open") return send(call);
      queued.push(call);
      if (channel === "none") openChannel();
    });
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
    // The shell's notice does not hold the page. Here the page's alert shows it (so a case hears it
    // as a dialog) once the caller's turn is over, and, as the shell's test hooks do, "test:dialog"
    // tells the page's listeners that it opened.
    message: (text) => {
      deliver("test:dialog", { kind: "notice", title: "Lumaret", text: String(text), buttons: ["确定"] });
      setTimeout(() => window.alert(String(text)), 0);
    },
  };
})();
