// The web part of bench/run: the module's and the page's sizes, and in Node
// one conversion of a 65,535-byte dump through convert (a fresh instance
// included, as every run has) against the least a JavaScript copy costs: a
// new array, the header and one set. The two are timed in turns, the same
// number of times; the medians are compared. Beside them, a run on an empty
// name, which reads and writes no file: the least a fresh instance and a run
// cost. Prints one line of results.
//
//   node bench/web.mjs WEB_DIR RUNS DUMP_65535
import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { pathToFileURL } from "node:url";

const [webDir, runsText, dumpPath] = process.argv.slice(2);
const runs = Number(runsText);
const { convert } = await import(pathToFileURL(join(webDir, "harpfold.mjs")));

const dump = new Uint8Array(readFileSync(dumpPath));

function minimalCopy(data) {
  const out = new Uint8Array(18 + data.length);
  out.set([0x4b, 0x4f, 0x52, 0x47, 0x35, 0x00, 0x02]);
  out[16] = data.length & 0xff;
  out[17] = data.length >> 8;
  out.set(data, 18);
  return out;
}

const converted = await convert("dump.syx", dump);
const copied = minimalCopy(dump);
if (converted.status !== 0 || !Buffer.from(converted.output.bytes).equals(Buffer.from(copied))) {
  console.error("bench/web.mjs: convert and the minimal copy disagree");
  process.exit(1);
}

const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
const convertTimes = [];
const copyTimes = [];
const usageTimes = [];
const noFile = new Uint8Array(0);
let sink = 0;
for (let i = 0; i < runs + Math.ceil(runs / 10); i++) {
  const warm = i >= Math.ceil(runs / 10);
  let start = performance.now();
  sink += (await convert("dump.syx", dump)).output.bytes.length;
  if (warm) convertTimes.push(performance.now() - start);
  start = performance.now();
  sink += minimalCopy(dump).length;
  if (warm) copyTimes.push(performance.now() - start);
  start = performance.now();
  sink += (await convert("", noFile)).console.length;
  if (warm) usageTimes.push(performance.now() - start);
}
if (sink === 0) process.exit(1);

const c = median(convertTimes);
const m = median(copyTimes);
const u = median(usageTimes);
const wasm = statSync(join(webDir, "harpfold.wasm")).size;
const page = statSync(join(webDir, "harpfold.html")).size;
console.log(
  `harpfold.wasm ${wasm.toLocaleString("en")} bytes (target under 30,000: ${wasm < 30000 ? "met" : "MISSED"}), ` +
    `harpfold.html ${page.toLocaleString("en")} bytes; Node ${process.versions.node}, 65,535 bytes, median of ${runs}: ` +
    `convert ${(c * 1000).toFixed(1)} µs, minimal copy ${(m * 1000).toFixed(1)} µs, ` +
    `${(c / m).toFixed(2)}× (target within 5×: ${c <= 5 * m ? "met" : "MISSED"}); ` +
    `a run that touches no file ${(u * 1000).toFixed(1)} µs, ${(u / m).toFixed(2)}×`,
);
