// The reference rendering service (tools/render_service.py) on a free port of 127.0.0.1, for one test file.
"use strict";
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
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

// A stand-in for a network between the page and the service at `target`, on a free port of 127.0.0.1: it passes
// each request on and the answer back, but drops the connection of a request for which `drops(path)` is true, as
// a network that fails does. Resolves with { url, stop() } once it listens.
function startFlakyNetwork(target, drops) {
  const server = http.createServer((request, response) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => {
      if (drops(request.url)) {
        request.socket.destroy();
        return;
      }
      const onward = http.request(target + request.url, { method: request.method, headers: request.headers, agent: false },
                                  (answer) => {
        response.writeHead(answer.statusCode, answer.headers);
        answer.pipe(response);
      });
      onward.on("error", () => request.socket.destroy());
      onward.end(Buffer.concat(chunks));
    });
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => resolve({
      url: `http://127.0.0.1:${server.address().port}`,
      stop: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
    }));
  });
}

module.exports = { startService, startFlakyNetwork, ROOT };
