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

const compiled = moduleBytes().then((bytes) => WebAssembly.compile(bytes));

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

// Converts one file, as the host program does with `harpfold NAME` in a
// folder that holds only that file, its standard output redirected.
//   name: the file's name; bytes: its content (a Uint8Array)
//   → { status: 0 converted, 1 refused, 2 fatal report,
//       console: the bytes written to standard output,
//       output: { name, bytes } of the EXL file when status is 0, else null }
export async function convert(name, bytes) {
  const tail = new TextEncoder().encode(name);
  const chunks = [];
  let memory = null;
  const instance = await WebAssembly.instantiate(await compiled, {
    harpfold: {
      console(at, length) {
        chunks.push(new Uint8Array(memory.buffer, at, length).slice());
      },
      end() {
        throw ended;
      },
    },
  });
  const { exports } = instance;
  memory = exports.memory;
  const at = exports.reserve(tail.length, bytes.length);
  if (at === 0) throw new RangeError(`no room for a file of ${bytes.length} bytes`);
  const view = new Uint8Array(memory.buffer);
  view.set(tail, at);
  view.set(bytes, at + tail.length);

  try {
    exports.run();
    throw new Error("the run returned instead of ending");
  } catch (error) {
    if (error !== ended) throw error;
  }
  const result = new Uint32Array(memory.buffer, exports.result(), 6);
  const [status, created, outputAt, outputLength, nameAt, nameLength] = result;

  let output = null;
  if (status === 0 && created) {
    output = {
      name: new TextDecoder().decode(new Uint8Array(memory.buffer, nameAt, nameLength)),
      bytes: new Uint8Array(memory.buffer, outputAt, outputLength).slice(),
    };
  }
  return { status, console: joined(chunks), output };
}
