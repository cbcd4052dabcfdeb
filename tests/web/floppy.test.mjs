// floppyImage in Node: the images it makes, read back by mtools and checked
// by fsck.fat, and the same bytes and refusals as the native writer's
// harness (HARPFOLD_FLOPPY) for the same files and date.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { pathToFileURL } from "node:url";

import { readImage } from "./disk.mjs";
import { dump, webDir } from "./host.mjs";

const { convert, floppyImage } = await import(pathToFileURL(join(webDir, "harpfold.mjs")));
const nativeWriter = process.env.HARPFOLD_FLOPPY;

const date = new Date(2026, 11, 23, 21, 30, 4);
const batch = [];
for (const [name, length] of [["song.syx", 3000], ["Ärger Dump 1.syx", 70], ["a very long name.syx", 65535]]) {
  batch.push((await convert(name, dump(length))).output);
}

// The native harness on the same files: { status, image, names, refusal }.
function native(files, format) {
  const folder = mkdtempSync(join(tmpdir(), "harpfold-native-"));
  try {
    const args = ["--format", format, "--date", "2026-12-23", "21:30:04", join(folder, "native.img")];
    files.forEach((file, i) => {
      writeFileSync(join(folder, String(i)), file.bytes);
      args.push("--name", file.name, join(folder, String(i)));
    });
    const run = spawnSync(nativeWriter, args, { encoding: "utf8" });
    const image = run.status === 0 ? new Uint8Array(readFileSync(join(folder, "native.img"))) : null;
    return { status: run.status, image, names: run.stdout.split("\n").filter(Boolean), refusal: run.stderr.trim() };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

for (const [format, geometry] of [["1440", /sectors per track: 18/], ["720", /sectors per track: 9/]]) {
  test(`a batch on a ${format} KB image reads back with mtools, byte for byte`, async () => {
    const image = await floppyImage(batch, { format, date });
    assert.deepEqual(image.names, ["SONG.EXL", "_RGER_~1.EXL", "A_VERY~1.EXL"]);
    const read = readImage(image.bytes);
    assert.match(read.info, geometry);
    assert.ok(read.clean, read.fsck);
    assert.deepEqual(read.files.map((file) => file.name), image.names);
    read.files.forEach((file, i) => {
      assert.ok(Buffer.from(file.bytes).equals(Buffer.from(batch[i].bytes)), `${file.name} differs`);
    });
  });

  test(`the ${format} KB image is the native writer's, byte for byte`, { skip: !nativeWriter }, async () => {
    const image = await floppyImage(batch, { format, date });
    const expected = native(batch, format);
    assert.equal(expected.status, 0, expected.refusal);
    assert.deepEqual(image.names, expected.names);
    assert.ok(Buffer.from(image.bytes).equals(Buffer.from(expected.image)), "the images differ");
  });
}

test("1.44 MB unless told, stamped with the date given", async () => {
  const image = await floppyImage(batch.slice(0, 1), { date });
  assert.equal(image.bytes.length, 1474560);
  const again = await floppyImage(batch.slice(0, 1), { date });
  assert.ok(Buffer.from(image.bytes).equals(Buffer.from(again.bytes)), "the same files and date, another image");
});

// Batches that do not fit, each refused as a whole with the native writer's message.
const tooMany = Array.from({ length: 112 }, (_, i) => ({ name: `f${i}.exl`, bytes: new Uint8Array(20) }));
const tooLarge = Array.from({ length: 12 }, (_, i) => ({ name: `big${i}.exl`, bytes: dump(65553) }));
for (const [what, files, format, message] of [
  ["more files than the root holds", tooMany, "720", /^Too many files for a 720 KB floppy: .*"f111\.exl" is file 112\.$/],
  ["more bytes than the disk holds", tooLarge, "720", /^Too many bytes for a 720 KB floppy: .*"big10\.exl"/],
]) {
  test(`refused: ${what}`, async () => {
    await assert.rejects(floppyImage(files, { format, date }), (error) => {
      assert.ok(error instanceof Error);
      assert.match(error.message, message);
      if (nativeWriter) assert.equal(error.message, native(files, format).refusal);
      return true;
    });
  });
}

test("the same files fit the larger format", async () => {
  const image = await floppyImage(tooLarge, { format: "1440", date });
  assert.equal(readImage(image.bytes).files.length, 12);
});

test("a format that is neither is refused before anything is made", async () => {
  await assert.rejects(floppyImage(batch, { format: "360", date }), RangeError);
});
