// Reading a floppy image back with mtools and checking it with dosfstools,
// tools written elsewhere.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

function tool(command, args, options = {}) {
  const run = spawnSync(command, args, { encoding: options.encoding ?? "utf8", timeout: 30000, ...options });
  if (run.error) throw run.error;
  return run;
}

const fsck = ["/usr/sbin/fsck.fat", "/sbin/fsck.fat"].find(existsSync) ?? "fsck.fat";

// What mtools and fsck.fat make of an image: its geometry, the files in its
// root in directory order with their bytes, and whether fsck found it clean.
export function readImage(bytes) {
  const folder = mkdtempSync(join(tmpdir(), "harpfold-img-"));
  try {
    const path = join(folder, "harpfold.img");
    writeFileSync(path, bytes);
    const env = { ...process.env, MTOOLS_SKIP_CHECK: "1" };
    const info = tool("minfo", ["-i", path, "::"], { env });
    const listing = tool("mdir", ["-i", path, "-b", "::"], { env });
    if (listing.status !== 0) throw new Error(`mdir: ${listing.stderr}`);
    const names = listing.stdout.split("\n").filter(Boolean).map((line) => line.replace(/^::\//, ""));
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
