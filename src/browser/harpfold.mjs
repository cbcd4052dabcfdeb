// Harpfold for browsers and Node: the converter's WebAssembly module behind
// one call. One instance serves every call: each call returns from the
// module as it entered it, sets up afresh all the module keeps, and lays
// out its memory zeroed, so that no call sees what the one before it left.

// The page's build puts the module here, in base64; beside harpfold.wasm
// it stays empty and the module is read from the file.
const embeddedModule = "";

async function moduleBytes() {
  if (embeddedModule) return Uint8Array.from(atob(embeddedModule), (c) => c.charCodeAt(0));
  const url = new URL("harpfold.wasm", import.meta.url);
  if (url.protocol === "file:" && globalThis.process?.versions?.node) {
    const { readFile } = await import("node:fs/promises");
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return response.arrayBuffer();
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// ---- The arguments, checked before anything reaches the module: each
// check returns the argument as the module takes it, or throws a TypeError
// that names the argument and says what it must be.

// A wrong argument as the message says what it is.
function described(value) {
  if (value === null || value === undefined) return String(value);
  if (typeof value === "string") return `the string ${JSON.stringify(value.length > 40 ? `${value.slice(0, 40)}...` : value)}`;
  if (typeof value === "number" || typeof value === "boolean") return `the ${typeof value} ${value}`;
  if (typeof value !== "object") return `a ${typeof value}`;
  if (Array.isArray(value)) return "an array";
  const kind = value.constructor?.name;
  if (!kind || kind === "Object") return "an object";
  return `${/^[AEIO]/.test(kind) ? "an" : "a"} ${kind}`;
}

function refuse(call, what, mustBe, value) {
  throw new TypeError(`${call}: ${what} must be ${mustBe}; it is ${described(value)}`);
}

function nameArgument(call, what, value) {
  if (typeof value !== "string") refuse(call, what, "a string", value);
  return value;
}

// A view of bytes: a Uint8Array (a Node Buffer is one), a Uint8ClampedArray,
// an Int8Array or a DataView, each taken as the bytes it sees. A view of
// wider elements, a bare ArrayBuffer or an array of numbers is refused: the
// bytes it stands for are the caller's to choose.
const byteViews = ["Uint8Array", "Uint8ClampedArray", "Int8Array", "DataView"];
function bytesArgument(call, what, value) {
  if (!ArrayBuffer.isView(value) || !byteViews.includes(Object.prototype.toString.call(value).slice(8, -1))) {
    refuse(call, what, "a Uint8Array (or a Uint8ClampedArray, Int8Array or DataView)", value);
  }
  return value instanceof Uint8Array ? value : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
}

// Array.from visits a sparse array's holes too: each is refused as undefined.
function filesArgument(call, value) {
  if (!Array.isArray(value)) refuse(call, "files", "an array of { name, bytes }", value);
  return Array.from(value, (file, i) => {
    if (typeof file !== "object" || file === null) refuse(call, `files[${i}]`, "an object { name, bytes }", file);
    return { name: nameArgument(call, `files[${i}].name`, file.name), bytes: bytesArgument(call, `files[${i}].bytes`, file.bytes) };
  });
}

function pathsArgument(call, value) {
  if (!Array.isArray(value)) refuse(call, "paths", "an array of strings", value);
  return Array.from(value, (path, i) => nameArgument(call, `paths[${i}]`, path));
}

function optionsArgument(call, value) {
  if (value === undefined) return {};
  if (typeof value !== "object" || value === null || Array.isArray(value)) refuse(call, "options", "an object", value);
  return value;
}

const formats = ["720", "1440"];
function formatArgument(call, value) {
  if (value === undefined) return "720";
  if ((typeof value === "string" || typeof value === "number") && formats.includes(String(value))) return String(value);
  return refuse(call, "options.format", '"720" or "1440"', value);
}

// A Date of this realm or another (Date.prototype.getTime is the check that
// a Date passes), whose time is a number.
function dateArgument(call, value) {
  if (value === undefined) return new Date();
  let time = NaN;
  try {
    time = Date.prototype.getTime.call(value);
  } catch {
    refuse(call, "options.date", "a valid Date", value);
  }
  if (Number.isNaN(time)) throw new TypeError(`${call}: options.date must be a valid Date; it is an Invalid Date`);
  return value;
}

function replaceArgument(call, value) {
  if (value === undefined) return false;
  if (typeof value !== "boolean") refuse(call, "options.replace", "true or false", value);
  return value;
}

function joined(chunks) {
  if (chunks.length === 1) return chunks[0];
  const all = new Uint8Array(chunks.reduce((n, chunk) => n + chunk.length, 0));
  let at = 0;
  for (const chunk of chunks) {
    all.set(chunk, at);
    at += chunk.length;
  }
  return all;
}

// The call in progress: where its console goes, and the two files' bytes.
let current = { chunks: [], input: null, output: null };

const shared = moduleBytes().then(async (bytes) => {
  let memory = null;
  // A view of the whole memory, made again once the memory has grown.
  let view = null;
  const bytesOf = () => (view.byteLength === memory.buffer.byteLength ? view : (view = new Uint8Array(memory.buffer)));
  const { exports } = await WebAssembly.instantiate(await WebAssembly.compile(bytes), {
    harpfold: {
      console(at, length) {
        current.chunks.push(bytesOf().slice(at, at + length));
      },
      readInput(at, offset, count) {
        bytesOf().set(current.input.subarray(offset, offset + count), at);
      },
      readOutput(at, offset, count) {
        bytesOf().set(current.output.subarray(offset, offset + count), at);
      },
      writeOutput(at, offset, count) {
        current.output.set(bytesOf().subarray(at, at + count), offset);
      },
    },
  });
  memory = exports.memory;
  view = new Uint8Array(memory.buffer);
  return {
    // The instance, for a call whose console and files are `call`'s.
    serving(call) {
      current = call;
      return exports;
    },
  };
});

const text = (exports, at, length) => decoder.decode(new Uint8Array(exports.memory.buffer, at, length));

// Converts one file, as the host program does with `harpfold NAME` in a
// folder that holds only that file, its standard output redirected.
//   name: the file's name (a string); bytes: its content (a view of bytes:
//     a Uint8Array, Uint8ClampedArray, Int8Array or DataView)
//   → { status: 0 converted, 1 refused, 2 fatal report,
//       console: the bytes written to standard output,
//       output: { name, bytes } of the EXL file when status is 0, else null }
// Every call here rejects with a TypeError naming the argument, before the
// module is touched, when an argument is not of the kind its comment says.
export async function convert(name, bytes) {
  return runOnce("run", nameArgument("convert", "name", name), bytesArgument("convert", "bytes", bytes));
}

// Turns one EXL file back into its dump, as the host program does with
// `exl2syx NAME` in the same folder: the same result, with the .syx file
// as `output`.
export async function exlToSyx(name, bytes) {
  return runOnce("runExl2syx", nameArgument("exlToSyx", "name", name), bytesArgument("exlToSyx", "bytes", bytes));
}

// Whether `bytes` (a view of bytes) begin as every EXL file does (with its 16 fixed bytes),
// so that exlToSyx, not convert, is the call for them.
export async function isExlFile(bytes) {
  bytes = bytesArgument("isExlFile", "bytes", bytes);
  const exports = (await shared).serving({ chunks: [], input: null, output: null });
  const start = new Uint8Array(exports.memory.buffer, exports.exlStartAt(), exports.exlStartLength());
  return bytes.length >= start.length && start.every((byte, i) => bytes[i] === byte);
}

async function runOnce(entry, name, bytes) {
  const tail = encoder.encode(name);
  const call = { chunks: [], input: bytes, output: null };
  // From here to the end nothing waits: no other call can come between.
  const exports = (await shared).serving(call);
  const tailAt = exports.reserve(tail.length, bytes.length);
  if (tailAt === 0) throw new RangeError(`no room for a name of ${tail.length} bytes`);
  new Uint8Array(exports.memory.buffer).set(tail, tailAt);
  call.output = new Uint8Array(exports.outputCapacity());

  const status = exports[entry]();
  let output = null;
  if (status === 0) {
    const length = exports.outputLength();
    output = {
      name: text(exports, exports.outputName(), exports.outputNameLength()),
      bytes: length === call.output.length ? call.output : call.output.slice(0, length),
    };
  }
  return { status, console: joined(call.chunks), output };
}

// The words for the floppy outcomes (src/disk_words/floppy_words.json,
// which the host's harness fills in too), put here by the build.
const floppyWords = {};

// The facts of the module's last floppy result, by the names the words
// give them: numbers, and names as their bytes.
function resultFacts(exports) {
  const data = new DataView(exports.memory.buffer, exports.floppyResult());
  const facts = {
    outcome: data.getUint8(0), flaw: data.getUint8(1), format: data.getUint16(2, true), adding: data.getUint8(4),
    directory: data.getUint8(5), imageBytes: data.getUint32(8, true), file: data.getUint32(12, true),
    year: data.getUint16(44, true), month: data.getUint8(46), day: data.getUint8(47), hour: data.getUint8(48),
    minute: data.getUint8(49), second: data.getUint8(50),
  };
  ["fileBytes", "clusterBytes", "room", "roomBytes", "needed", "left", "overBytes", "count", "names", "cluster",
    "value"].forEach((name, i) => { facts[name] = data.getUint32(52 + 4 * i, true); });
  ["name", "entry", "shortName"].forEach((name, which) => {
    facts[name] = new Uint8Array(exports.memory.buffer, exports.resultTextAt(which), exports.resultTextLength(which));
  });
  return facts;
}

// A name in quotes, cut after 120 bytes at the start of a character.
function quoted(bytes) {
  let end = bytes.length;
  if (end > 120) {
    end = 120;
    for (let back = 0; back < 3 && (bytes[end] & 0xc0) === 0x80; back += 1) end -= 1;
  }
  return `"${decoder.decode(bytes.subarray(0, end))}${end < bytes.length ? "..." : ""}"`;
}

function filled(fact, how) {
  if (fact instanceof Uint8Array) return how === "q" ? quoted(fact) : decoder.decode(fact);
  if (how === "s") return fact === 1 ? "" : "s";
  if (how === "title") return floppyWords.formats[fact];
  const n = how === "+1" ? fact + 1 : how === "kb" ? Math.ceil(fact / 1024) : fact;
  return String(n).padStart(how === "2" ? 2 : how === "4" ? 4 : 0, "0");
}

// The outcomes whose `file` is the batch's file, or the path, they name.
const fileOutcomes = ["TooManyFiles", "TooManyBytes", "NameTaken", "NotOnDisk", "NotAFile", "NotOneFile"];

// The last floppy result's refusal: an Error whose message is the sentence
// its outcome, flaw and kind choose, its facts filled in; `code` the
// outcome's name, and `file` the index of the batch's file or path that
// outcome names.
function refusal(exports) {
  const facts = resultFacts(exports);
  const { outcomes, flaws, sentences } = floppyWords;
  const code = outcomes[facts.outcome];
  const key = [code, facts.flaw ? flaws[facts.flaw] : "", facts.adding ? "adding" : "",
    facts.directory ? "directory" : ""].filter(Boolean).join(" ");
  if (!(key in sentences)) throw new Error(`floppy_words.json has no "${key}"`);
  const error = new Error(sentences[key].replace(/\{(\w+)(?::([^}]+))?\}/g, (_, name, how) => filled(facts[name], how)));
  error.code = code;
  if (fileOutcomes.includes(code)) error.file = facts.file;
  return error;
}

// A fresh call with room for `files` ({ name, bytes } each) and an image of
// `imageBytes` (0: a new one), the files written in; `reading` as the
// module's floppyReserve takes it.
async function imageRequest(files, imageBytes, reading) {
  const names = files.map((file) => encoder.encode(file.name));
  const payload = names.reduce((n, name, i) => n + name.length + files[i].bytes.length, 0);
  const exports = (await shared).serving({ chunks: [], input: null, output: null });
  const at = exports.floppyReserve(files.length, payload, imageBytes, reading);
  if (at === 0) throw new RangeError(`no room for ${files.length} files of ${payload} bytes and an image of ${imageBytes}`);
  const view = new Uint8Array(exports.memory.buffer);
  let next = at;
  files.forEach((file, i) => {
    view.set(names[i], next);
    view.set(file.bytes, next + names[i].length);
    exports.floppyFile(i, next, names[i].length, next + names[i].length, file.bytes.length);
    next += names[i].length + file.bytes.length;
  });
  return exports;
}

// The image of an image request that succeeded, or its refusal thrown.
function imageResult(exports, outcome) {
  if (outcome !== 0) throw refusal(exports);
  return { bytes: new Uint8Array(exports.memory.buffer, exports.imageAt(), exports.imageLength()).slice() };
}

// The 8.3 name each file of an image request got.
const shortNames = (exports, files) => files.map((_, i) => text(exports, exports.shortNameAt(i), exports.shortNameLength(i)));

// A date's fields for the module, each too large for its place made the
// largest that place holds: out of range, not cut to fit.
const dateFields = (date) => [Math.min(date.getFullYear(), 0xffff), ...[date.getMonth() + 1, date.getDate(),
  date.getHours(), date.getMinutes(), date.getSeconds()].map((field) => Math.min(field, 0xff))];

// A FAT12 floppy image of `files` (an array of { name: a string, bytes: a
// view of bytes }, as convert gives its output), in order, with the volume
// label HARPFOLD.
//   format: "720" (720 KB, the default: the instrument's own drive) or
//           "1440" (1.44 MB, a high-density disk); the numbers 720 and
//           1440 too
//   date: the time stamped on every file (a valid Date, taken in local time;
//         now unless given)
//   → { bytes: the image, names: the 8.3 name each file got, in order }
// A batch that does not fit is refused as a whole: an Error whose message
// names the format, its room and the first file that does not fit.
// Every refusal of the disk module is an Error with the words of
// floppy_words.json as its message, the outcome's name as `code`
// ("TooManyFiles", "TooManyBytes", "DateOutOfRange", "NotReadable",
// "NameTaken", "NotOnDisk", "NotAFile", "NotOneFile", ...) and, for the six
// that name a file of the batch or a path, its index as `file` (for the
// first two: how many of the first files fit).
export async function floppyImage(files, options) {
  const call = "floppyImage";
  const batch = filesArgument(call, files);
  const { format, date } = optionsArgument(call, options);
  const fields = [Number(formatArgument(call, format)), ...dateFields(dateArgument(call, date))];
  const exports = await imageRequest(batch, 0, 0);
  const { bytes } = imageResult(exports, exports.floppyWrite(...fields));
  return { bytes, names: shortNames(exports, batch) };
}

// The files of a FAT12 floppy image of 720 KB or 1.44 MB, made by any DOS
// tool (a view of bytes):
//   → { format: "720" | "1440", label, free: the free bytes,
//       files: [{ path: "SONG.EXL" or "SONGS/SONG.EXL" (long names where
//                 the disk has them), size, date (a Date, local time),
//                 attributes (the FAT bits), bytes }] }
// An image that cannot be read is refused: an Error that says what is wrong.
export async function readFloppyImage(bytes) {
  bytes = bytesArgument("readFloppyImage", "bytes", bytes);
  const exports = await imageRequest([], bytes.length, 2);
  new Uint8Array(exports.memory.buffer).set(bytes, exports.imageAt());
  if (exports.floppyRead() !== 0) throw refusal(exports);
  const { buffer } = exports.memory;
  const [format, labelAt, labelLength, free, count, entriesAt, namesAt, contentsAt] = new Uint32Array(buffer,
    exports.listing(), 8);
  const data = new DataView(buffer);
  const paths = [];
  const files = [];
  for (let i = 0; i < count; i += 1) {
    const at = entriesAt + 36 * i;
    const parent = data.getUint32(at, true);
    const name = text(exports, namesAt + data.getUint32(at + 4, true), data.getUint16(at + 8, true));
    const path = parent === 0xffffffff ? name : `${paths[parent]}/${name}`;
    paths.push(path);
    const attributes = data.getUint8(at + 10);
    if (attributes & 0x10) continue; // a directory: its files are listed
    const size = data.getUint32(at + 20, true);
    const from = contentsAt + data.getUint32(at + 24, true);
    // The last write's date and time as the module unpacked them.
    const date = new Date(data.getUint16(at + 12, true), data.getUint8(at + 14) - 1, data.getUint8(at + 15),
      data.getUint8(at + 16), data.getUint8(at + 17), data.getUint8(at + 18));
    files.push({ path, size, date, attributes, bytes: new Uint8Array(buffer, from, size).slice() });
  }
  return { format: String(format), label: text(exports, labelAt, labelLength), free, files };
}

// `files` ({ name, bytes } each) added to the root of `image` (a view of
// bytes that readFloppyImage reads; it is not changed), named as
// floppyImage names them against the names the root holds, everything else
// on the disk kept.
//   date: the time stamped on every new file (a valid Date; now unless given)
//   replace: true or false (the default); with true, a file of the same
//     name in the root is deleted first, where without it the batch is
//     refused. The same name: the root file's 8.3 name is the new file's
//     own (song.exl: SONG.EXL), or its long name is the new file's name, in
//     any case; a file that only has the tailed name the new one would get
//     (MY_FIR~1.EXL) is kept, and the new one takes the next tail
//   → { bytes: the new image, names: the 8.3 name each file got, in order,
//       replaced: for each file, the path (as readFloppyImage gives it) of
//       the file it took the place of, or null }
// A file of the same name without replace (or a folder of that name), a
// batch that does not fit (saying by how many KB, and that a second disk
// takes the rest) or an image that cannot be read is refused as a whole:
// an Error with the message.
export async function addToFloppyImage(image, files, options) {
  const call = "addToFloppyImage";
  image = bytesArgument(call, "image", image);
  const batch = filesArgument(call, files);
  const { date, replace } = optionsArgument(call, options);
  const fields = [replaceArgument(call, replace) ? 1 : 0, ...dateFields(dateArgument(call, date))];
  const exports = await imageRequest(batch, image.length, 1);
  new Uint8Array(exports.memory.buffer).set(image, exports.imageAt());
  const { bytes } = imageResult(exports, exports.floppyAdd(...fields));
  const replaced = batch.map((_, i) =>
    exports.replacedLength(i) === 0 ? null : text(exports, exports.replacedAt(i), exports.replacedLength(i)));
  return { bytes, names: shortNames(exports, batch), replaced };
}

// `image` (a view of bytes that readFloppyImage reads; it is not changed)
// without the files at `paths` (an array of strings, each a path as
// readFloppyImage gives it: "SONG.EXL", "SONGS/My Song.exl"), in the root or
// a folder: their directory entries, long-name entries too, marked deleted
// and their clusters freed in every FAT.
//   → { bytes: the new image }
// A path that is not on the disk, names a folder or names more than one
// file (two that readFloppyImage lists alike), or an image that cannot be
// read, is refused with every path: an Error that names the path.
export async function removeFromFloppyImage(image, paths) {
  image = bytesArgument("removeFromFloppyImage", "image", image);
  const encoded = pathsArgument("removeFromFloppyImage", paths).map((path) => encoder.encode(path));
  const exports = (await shared).serving({ chunks: [], input: null, output: null });
  const at = exports.floppyReserve(paths.length, encoded.reduce((n, path) => n + path.length, 0), image.length, 1);
  if (at === 0) throw new RangeError(`no room for ${paths.length} paths and an image of ${image.length}`);
  const view = new Uint8Array(exports.memory.buffer);
  let next = at;
  encoded.forEach((path, i) => {
    view.set(path, next);
    exports.floppyPath(i, next, path.length);
    next += path.length;
  });
  view.set(image, exports.imageAt());
  return imageResult(exports, exports.floppyRemove());
}
