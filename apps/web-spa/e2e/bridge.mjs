// Starts the headless bridge on a fresh data folder; shared by the browser tests and the benchmarks.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export function startBridge(bin, prepare = () => {}, env = {}) {
  const dataDir = mkdtempSync(join(tmpdir(), "lumaret-e2e-"));
  prepare(dataDir);
  const child = spawn(bin, ["--data-dir", dataDir, "--port", "0"], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, ...env },
  });
  let log = "";
  const port = new Promise((resolvePort, reject) => {
    const timer = setTimeout(() => reject(new Error("bridge did not report its port in 20 s:\n" + log)), 20000);
    // The bridge prints the bound port alone on the first line of its standard output.
    let out = "";
    child.stdout.on("data", (buf) => {
      out += buf.toString();
      const m = out.match(/^(\d+)\r?\n/);
      if (m) {
        clearTimeout(timer);
        resolvePort(Number(m[1]));
      }
    });
    child.stderr.on("data", (buf) => {
      log += buf.toString();
      if (process.env.LUMARET_E2E_VERBOSE) process.stderr.write(buf);
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`bridge exited early (${code}):\n${log}`));
    });
  });
  return {
    port,
    stop() {
      child.kill("SIGTERM");
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}
