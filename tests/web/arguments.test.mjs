// Every exported function of the loader on arguments of the wrong kind: each
// must reject with a TypeError that names the argument and says what it
// must be, before it calls into the module or writes a byte of its memory.
// The module's exports are watched from outside: WebAssembly.instantiate is
// wrapped before a copy of the loader of its own is imported.
import assert from "node:assert/strict";
import { test } from "node:test";
import { pathToFileURL } from "node:url";
import { join } from "node:path";
import { runInNewContext } from "node:vm";

import { dump, webDir } from "./host.mjs";

const watched = { calls: 0, memory: null };
const instantiate = WebAssembly.instantiate;
WebAssembly.instantiate = async (...args) => {
  const made = await instantiate.apply(WebAssembly, args);
  const { exports } = made instanceof WebAssembly.Instance ? { exports: made.exports } : made.instance;
  watched.memory = exports.memory;
  const counted = Object.fromEntries(
    Object.entries(exports).map(([name, value]) => [
      name,
      typeof value === "function" ? (...callArgs) => ((watched.calls += 1), value(...callArgs)) : value,
    ]),
  );
  return { exports: counted };
};
const loader = await import(`${pathToFileURL(join(webDir, "harpfold.mjs")).href}?arguments`);

const sysex = dump(300);
// The loader's instance is made by the time its first call returns.
const image = (await loader.floppyImage([{ name: "song.exl", bytes: sysex }])).bytes;
WebAssembly.instantiate = instantiate;
assert.ok(watched.memory, "the loader's instance was not watched");
const file = { name: "song.exl", bytes: sysex };
const date = new Date(2026, 0, 2, 3, 4, 6);

const views = "a Uint8Array (or a Uint8ClampedArray, Int8Array or DataView)";
// One row per wrong kind of each argument of each function: the call's
// arguments, the argument the message must name, what it must be, and
// what the message must say the argument is.
const rows = [
  ["convert", [42, sysex], "name", "a string", "the number 42"],
  ["convert", [undefined, sysex], "name", "a string", "undefined"],
  ["convert", [["a.syx"], sysex], "name", "a string", "an array"],
  ["convert", ["a.syx", "F0 7D F7"], "bytes", views, 'the string "F0 7D F7"'],
  ["convert", ["a.syx", [0xf0, 0x7d, 0xf7]], "bytes", views, "an array"],
  ["convert", ["a.syx", sysex.buffer], "bytes", views, "an ArrayBuffer"],
  ["convert", ["a.syx", new Uint16Array(4)], "bytes", views, "a Uint16Array"],
  ["convert", ["a.syx", { length: 3, 0: 0xf0 }], "bytes", views, "an object"],
  ["convert", ["a.syx"], "bytes", views, "undefined"],
  ["exlToSyx", [null, sysex], "name", "a string", "null"],
  ["exlToSyx", ["a.exl", new Float32Array(2)], "bytes", views, "a Float32Array"],
  ["exlToSyx", ["a.exl", "text"], "bytes", views, 'the string "text"'],
  ["isExlFile", ["text"], "bytes", views, 'the string "text"'],
  ["isExlFile", [[0x45, 0x58]], "bytes", views, "an array"],
  ["isExlFile", [new BigUint64Array(1)], "bytes", views, "a BigUint64Array"],
  ["floppyImage", [file], "files", "an array of { name, bytes }", "an object"],
  ["floppyImage", [], "files", "an array of { name, bytes }", "undefined"],
  ["floppyImage", [[null]], "files[0]", "an object { name, bytes }", "null"],
  ["floppyImage", [[file, "song.exl"]], "files[1]", "an object { name, bytes }", 'the string "song.exl"'],
  ["floppyImage", [[file, , file]], "files[1]", "an object { name, bytes }", "undefined"],
  ["floppyImage", [[{ bytes: sysex }]], "files[0].name", "a string", "undefined"],
  ["floppyImage", [[{ name: 7, bytes: sysex }]], "files[0].name", "a string", "the number 7"],
  ["floppyImage", [[{ name: "my first song.exl", bytes: {} }]], "files[0].bytes", views, "an object"],
  ["floppyImage", [[file, { name: "b.exl", bytes: sysex.buffer }]], "files[1].bytes", views, "an ArrayBuffer"],
  ["floppyImage", [[file], null], "options", "an object", "null"],
  ["floppyImage", [[file], "720"], "options", "an object", 'the string "720"'],
  ["floppyImage", [[file], { format: "360" }], "options.format", '"720" or "1440"', 'the string "360"'],
  ["floppyImage", [[file], { format: true }], "options.format", '"720" or "1440"', "the boolean true"],
  ["floppyImage", [[file], { format: ["720"] }], "options.format", '"720" or "1440"', "an array"],
  ["floppyImage", [[file], { date: "2026-01-02" }], "options.date", "a valid Date", 'the string "2026-01-02"'],
  ["floppyImage", [[file], { date: date.getTime() }], "options.date", "a valid Date", `the number ${date.getTime()}`],
  ["floppyImage", [[file], { date: new Date("never") }], "options.date", "a valid Date", "an Invalid Date"],
  ["readFloppyImage", ["text"], "bytes", views, 'the string "text"'],
  ["readFloppyImage", [image.buffer], "bytes", views, "an ArrayBuffer"],
  ["readFloppyImage", [[...image.subarray(0, 16)]], "bytes", views, "an array"],
  ["readFloppyImage", [], "bytes", views, "undefined"],
  ["addToFloppyImage", [image.buffer, [file]], "image", views, "an ArrayBuffer"],
  ["addToFloppyImage", ["image", [file]], "image", views, 'the string "image"'],
  ["addToFloppyImage", [image], "files", "an array of { name, bytes }", "undefined"],
  ["addToFloppyImage", [image, [{ name: "a.exl" }]], "files[0].bytes", views, "undefined"],
  ["addToFloppyImage", [image, [file], null], "options", "an object", "null"],
  ["addToFloppyImage", [image, [file], { date: {} }], "options.date", "a valid Date", "an object"],
  ["addToFloppyImage", [image, [file], { replace: "false" }], "options.replace", "true or false", 'the string "false"'],
  ["addToFloppyImage", [image, [file], { replace: 1 }], "options.replace", "true or false", "the number 1"],
  ["addToFloppyImage", [image, [file], { replace: null }], "options.replace", "true or false", "null"],
  ["removeFromFloppyImage", [image.buffer, ["SONG.EXL"]], "image", views, "an ArrayBuffer"],
  ["removeFromFloppyImage", [null, ["SONG.EXL"]], "image", views, "null"],
  ["removeFromFloppyImage", [image, "SONG.EXL"], "paths", "an array of strings", 'the string "SONG.EXL"'],
  ["removeFromFloppyImage", [image], "paths", "an array of strings", "undefined"],
  ["removeFromFloppyImage", [image, ["SONG.EXL", 42]], "paths[1]", "a string", "the number 42"],
  ["removeFromFloppyImage", [image, [{ path: "SONG.EXL" }]], "paths[0]", "a string", "an object"],
];

