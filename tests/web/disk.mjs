// Reading a floppy image back with mtools and checking it with dosfstools,
// tools written elsewhere.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

function tool(command, args, options = {}) {
  const run = spawnSync(command, args, { encoding: options.encoding ?? "utf8", timeout: 30000, ...options });
  if (run.error) throw run.error;
  return run;
}

const fsck = ["/usr/sbin/fsck.fat", "/sbin/fsck.fat"].find(existsSync) ?? "fsck.fat";

// What mtools and fsck.fat make of an image: its geometry, the files in its
// root (with `folders`, those in its folders too, as paths such as
// "BANKS/OLD.SYX") in directory order with their bytes, and whether fsck
// found it clean.
export function readImage(bytes, { folders = false } = {}) {
  const folder = mkdtempSync(join(tmpdir(), "harpfold-img-"));
  try {
    const path = join(folder, "harpfold.img");
    writeFileSync(path, bytes);
    // Names in a DOS code page shown as UTF-8, whatever the caller's locale.
    const env = { ...process.env, MTOOLS_SKIP_CHECK: "1", LC_ALL: "C.UTF-8" };
    const info = tool("minfo", ["-i", path, "::"], { env });
    const listing = tool("mdir", ["-i", path, "-b", ...(folders ? ["-/"] : []), "::"], { env });
    if (listing.status !== 0) throw new Error(`mdir: ${listing.stderr}`);
    // A folder (shown as "::/NAME/") has no bytes: only files are read.
    const names = listing.stdout.split("\n").filter((line) => line && !line.endsWith("/")).map((line) => line.replace(/^::\//, ""));
    const files = names.map((name) => {
      const copy = tool("mcopy", ["-n", "-i", path, `::${name}`, "-"], { env, encoding: "buffer" });
      if (copy.status !== 0) throw new Error(`mcopy ${name}: ${copy.stderr}`);
      return { name, bytes: new Uint8Array(copy.stdout) };
    });
    const check = tool(fsck, ["-n", path]);
    return { info: info.stdout, files, clean: check.status === 0, fsck: check.stdout + check.stderr };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// An image made by mtools: `mformat` of the format with `label`, then each
// of `files` ({ path, bytes, date }, a path such as "SONGS/A.EXL" under a
// folder made first) copied in with `mcopy -m`, keeping its date.
export function mtoolsImage(format, label, files) {
  const folder = mkdtempSync(join(tmpdir(), "harpfold-mt-"));
  try {
    const path = join(folder, "made.img");
    const env = { ...process.env, MTOOLS_SKIP_CHECK: "1", LC_ALL: "C.UTF-8" };
    const must = (command, args) => {
      const run = tool(command, args, { env });
      if (run.status !== 0) throw new Error(`${command} ${args.join(" ")}: ${run.stderr}`);
    };
    must("mformat", ["-C", "-f", format, "-v", label, "-i", path, "::"]);
    const folders = new Set();
    files.forEach((file, i) => {
      const parts = file.path.split("/");
      for (let depth = 1; depth < parts.length; depth += 1) {
        const made = parts.slice(0, depth).join("/");
        if (!folders.has(made)) must("mmd", ["-i", path, `::${made}`]);
        folders.add(made);
      }
      const input = join(folder, `in${i}`);
      writeFileSync(input, file.bytes);
      utimesSync(input, file.date, file.date);
      must("mcopy", ["-m", "-i", path, input, `::${file.path}`]);
    });
    return new Uint8Array(readFileSync(path));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// mdir's free bytes on an image.
export function freeBytes(bytes) {
  const folder = mkdtempSync(join(tmpdir(), "harpfold-img-"));
  try {
    const path = join(folder, "harpfold.img");
    writeFileSync(path, bytes);
    const listing = tool("mdir", ["-i", path, "::"], { env: { ...process.env, MTOOLS_SKIP_CHECK: "1" } });
    return Number(/^ +([\d ]+) bytes free$/m.exec(listing.stdout)[1].replace(/ /g, ""));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
