// The host program as the yardstick: one run of `harpfold NAME` (or of
// `exl2syx NAME`) in a fresh
// folder that holds only the input, standard output redirected to a pipe.
// And what every suite expects, from the data file the build writes
// (expected.json): the dumps, and the cases every platform shares.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";

export const hostProgram = process.env.HARPFOLD_HOST;
// exl2syx, built beside harpfold.
export const hostExl2syx = process.env.HARPFOLD_HOST && join(dirname(process.env.HARPFOLD_HOST), "exl2syx");
export const webDir = process.env.HARPFOLD_WEB_DIR;
const expectedPath = process.env.HARPFOLD_EXPECTED;
if (!hostProgram || !webDir || !expectedPath) {
  throw new Error(
    "set HARPFOLD_HOST (the host's harpfold), HARPFOLD_WEB_DIR (where harpfold.mjs is) " +
      "and HARPFOLD_EXPECTED (the build's tests/expected.json)",
  );
}
export const expected = JSON.parse(readFileSync(expectedPath, "utf8"));

// The data file's texts hold one character a byte.
export function bytesOf(text) {
  return new Uint8Array(Buffer.from(text, "latin1"));
}

// Whether a name can be a file of the folder the host runs in.
function isPlainName(name) {
  return name.length > 0 && !name.includes("/") && name !== "." && name !== ".." && !name.includes("\0");
}

// { status, console, output: { name, bytes } | null }, as convert returns it;
// `program` is harpfold unless told (hostExl2syx for exlToSyx).
export function runHost(name, bytes, program = hostProgram) {
  const folder = mkdtempSync(join(tmpdir(), "harpfold-web-"));
  try {
    try {
      if (isPlainName(name)) writeFileSync(join(folder, name), bytes);
    } catch (error) {
      if (error.code !== "ENAMETOOLONG") throw error;  // no folder here can hold it
    }
    const args = name === "" ? [] : [name];
    const run = spawnSync(program, args, { cwd: folder, stdio: ["ignore", "pipe", "pipe"], timeout: 30000 });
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

// A SysEx dump of `length` bytes, at least 2: F0, every byte value in turn,
// F7; byte i is i times the data file's step, modulo 256, as every suite
// makes it.
export function dump(length) {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) bytes[i] = (i * expected.dump_step) & 0xff;
  bytes[0] = 0xf0;
  bytes[length - 1] = 0xf7;
  return bytes;
}
// The EXL file of `data`: the fixed bytes, the length low byte first, the dump.
export function exl(data) {
  const file = new Uint8Array(expected.exl_fixed.length + 2 + data.length);
  file.set(expected.exl_fixed);
  file[expected.exl_fixed.length] = data.length & 0xff;
  file[expected.exl_fixed.length + 1] = data.length >> 8;
  file.set(data, expected.exl_fixed.length + 2);
  return file;
}

const example = bytesOf(expected.dump_example);
if (!Buffer.from(dump(example.length)).equals(Buffer.from(example))) {
  throw new Error(`${expectedPath}: the dump maker of expected.h makes other bytes than host.mjs's`);
}

// Bytes as text that shows every byte, for a readable difference.
export function shown(bytes) {
  return Buffer.from(bytes).toString("latin1");
}
