// Starts the command host under Wine and speaks its line protocol.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import path from 'node:path';

export function wineCommand() {
  return process.env.CORVINDLE_WINE_RUN ?? path.resolve('cmake/wine-run');
}

export class CommandHost {
  static async start(exe, { env = {} } = {}) {
    const child = spawn(wineCommand(), [exe], { stdio: ['pipe', 'pipe', 'pipe'], env: { ...process.env, ...env } });
    const host = new CommandHost(child);
    const ready = await host.next((m) => m.ready === true, 60_000);
    host.key = ready.key;
    return host;
  }

  constructor(child) {
    this.child = child;
    this.lines = [];
    this.waiters = [];
    this.stderr = '';
    this.exit = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    child.stderr.on('data', (d) => { this.stderr += d; });
    createInterface({ input: child.stdout }).on('line', (line) => {
      let message;
      try { message = JSON.parse(line); } catch { return; }
      this.lines.push(message);
      for (const w of [...this.waiters]) {
        if (w.match(message)) {
          this.waiters.splice(this.waiters.indexOf(w), 1);
          w.resolve(message);
        }
      }
      for (const listener of this.listeners ?? []) listener(message);
    });
  }

  onMessage(listener) { (this.listeners ??= []).push(listener); }

  send(message) { this.child.stdin.write(JSON.stringify(message) + '\n'); }

  // The first line (already seen or still to come) that `match` accepts.
  next(match, timeout = 30_000) {
    const seen = this.lines.find(match);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const w = { match, resolve };
      this.waiters.push(w);
      setTimeout(() => {
        const i = this.waiters.indexOf(w);
        if (i >= 0) { this.waiters.splice(i, 1); reject(new Error('no such line from the command host')); }
      }, timeout).unref();
    });
  }

  async asset(pathname) {
    this.send({ asset: pathname });
    return this.next((m) => m.asset === pathname && 'status' in m);
  }

  async scripts() {
    this.send({ scripts: true });
    return (await this.next((m) => Array.isArray(m.scripts))).scripts;
  }

  stop() {
    this.child.stdin.end();
    return this.exit;
  }
}
