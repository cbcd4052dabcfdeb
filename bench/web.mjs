// The web part of bench/run: the module's and the page's sizes, and in Node
// one conversion of a 65,535-byte dump through convert (putting the
// instance back included, as every run has) against the least a JavaScript
// copy costs: a new array, the header and one set. The two are timed in
// turns, the same number of times; the medians are compared. Beside them, a
// run on an empty name, which reads and writes no file: the least a run
// costs. Then a batch through the page in Chromium (with the browser
// suite's playwright-core, after `npm ci` in tests/web): BATCH copies of
// SMALL_DUMP chosen at once, the time from the choice to the last result
// shown, as the page measures it, the median of a few batches. Prints one
// line of results.
//
//   node bench/web.mjs WEB_DIR RUNS DUMP_65535 [SMALL_DUMP BATCH]
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { pathToFileURL } from "node:url";

const [webDir, runsText, dumpPath, smallPath, batchText = "0"] = process.argv.slice(2);
const runs = Number(runsText);
const batchSize = Number(batchText);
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

// The page in Chromium: the time from the chooser's change to the summary
// of the batch, taken in the page.
async function batchThroughPage() {
  const chromiumPath = ["/usr/bin/chromium", "/usr/bin/chromium-browser"].find(existsSync);
  let playwright;
  try {
    playwright = createRequire(new URL("../tests/web/package.json", import.meta.url))("playwright-core");
  } catch {
    return "the batch in Chromium not run: no playwright-core (npm ci in tests/web)";
  }
  if (!chromiumPath) return "the batch in Chromium not run: no Chromium";
  const folder = mkdtempSync(join(tmpdir(), "harpfold-bench-"));
  const browser = await playwright.chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"],
  });
  try {
    const small = readFileSync(smallPath);
    const paths = Array.from({ length: batchSize }, (_, i) => join(folder, `dump${String(i).padStart(3, "0")}.syx`));
    for (const path of paths) writeFileSync(path, small);
    const times = [];
    const page = await browser.newPage();
    await page.goto(pathToFileURL(join(webDir, "harpfold.html")).href);
    for (let round = 0; round < 5; round++) {
      const done = page.evaluate(
        (count) =>
          new Promise((resolve) => {
            let chosen = 0;
            document.getElementById("dumps").addEventListener("change", () => (chosen = performance.now()), {
              capture: true,
              once: true,
            });
            const summary = document.getElementById("summary");
            new MutationObserver((_, observer) => {
              if (!summary.textContent.startsWith(`${count} files:`)) return;
              observer.disconnect();
              resolve(performance.now() - chosen);
            }).observe(summary, { childList: true, characterData: true, subtree: true });
          }),
        batchSize,
      );
      await page.setInputFiles("#dumps", round % 2 ? paths : [...paths].reverse());
      times.push(await done);
    }
    return `${batchSize} dumps of ${small.length.toLocaleString("en")} bytes through the page in Chromium ${browser.version()}: ${median(times).toFixed(0)} ms from choosing them to the last result shown (median of ${times.length})`;
  } finally {
    await browser.close();
    rmSync(folder, { recursive: true, force: true });
  }
}
const batch = batchSize > 0 ? await batchThroughPage() : "the batch in Chromium not run";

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
    `a run that touches no file ${(u * 1000).toFixed(1)} µs, ${(u / m).toFixed(2)}×; ${batch}`,
);
