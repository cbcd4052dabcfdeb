// floppyImage, readFloppyImage, addToFloppyImage and removeFromFloppyImage
// in Node: the images they make, read back by mtools and checked by
// fsck.fat, images mtools made read, added to and taken from, and the same
// bytes and refusals as the native harness (HARPFOLD_FLOPPY) for the same
// files and date.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { pathToFileURL } from "node:url";

import { freeBytes, mtoolsImage, readImage } from "./disk.mjs";
import { dump, webDir } from "./host.mjs";

const { addToFloppyImage, convert, floppyImage, readFloppyImage, removeFromFloppyImage } = await import(
  pathToFileURL(join(webDir, "harpfold.mjs"))
);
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

test("720 KB unless told, stamped with the date given", async () => {
  const image = await floppyImage(batch.slice(0, 1), { date });
  assert.equal(image.bytes.length, 737280);
  const again = await floppyImage(batch.slice(0, 1), { date });
  assert.ok(Buffer.from(image.bytes).equals(Buffer.from(again.bytes)), "the same files and date, another image");
});

// Batches that do not fit, each refused as a whole with the native writer's message.
const tooMany = Array.from({ length: 112 }, (_, i) => ({ name: `f${i}.exl`, bytes: new Uint8Array(20) }));
const tooLarge = Array.from({ length: 12 }, (_, i) => ({ name: `big${i}.exl`, bytes: dump(65553) }));
// Each with its outcome's name as `code` and, as `file`, how many of the
// first files fit.
for (const [what, files, format, message, code, file] of [
  ["more files than the root holds", tooMany, "720", /^Too many files for a 720 KB floppy: .*"f111\.exl" is file 112\.$/, "TooManyFiles", 111],
  ["more bytes than the disk holds", tooLarge, "720", /^Too many bytes for a 720 KB floppy: .*"big10\.exl"/, "TooManyBytes", 10],
]) {
  test(`refused: ${what}`, async () => {
    await assert.rejects(floppyImage(files, { format, date }), (error) => {
      assert.ok(error instanceof Error);
      assert.match(error.message, message);
      assert.deepEqual([error.code, error.file], [code, file]);
      if (nativeWriter) assert.equal(error.message, native(files, format).refusal);
      return true;
    });
    const fitting = await floppyImage(files.slice(0, file), { format, date });
    assert.equal(readImage(fitting.bytes).files.length, file);
  });
}

test("a date a floppy cannot hold is refused with it, the code saying which refusal", async () => {
  await assert.rejects(floppyImage(batch, { date: new Date(1979, 11, 31, 23, 59, 58) }), {
    message: "A floppy cannot hold the date 1979-12-31 23:59:58: its dates run from 1980 to 2107.",
    code: "DateOutOfRange",
  });
});

test("the same files fit the larger format", async () => {
  const image = await floppyImage(tooLarge, { format: "1440", date });
  assert.equal(readImage(image.bytes).files.length, 12);
});

test("a format that is neither is refused before anything is made", async () => {
  await assert.rejects(floppyImage(batch, { format: "360", date }), TypeError);
});

// ---- Reading and adding.

const madeDate = new Date(2025, 4, 17, 9, 41, 36);
// In the order the reader lists them: the root's files, then each folder's.
const made = [
  { path: "song.exl", bytes: dump(5000), date: madeDate },
  { path: "My Long Song Name.exl", bytes: dump(70), date: madeDate },
  { path: "EMPTY.EXL", bytes: new Uint8Array(0), date: madeDate },
  { path: "SONGS/INNER.EXL", bytes: dump(2100), date: madeDate },
  { path: "SONGS/Older/Ärger mit dem Dump.exl", bytes: dump(10), date: madeDate },
];

for (const format of ["720", "1440"]) {
  test(`an image mtools made (${format} KB) reads as mtools reads it`, async () => {
    const image = mtoolsImage(format, "MTOOLS", made);
    const read = await readFloppyImage(image);
    assert.equal(read.format, format);
    assert.equal(read.label, "MTOOLS");
    assert.equal(read.free, freeBytes(image));
    assert.deepEqual(read.files.map((file) => file.path), made.map((file) => file.path));
    read.files.forEach((file, i) => {
      assert.equal(file.size, made[i].bytes.length);
      assert.ok(Buffer.from(file.bytes).equals(Buffer.from(made[i].bytes)), `${file.path} differs`);
      assert.ok(file.date instanceof Date);
      assert.equal(file.date.getTime(), madeDate.getTime());
      assert.equal(file.attributes, 0x20);
    });
  });
}

test("a new image reads back with its names, bytes and date", async () => {
  const image = await floppyImage(batch, { date });
  const read = await readFloppyImage(image.bytes);
  assert.equal(read.label, "HARPFOLD");
  assert.deepEqual(read.files.map((file) => file.path), image.names);
  read.files.forEach((file, i) => assert.ok(Buffer.from(file.bytes).equals(Buffer.from(batch[i].bytes))));
  // FAT keeps the seconds of a write in steps of two.
  assert.equal(read.files[0].date.getTime(), new Date(2026, 11, 23, 21, 30, 4).getTime());
});