const memoryBytes = () => Buffer.from(new Uint8Array(watched.memory.buffer));

for (const [call, args, argument, mustBe, is] of rows) {
  test(`${call}: ${argument} as ${is} is refused before the module is touched`, async () => {
    const imageBefore = image.slice();
    const calls = watched.calls;
    const memory = memoryBytes();
    await assert.rejects(loader[call](...args), (error) => {
      assert.ok(error instanceof TypeError, `${error.constructor.name}: ${error.message}`);
      assert.equal(error.message, `${call}: ${argument} must be ${mustBe}; it is ${is}`);
      return true;
    });
    assert.equal(watched.calls, calls, "the module was called");
    assert.ok(memoryBytes().equals(memory), "the module's memory was written");
    assert.ok(Buffer.from(image).equals(Buffer.from(imageBefore)), "the image handed in was changed");
  });
}

// What a view of bytes admits: each of these is taken as the bytes it
// sees, offset and all, as a Uint8Array of the same bytes is.
const framed = new Uint8Array(sysex.length + 8);
framed.set(sysex, 5);
const other = runInNewContext("({ bytes: new Uint8Array(n), date: new Date(2026, 0, 2, 3, 4, 6) })", { n: sysex.length });
other.bytes.set(sysex);
const accepted = [
  ["a Node Buffer", Buffer.from(sysex)],
  ["a Uint8ClampedArray", new Uint8ClampedArray(framed.buffer, 5, sysex.length)],
  ["an Int8Array", new Int8Array(framed.buffer, 5, sysex.length)],
  ["a DataView", new DataView(framed.buffer, 5, sysex.length)],
  ["a Uint8Array of another realm", other.bytes],
];

for (const [what, bytes] of accepted) {
  test(`${what} is taken as the bytes it sees`, async () => {
    const run = await loader.convert("song.syx", bytes);
    assert.deepEqual(run, await loader.convert("song.syx", sysex));
    assert.equal(await loader.isExlFile(bytes), false);
    const made = await loader.floppyImage([{ name: "song.exl", bytes }], { date });
    assert.deepEqual(made, await loader.floppyImage([file], { date }));
    const view = new DataView(made.bytes.buffer);
    assert.equal((await loader.readFloppyImage(view)).files[0].size, sysex.length);
  });
}

test("a Date of another realm and the formats as numbers are taken", async () => {
  const made = await loader.floppyImage([file], { date: other.date, format: 1440 });
  assert.deepEqual(made, await loader.floppyImage([file], { date, format: "1440" }));
  const added = await loader.addToFloppyImage(image, [file], { date: other.date, replace: true });
  assert.deepEqual(added.replaced, ["SONG.EXL"]);
});
