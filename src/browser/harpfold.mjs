// Harpfold for browsers and Node: the converter's WebAssembly module behind
// one call. One instance serves every call; before each, its memory's data
// and stack are put back as instantiation left them and its stack pointer
// reset (a run ends by throwing out of the module, which leaves both as
// they stood), and every region the call lays out comes zeroed: no call
// sees what the one before it left.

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
      end() {
        throw ended;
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
  const start = view.slice(0, exports.__heap_base.value);
  const stackPointer = exports.__stack_pointer.value;
  return {
    exports,
    // The instance as it was after instantiation, for the next call.
    fresh(call) {
      bytesOf().set(start);
      exports.__stack_pointer.value = stackPointer;
      current = call;
      return exports;
    },
  };
});

const text = (exports, at, length) => decoder.decode(new Uint8Array(exports.memory.buffer, at, length));

// Converts one file, as the host program does with `harpfold NAME` in a
// folder that holds only that file, its standard output redirected.
//   name: the file's name; bytes: its content (a Uint8Array)
//   → { status: 0 converted, 1 refused, 2 fatal report,
//       console: the bytes written to standard output,
//       output: { name, bytes } of the EXL file when status is 0, else null }
export async function convert(name, bytes) {
  return runOnce("run", name, bytes);
}

// Turns one EXL file back into its dump, as the host program does with
// `exl2syx NAME` in the same folder: the same result, with the .syx file
// as `output`.
export async function exlToSyx(name, bytes) {
  return runOnce("runExl2syx", name, bytes);
}

async function runOnce(entry, name, bytes) {
  const tail = encoder.encode(name);
  const call = { chunks: [], input: bytes, output: null };
  // From here to the end nothing waits: no other call can come between.
  const exports = (await shared).fresh(call);
  const tailAt = exports.reserve(tail.length, bytes.length);
  if (tailAt === 0) throw new RangeError(`no room for a name of ${tail.length} bytes`);
  new Uint8Array(exports.memory.buffer).set(tail, tailAt);
  call.output = new Uint8Array(exports.outputCapacity());

  try {
    exports[entry]();
    throw new Error("the run returned instead of ending");
  } catch (error) {
    if (error !== ended) throw error;
  }
  const status = exports.status();
  let output = null;
  if (status === 0 && exports.outputCreated()) {
    const length = exports.outputLength();
    output = {
      name: text(exports, exports.outputName(), exports.outputNameLength()),
      bytes: length === call.output.length ? call.output : call.output.slice(0, length),
    };
  }
  return { status, console: joined(call.chunks), output };
}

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
  const payload = names.reduce((n, name, i) => n + name.length + files[i].bytes.length, 0);
  const exports = (await shared).fresh({ chunks: [], input: null, output: null });
  const at = exports.floppyReserve(files.length, payload);
  if (at === 0) throw new RangeError(`no room for ${files.length} files of ${payload} bytes`);
  const view = new Uint8Array(exports.memory.buffer);
  let next = at;
  files.forEach((file, i) => {
    view.set(names[i], next);
    view.set(file.bytes, next + names[i].length);
    exports.floppyFile(i, next, names[i].length, next + names[i].length, file.bytes.length);
    next += names[i].length + file.bytes.length;
  });
  const outcome = exports.floppyWrite(formats[format], date.getFullYear(), date.getMonth() + 1, date.getDate(),
    date.getHours(), date.getMinutes(), date.getSeconds());
  if (outcome !== 0) throw new Error(text(exports, exports.refusalAt(), exports.refusalLength()));
  const written = files.map((_, i) => text(exports, exports.shortNameAt(i), exports.shortNameLength(i)));
  return { bytes: new Uint8Array(exports.memory.buffer, exports.imageAt(), exports.imageLength()).slice(), names: written };
}