// The native harness adding the same files: { status, image, names, refusal }.
function nativeAdd(image, files, replace) {
  const folder = mkdtempSync(join(tmpdir(), "harpfold-native-"));
  try {
    const path = join(folder, "native.img");
    writeFileSync(path, image);
    const args = ["--add", ...(replace ? ["--replace"] : []), "--date", "2026-12-23", "21:30:04", path];
    files.forEach((file, i) => {
      writeFileSync(join(folder, String(i)), file.bytes);
      args.push("--name", file.name, join(folder, String(i)));
    });
    const run = spawnSync(nativeWriter, args, { encoding: "utf8" });
    return { status: run.status, image: new Uint8Array(readFileSync(path)), refusal: run.stderr.trim() };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

test("a batch added to an mtools image: a clash refused, then replaced; fsck.fat finds nothing", async () => {
  const old = made.filter((file) => !file.path.includes("/"));
  const image = mtoolsImage("720", "MTOOLS", old);
  const copy = image.slice();
  await assert.rejects(addToFloppyImage(image, batch, { date }), {
    message: '"song.exl" would be named SONG.EXL, which is on the disk already.',
    code: "NameTaken",
    file: 0,
  });
  const added = await addToFloppyImage(image, batch, { date, replace: true });
  assert.ok(Buffer.from(image).equals(Buffer.from(copy)), "the image handed in was changed");
  assert.deepEqual(added.names, ["SONG.EXL", "_RGER_~1.EXL", "A_VERY~1.EXL"]);
  assert.deepEqual(added.replaced, ["song.exl", null, null]);
  const read = readImage(added.bytes);
  assert.ok(read.clean, read.fsck);
  const kept = old.filter((file) => file.path !== "song.exl");
  assert.deepEqual(read.files.map((file) => file.name).sort(), [...kept.map((file) => file.path), ...added.names].sort());
  const byName = new Map(read.files.map((file) => [file.name, file.bytes]));
  for (const file of kept) assert.ok(Buffer.from(byName.get(file.path)).equals(Buffer.from(file.bytes)), file.path);
  added.names.forEach((name, i) => assert.ok(Buffer.from(byName.get(name)).equals(Buffer.from(batch[i].bytes)), name));
  if (nativeWriter) {
    const native = nativeAdd(image, batch, true);
    assert.equal(native.status, 0, native.refusal);
    assert.ok(Buffer.from(native.image).equals(Buffer.from(added.bytes)), "not the native adder's image");
  }
});

test("an image that does not read is refused with what is wrong", async () => {
  await assert.rejects(readFloppyImage(new Uint8Array(1000)), {
    message: "A floppy image has 737280 bytes (720 KB) or 1474560 (1.44 MB); this one has 1000 bytes.",
    code: "NotReadable",
  });
  const image = (await floppyImage(batch, { date })).bytes;
  image[12] = 0; // the sector size: 0x0200 becomes 0
  await assert.rejects(readFloppyImage(image), {
    message: "The boot sector describes no FAT12 floppy of 737280 bytes: its sector size is 0.",
  });
  await assert.rejects(addToFloppyImage(image, batch, { date }), /its sector size is 0/);
});

const sized = (name, length) => ({ name, bytes: dump(length) });

test("a name is chosen against the disk: the tail taken there is skipped, and only the same name replaced", async () => {
  const ours = await floppyImage([sized("my first song.exl", 100)], { date });
  for (const replace of [false, true]) {
    const added = await addToFloppyImage(ours.bytes, [sized("my first sonata.exl", 200)], { date, replace });
    assert.deepEqual([added.names, added.replaced], [["MY_FIR~2.EXL"], [null]], `replace ${replace}`);
    const read = readImage(added.bytes);
    assert.ok(read.clean, read.fsck);
    assert.deepEqual(read.files.map((file) => file.name), ["MY_FIR~1.EXL", "MY_FIR~2.EXL"]);
  }
  const theirs = mtoolsImage("720", "MTOOLS", [{ path: "my first song.exl", bytes: dump(100), date: madeDate }]);
  await assert.rejects(addToFloppyImage(theirs, [sized("MY FIRST SONG.exl", 200)], { date }), {
    message: '"MY FIRST SONG.exl" is on the disk already, as "my first song.exl".',
  });
  const replaced = await addToFloppyImage(theirs, [sized("MY FIRST SONG.exl", 200)], { date, replace: true });
  assert.deepEqual([replaced.names, replaced.replaced], [["MY_FIR~1.EXL"], ["my first song.exl"]]);
  assert.deepEqual((await readFloppyImage(replaced.bytes)).files.map((file) => file.path), ["MY_FIR~1.EXL"]);
});

// The native harness taking the same paths off: { status, image, refusal }.
function nativeRemove(image, paths) {
  const folder = mkdtempSync(join(tmpdir(), "harpfold-native-"));
  try {
    const path = join(folder, "native.img");
    writeFileSync(path, image);
    const run = spawnSync(nativeWriter, ["--remove", path, ...paths], { encoding: "utf8" });
    return { status: run.status, image: new Uint8Array(readFileSync(path)), refusal: run.stderr.trim() };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

test("files taken off an mtools image, in the root and a folder: fsck.fat finds nothing, the rest is as it was", async () => {
  const image = mtoolsImage("720", "MTOOLS", made);
  const copy = image.slice();
  const paths = ["My Long Song Name.exl", "SONGS/INNER.EXL"];
  const { bytes } = await removeFromFloppyImage(image, paths);
  assert.ok(Buffer.from(image).equals(Buffer.from(copy)), "the image handed in was changed");
  const read = readImage(bytes);
  assert.ok(read.clean, read.fsck);
  const left = await readFloppyImage(bytes);
  const kept = made.filter((file) => !paths.includes(file.path));
  assert.deepEqual(left.files.map((file) => file.path), kept.map((file) => file.path));
  left.files.forEach((file, i) => assert.ok(Buffer.from(file.bytes).equals(Buffer.from(kept[i].bytes)), file.path));
  // 70 bytes and 2100 bytes: one cluster and three of 1024 bytes.
  assert.equal(left.free, (await readFloppyImage(image)).free + 4 * 1024);
  assert.equal(freeBytes(bytes), left.free);
  if (nativeWriter) {
    const native = nativeRemove(image, paths);
    assert.equal(native.status, 0, native.refusal);
    assert.ok(Buffer.from(native.image).equals(Buffer.from(bytes)), "not the native harness's image");
  }
});

for (const [what, paths, message, code, file] of [
  ["a path not on the disk", ["song.exl", "NOPE.EXL"], '"NOPE.EXL" is not on the disk; no file was removed.', "NotOnDisk", 1],
  ["a folder", ["SONGS/Older"], '"SONGS/Older" is a folder, not a file; no file was removed.', "NotAFile", 0],
  ["a path in another case than listed", ["SONG.EXL"], '"SONG.EXL" is not on the disk; no file was removed.', "NotOnDisk", 0],
]) {
  test(`taking off refused: ${what}`, async () => {
    const image = mtoolsImage("720", "MTOOLS", made);
    await assert.rejects(removeFromFloppyImage(image, paths), (error) => {
      assert.equal(error.message, message);
      assert.deepEqual([error.code, error.file], [code, file]);
      if (nativeWriter) assert.equal(nativeRemove(image, paths).refusal, message);
      return true;
    });
  });
}

// mtools keeps Ä and Ö of an upper-case name as code page 850's bytes 0x8E
// and 0x99 in the 8.3 name itself, no long name; the reader shows each as _.
const alike = [
  { path: "Ä1.EXL", bytes: dump(100), date: madeDate },
  { path: "Ö1.EXL", bytes: dump(200), date: madeDate },
  { path: "_1.EXL", bytes: dump(300), date: madeDate },
  { path: "SONGS/Ä2.EXL", bytes: dump(400), date: madeDate },
  { path: "SONGS/Ö2.EXL", bytes: dump(500), date: madeDate },
  { path: "SONGS/B2.EXL", bytes: dump(600), date: madeDate },
];

for (const [what, paths] of [
  ["two code-page names and a real _1.EXL", ["_1.EXL"]],
  ["two in a folder, after a path that names one file", ["SONGS/B2.EXL", "SONGS/_2.EXL"]],
]) {
  test(`taking off refused: a path that names more than one file, ${what}; the image unchanged`, async () => {
    const image = mtoolsImage("720", "ALIKE", alike);
    const copy = image.slice();
    const listed = (await readFloppyImage(image)).files.map((file) => file.path);
    assert.deepEqual(listed, ["_1.EXL", "_1.EXL", "_1.EXL", "SONGS/_2.EXL", "SONGS/_2.EXL", "SONGS/B2.EXL"]);
    const message = `"${paths.at(-1)}" names more than one file on the disk; no file was removed.`;
    await assert.rejects(removeFromFloppyImage(image, paths), (error) => {
      assert.equal(error.message, message);
      assert.deepEqual([error.code, error.file], ["NotOneFile", paths.length - 1]);
      return true;
    });
    assert.ok(Buffer.from(image).equals(Buffer.from(copy)), "the image handed in was changed");
    assert.deepEqual(readImage(image, { folders: true }).files.map((file) => file.name),
      alike.map((file) => file.path));
    if (nativeWriter) {
      const run = nativeRemove(image, paths);
      assert.deepEqual([run.status, run.refusal], [1, message]);
      assert.ok(Buffer.from(run.image).equals(Buffer.from(copy)), "the native harness changed the image");
    }
  });
}
