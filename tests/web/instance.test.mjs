// One instance of the module serves every call. Whatever the calls before
// it did (a run that ended deep in a copy, a floppy image that grew the
// memory, one refused), a run must give what it gives as the first call of
// an instance of its own.
import assert from "node:assert/strict";
import { test } from "node:test";
import { pathToFileURL } from "node:url";
import { join } from "node:path";

import { dump, webDir } from "./host.mjs";

const loader = pathToFileURL(join(webDir, "harpfold.mjs")).href;
let copies = 0;
// A copy of the loader of its own, and so an instance of its own.
const freshLoader = () => import(`${loader}?copy=${copies++}`);

const cases = [
  ["converted", "song.syx", dump(3000)],
  ["converted, the largest", "max.syx", dump(65535)],
  ["too large", "big.syx", dump(65536)],
  ["not SysEx", "cut.syx", dump(3000).slice(0, 1200)],
  ["bad name", "a*b.syx", dump(10)],
  ["a long name", `${"n".repeat(250)}.syx`, dump(10)],
  ["fatal: no such folder", "sub/x.syx", dump(10)],
  ["usage", "", dump(10)],
];

const asPlain = (run) => ({ ...run, console: [...run.console], output: run.output && { ...run.output, bytes: [...run.output.bytes] } });

test("each run after any other gives what it gives in a fresh instance", async () => {
  const expected = [];
  for (const [, name, bytes] of cases) expected.push(asPlain(await (await freshLoader()).convert(name, bytes)));
  const { convert, floppyImage } = await freshLoader();
  const order = [...cases.keys(), ...[...cases.keys()].reverse()];
  for (const i of order) {
    const [what, name, bytes] = cases[i];
    assert.deepEqual(asPlain(await convert(name, bytes)), expected[i], what);
    if (i === 1) await floppyImage([(await convert("song.syx", dump(3000))).output]);
    if (i === 2) await assert.rejects(floppyImage(Array.from({ length: 23 }, () => ({ name: "big.exl", bytes: dump(65553) }))));
  }
});

test("runs that end deep in the program, one after another, never run out of stack", async () => {
  const { convert } = await freshLoader();
  const first = asPlain(await convert("max.syx", dump(65535)));
  for (let i = 0; i < 3000; i++) await convert(i % 2 ? "max.syx" : "cut.syx", dump(i % 2 ? 65535 : 1200));
  assert.deepEqual(asPlain(await convert("max.syx", dump(65535))), first);
});
