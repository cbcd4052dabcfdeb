// Harpfold for browsers and Node: the converter's WebAssembly module behind
// one call. Each run gets a fresh instance: a run ends by throwing out of
// the module, which leaves the instance as it stood.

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

// Compiled once; every run only instantiates it.
const compiled = moduleBytes().then((bytes) => WebAssembly.compile(bytes));

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// What the module's end throws: no Error, so nothing records a stack.
const ended = Symbol("the run ended");

function joined(chunks) {
  const all = new Uint8Array(chunks.reduce((n, chunk) => n + chunk.length, 0));
  let at = 0;
  for (const chunk of chunks) {
    all.set(chunk, at);
    at += chunk.length;
  }
  return all;
}

// A fresh instance of the module; its console goes to `chunks`, and a run
// reads files[0] or files[1] (the input, the output) and writes files[1].
async function instance(chunks = [], files = []) {
  let memory = null;
  // Synchronous: the module is small and already compiled.
  const { exports } = new WebAssembly.Instance(await compiled, {
    harpfold: {
      console(at, length) {
        chunks.push(new Uint8Array(memory.buffer, at, length).slice());
      },
      end() {
        throw ended;
      },
      read(file, at, offset, count) {
        new Uint8Array(memory.buffer, at, count).set(files[file].subarray(offset, offset + count));
      },
      write(at, offset, count) {
        files[1].set(new Uint8Array(memory.buffer, at, count), offset);
      },
    },
  });
  memory = exports.memory;
  return exports;
}

// Converts one file, as the host program does with `harpfold NAME` in a
// folder that holds only that file, its standard output redirected.
//   name: the file's name; bytes: its content (a Uint8Array)
//   → { status: 0 converted, 1 refused, 2 fatal report,
//       console: the bytes written to standard output,
//       output: { name, bytes } of the EXL file when status is 0, else null }
export async function convert(name, bytes) {
  const tail = encoder.encode(name);
  const chunks = [];
  const files = [bytes, null];
  const exports = await instance(chunks, files);
  const { memory } = exports;
  const reply = exports.reserve(tail.length, bytes.length);
  if (reply === 0) throw new RangeError(`no room for a name of ${tail.length} bytes`);
  const [tailAt, outputCapacity] = new Uint32Array(memory.buffer, reply, 2);
  new Uint8Array(memory.buffer).set(tail, tailAt);
  files[1] = new Uint8Array(outputCapacity);

  try {
    exports.run();
    throw new Error("the run returned instead of ending");
  } catch (error) {
    if (error !== ended) throw error;
  }
  const result = new Uint32Array(memory.buffer, exports.result(), 5);
  const [status, created, outputLength, nameAt, nameLength] = result;

  let output = null;
  if (status === 0 && created) {
    output = {
      name: decoder.decode(new Uint8Array(memory.buffer, nameAt, nameLength)),
      bytes: outputLength === files[1].length ? files[1] : files[1].slice(0, outputLength),
    };
  }
  return { status, console: joined(chunks), output };
}

const shortNameChars = 12;
const formats = { 1440: 0, 720: 1 };

// A FAT12 floppy image of `files` ({ name, bytes } each, as convert gives
// its output), in order, with the volume label HARPFOLD.
//   format: "1440" (1.44 MB, the default) or "720" (720 KB)
//   date: the time stamped on every file (a Date, taken in local time)
//   → { bytes: the image, names: the 8.3 name each file got, in order }
// A batch that does not fit is refused as a whole: an Error whose message
// names the format, its room and the first file that does not fit.
export async function floppyImage(files, { format = "1440", date = new Date() } = {}) {
  if (!(String(format) in formats)) throw new RangeError(`no floppy format ${format}: "1440" or "720"`);
  const names = files.map((file) => encoder.encode(file.name));
  const recordBytes = 16 * files.length;
  const payload = names.reduce((n, name, i) => n + name.length + files[i].bytes.length, 0);
  const exports = await instance();
  const { memory } = exports;
  const at = exports.floppyReserve(files.length, payload);
  if (at === 0) throw new RangeError(`no room for ${files.length} files of ${payload} bytes`);
  const records = new Uint32Array(memory.buffer, at, 4 * files.length);
  const view = new Uint8Array(memory.buffer);
  let next = at + recordBytes;
  files.forEach((file, i) => {
    view.set(names[i], next);
    view.set(file.bytes, next + names[i].length);
    records.set([next, names[i].length, next + names[i].length, file.bytes.length], 4 * i);
    next += names[i].length + file.bytes.length;
  });
  const reply = exports.floppyWrite(formats[format], date.getFullYear(), date.getMonth() + 1, date.getDate(),
    date.getHours(), date.getMinutes(), date.getSeconds());
  const [outcome, imageAt, imageLength, namesAt, refusalAt, refusalLength] = new Uint32Array(memory.buffer, reply, 6);
  if (outcome !== 0) throw new Error(decoder.decode(new Uint8Array(memory.buffer, refusalAt, refusalLength)));
  const written = files.map((_, i) => {
    const text = new Uint8Array(memory.buffer, namesAt + shortNameChars * i, shortNameChars);
    const end = text.indexOf(0);
    return decoder.decode(end < 0 ? text : text.subarray(0, end));
  });
  return { bytes: new Uint8Array(memory.buffer, imageAt, imageLength).slice(), names: written };
}
