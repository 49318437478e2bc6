// The reference rendering service (tools/render_service.py) on a free port of 127.0.0.1, for one test file.
"use strict";
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const readline = require("node:readline");

const ROOT = path.resolve(__dirname, "..", "..", "..");

// Resolves with { url, stop() } once the service listens. It accepts `key` only. busy: the service's --busy rules
// (tools/render_service.py), for example ["429:2", "503:every-3:none"].
function startService(key, { jobSeconds = 1, busy = [] } = {}) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "quor-service-"));
  const keyFile = path.join(folder, "key");
  fs.writeFileSync(keyFile, key + "\n", { mode: 0o600 });
  const options = ["--port", "0", "--key-file", keyFile, "--job-seconds", String(jobSeconds),
                   ...busy.flatMap((rule) => ["--busy", rule])];
  const child = spawn(path.join(ROOT, "tools", "image-python"), [path.join(ROOT, "tools", "render_service.py"), ...options],
                      { stdio: ["pipe", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    child.on("exit", (code) => reject(new Error("the reference service ended: " + code)));
    readline.createInterface({ input: child.stdout }).once("line", (line) => {
      fs.rmSync(folder, { recursive: true, force: true });
      resolve({
        url: JSON.parse(line).listening,
        stop: () => new Promise((done) => { child.once("exit", done); child.stdin.end(); }),
      });
    });
  });
}

module.exports = { startService, ROOT };
