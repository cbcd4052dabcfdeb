// The host program as the yardstick: one run of `harpfold NAME` in a fresh
// folder that holds only the input, standard output redirected to a pipe.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const hostProgram = process.env.HARPFOLD_HOST;
export const webDir = process.env.HARPFOLD_WEB_DIR;
if (!hostProgram || !webDir) {
  throw new Error("set HARPFOLD_HOST (the host's harpfold) and HARPFOLD_WEB_DIR (where harpfold.mjs is)");
}

// Whether a name can be a file of the folder the host runs in.
function isPlainName(name) {
  return name.length > 0 && !name.includes("/") && name !== "." && name !== ".." && !name.includes("\0");
}

// { status, console, output: { name, bytes } | null }, as convert returns it.
export function runHost(name, bytes) {
  const folder = mkdtempSync(join(tmpdir(), "harpfold-web-"));
  try {
    try {
      if (isPlainName(name)) writeFileSync(join(folder, name), bytes);
    } catch (error) {
      if (error.code !== "ENAMETOOLONG") throw error;  // no folder here can hold it
    }
    const args = name === "" ? [] : [name];
    const run = spawnSync(hostProgram, args, { cwd: folder, stdio: ["ignore", "pipe", "pipe"], timeout: 30000 });
    if (run.error) throw run.error;
    const made = readdirSync(folder).filter((entry) => entry !== name);
    let output = null;
    if (run.status === 0) {
      if (made.length !== 1) throw new Error(`the host left ${JSON.stringify(made)} for ${JSON.stringify(name)}`);
      output = { name: made[0], bytes: new Uint8Array(readFileSync(join(folder, made[0]))) };
    }
    return { status: run.status, console: new Uint8Array(run.stdout), output };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// A SysEx dump of `length` bytes: F0, every byte value in turn, F7.
export function dump(length) {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) bytes[i] = i & 0xff;
  bytes[0] = 0xf0;
  bytes[length - 1] = 0xf7;
  return bytes;
}

// Bytes as text that shows every byte, for a readable difference.
export function shown(bytes) {
  return Buffer.from(bytes).toString("latin1");
}
