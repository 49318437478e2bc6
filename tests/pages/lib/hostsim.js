// A client for the host simulator (hostsim.exe) with its page link, over its line protocol. The simulator runs
// under Wine: QR_WINE (the build tree's wine-run), QR_HOSTSIM and QR_ADDON come from the environment CTest sets.
"use strict";
const { spawn } = require("node:child_process");
const readline = require("node:readline");

const DEFAULT_TIMEOUT_MS = 60000;

function windowsPath(path) {
  return path.startsWith("/") ? "Z:" + path.replace(/\//g, "\\") : path;
}

class HostSim {
  // pageLinkPort: the page link's port (0: any free one), which names the origin of every page it serves.
  constructor({ addon = process.env.QR_ADDON, args = [], pageLinkPort = 0 } = {}) {
    this.lines = [];      // every line, in order
    this.pending = [];    // events since the last reply, and events outside commands
    this.waiters = [];
    this.ended = false;
    this.stderr = "";
    this.process = spawn(process.env.QR_WINE || "wine", [process.env.QR_HOSTSIM, "--page-link", String(pageLinkPort), ...args,
                                                         windowsPath(addon)],
                         { stdio: ["pipe", "pipe", "pipe"] });
    this.process.stderr.on("data", (data) => { this.stderr = (this.stderr + data).slice(-20000); });
    this.process.on("exit", () => { this.ended = true; this.wake(); });
    readline.createInterface({ input: this.process.stdout }).on("line", (text) => {
      let line;
      try { line = JSON.parse(text); } catch (notJson) { line = { unparsed: text }; }
      this.lines.push(line);
      this.pending.push(line);
      this.wake();
    });
  }

  wake() {
    const waiters = this.waiters;
    this.waiters = [];
    for (const waiter of waiters) waiter();
  }

  // Resolves with the first pending line that `match` accepts (taking it and what came before it, if `take`).
  async next(match, what, timeoutMs = DEFAULT_TIMEOUT_MS) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const at = this.pending.findIndex(match);
      if (at >= 0) return at;
      if (this.ended) throw new Error(`hostsim ended while ${what}\n${this.stderr}`);
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(`hostsim: no answer in time while ${what}\n${this.stderr}`);
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiters.push(() => { clearTimeout(timer); resolve(); });
      });
    }
  }

  // Sends {"cmd": cmd, ...fields}; resolves with { events, reply }: the events up to the reply, and the reply.
  async command(cmd, fields = {}, { check = true, timeoutMs } = {}) {
    this.process.stdin.write(JSON.stringify({ cmd, ...fields }) + "\n");
    const at = await this.next((line) => "reply" in line, "waiting for " + cmd, timeoutMs);
    const events = this.pending.slice(0, at);
    const reply = this.pending[at];
    this.pending = this.pending.slice(at + 1);
    if (check && reply.error !== undefined) throw new Error(`hostsim ${cmd}: ${reply.error}`);
    return { events, reply };
  }

  // Waits for an event outside a command; it stays among the next command's events.
  async waitFor(ev, fields = {}, timeoutMs) {
    const matches = (line) => line.ev === ev && Object.entries(fields).every(([key, value]) => line[key] === value);
    const at = await this.next(matches, "waiting for event " + ev, timeoutMs);
    return this.pending[at];
  }

  // The events so far of one kind (all lines, not only pending ones).
  seen(ev, fields = {}) {
    return this.lines.filter((line) => line.ev === ev &&
                             Object.entries(fields).every(([key, value]) => line[key] === value));
  }

  async quit() {
    if (this.ended) return;
    try {
      await this.command("quit", {}, { timeoutMs: 10000 });
    } catch (failure) {
      this.process.kill("SIGKILL");
    }
    await new Promise((resolve) => (this.ended ? resolve() : this.process.once("exit", resolve)));
  }
}

module.exports = { HostSim, windowsPath };
