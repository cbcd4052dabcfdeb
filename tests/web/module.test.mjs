// The module against the host program: every outcome, run side by side on
// the same name and bytes, must give the same status, the same console
// bytes and the same EXL file.
import assert from "node:assert/strict";
import { test } from "node:test";
import { pathToFileURL } from "node:url";
import { join } from "node:path";

import { dump, runHost, shown, webDir } from "./host.mjs";

const { convert } = await import(pathToFileURL(join(webDir, "harpfold.mjs")));

const sysex = dump(3000);
const cases = [
  // [what, name, bytes]
  ["converted", "song.syx", sysex],
  ["converted, the smallest dump, no dot", "F0F7.syx", dump(2)],
  ["converted, letter case of the name kept in the output", "Song.SYX", sysex],
  ["converted, a name without a dot", "song", dump(1000)],
  ["usage for an empty name", "", sysex],
  ["usage for a name of blanks", "   ", sysex],
  ["not found: an empty file", "empty.syx", new Uint8Array()],
  ["not found: leading blanks are no part of the name", " lead.syx", sysex],
  ["not found: nor are trailing blanks", "trail.syx ", sysex],
  ["not found: a name above the folder", "../other.syx", sysex],
  ["not SysEx: cut short", "cut.syx", sysex.slice(0, 100)],
  ["not SysEx: one byte", "one.syx", new Uint8Array([0xf7])],
  ["not SysEx: an EXL file", "old.syx", new Uint8Array([0x4b, 0x4f, 0x52, 0x47, 0x35, 0xf7])],
  ["too large at 65536", "big.syx", dump(65536)],
  ["exactly 65535", "max.syx", dump(65535)],
  ["same file", "dump.exl", sysex],
  ["same file, another letter case", "Dump.EXL", sysex],
  ["bad name: a wildcard", "a*b.syx", sysex],
  ["bad name: a question mark", "what?.syx", sysex],
  ["bad name: a control character", "tab\tname.syx", sysex],
  ["bad name: a vertical bar", "a|b.syx", sysex],
  ["bad name: a component longer than 255", `${"n".repeat(300)}.syx`, sysex],
  ["fatal: a folder that does not exist", "sub/x.syx", sysex],
  ["fatal: a drive letter", "c:x.syx", sysex],
  ["fatal: the folder itself", ".", sysex],
  ["blanks in the name", "my song.syx", sysex],
  ["non-ASCII in the name", "Ärger – Bänd 1.syx", sysex],
  ["a name that does not fit the line after Now Making", `${"long".repeat(18)}.syx`, sysex],
  ["a name longer than the line", `${"x".repeat(100)}.syx`, dump(2000)],
];

for (const [what, name, bytes] of cases) {
  test(`${what}: ${JSON.stringify(name.length > 40 ? name.slice(0, 40) + "…" : name)}`, async () => {
    const host = runHost(name, bytes);
    const web = await convert(name, bytes);
    assert.equal(web.status, host.status, "status");
    assert.equal(shown(web.console), shown(host.console), "console bytes");
    if (host.output === null) {
      assert.equal(web.output, null, "no output");
    } else {
      assert.notEqual(web.output, null, "an output");
      assert.equal(web.output.name, host.output.name, "output name");
      assert.ok(Buffer.from(web.output.bytes).equals(Buffer.from(host.output.bytes)), "EXL bytes");
    }
  });
}

test("each run is its own: a fatal run does not spoil the next", async () => {
  await convert("a*b.syx", sysex);
  const after = await convert("song.syx", sysex);
  assert.equal(after.status, 0);
  assert.equal(after.output.bytes.length, 18 + sysex.length);
});

test("the caller's bytes are read, never written, and the output is a new array", async () => {
  const bytes = dump(65535);
  const before = bytes.slice();
  const web = await convert("keep.syx", bytes);
  assert.equal(web.status, 0);
  assert.deepEqual(bytes, before);
  assert.notEqual(web.output.bytes.buffer, bytes.buffer);
  web.output.bytes.fill(0);
  assert.deepEqual(bytes, before);
});

test("a file far past the limit is refused by its size alone", async () => {
  const huge = new Uint8Array(8 * 1024 * 1024);
  huge[0] = 0xf0;
  huge[huge.length - 1] = 0xf7;
  const host = runHost("huge.syx", huge);
  const web = await convert("huge.syx", huge);
  assert.equal(web.status, 1);
  assert.equal(shown(web.console), shown(host.console));
});
