// A download as a file: what a browser saves into a folder of its own.
import { readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { join } from "node:path";

// Browsers write a download under a name of their own, then rename it.
const unfinished = /\.(part|download|wkdownload)$/;

// Runs `action`, waits for the one file it saves into `folder` to be whole
// (its final name, not empty, the same size twice), and returns it as
// { name, bytes }.
// The file is removed, so that the next one of the same name keeps its name.
export async function savedInto(folder, action) {
  await action();
  let last = -1;
  for (let tries = 0; tries < 600; tries++) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    const names = readdirSync(folder, { withFileTypes: true })
      .filter((entry) => entry.isFile() && !entry.name.startsWith("."))
      .map((entry) => entry.name);
    if (names.length !== 1 || unfinished.test(names[0])) continue;
    const path = join(folder, names[0]);
    const size = statSync(path).size;
    // A browser may make the file empty first and fill it under another
    // name; nothing saved here is empty.
    if (size === 0 || size !== last) {
      last = size;
      continue;
    }
    const bytes = readFileSync(path);
    rmSync(path);
    return { name: names[0], bytes };
  }
  throw new Error(`no download was saved into ${folder}`);
}
