// The page in one browser engine (HARPFOLD_ENGINE: chromium, firefox or
// webkit; each has a thin driver in engines/), opened over HTTP on
// 127.0.0.1 and straight from the disk. Every case is written once and runs
// in every engine: batches chosen and dropped, their transcripts and
// downloads against the host program, the floppy image read back with
// mtools, the keyboard alone, 200 % zoom, and axe-core's WCAG 2.1 A and AA
// rules. Every driver captures a download as the file the browser saved.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { pathToFileURL } from "node:url";

import { freeBytes, mtoolsImage, readImage } from "./disk.mjs";
import { bytesOf, dump, exl, expected, hostExl2syx, hostProgram, runHost, webDir } from "./host.mjs";

const engineName = process.env.HARPFOLD_ENGINE ?? "chromium";
const { launch } = await import(`./engines/${engineName}.mjs`);

const pagePath = join(webDir, "harpfold.html");
const axeSource = readFileSync(new URL("node_modules/axe-core/axe.min.js", import.meta.url), "utf8");
const screenshots = process.env.HARPFOLD_SCREENSHOTS;
const wide = { width: 1280, height: 900 };
// 200 % zoom in that window: half the CSS pixels across.
const zoomed = { width: 640, height: 900 };
// A phone held upright.
const narrow = { width: 390, height: 844 };

const batch = [
  { name: "song.syx", bytes: dump(3000) },
  { name: "cut.syx", bytes: dump(3000).slice(0, 1200) },
  { name: "Ärger Dump 1.syx", bytes: dump(70) },
];
const bigBatch = (count) => Array.from({ length: count }, (_, i) => ({ name: `big${i}.syx`, bytes: dump(65535) }));

// What the page shows of a console: its lines, the bell as ^G.
function asShown(consoleBytes) {
  return new TextDecoder().decode(consoleBytes).replaceAll("\r\n", "\n").replace(/\n$/, "").replaceAll("\u0007", "^G");
}

let engine;
let server;
let requests = [];
let scratch;

before(async () => {
  engine = await launch();
  const page = readFileSync(pagePath);
  server = createServer((request, response) => {
    requests.push(request.url);
    if (request.url !== "/harpfold.html") {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "content-type": "text/html; charset=utf-8" }).end(page);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  scratch = mkdtempSync(join(tmpdir(), "harpfold-browser-"));
  console.log(engine.version);
});

after(async () => {
  await engine?.close();
  server?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const httpUrl = () => `http://127.0.0.1:${server.address().port}/harpfold.html`;

// Watches the page from inside: the errors it raises and the policy it
// breaks.
function watch() {
  const errors = [];
  addEventListener("error", (event) => errors.push(event.message));
  addEventListener("unhandledrejection", (event) => errors.push(String(event.reason)));
  document.addEventListener("securitypolicyviolation", (event) =>
    errors.push(`blocked by ${event.violatedDirective}: ${event.blockedURI}`),
  );
  window.harpfoldTest = { errors };
}

// Opens the page for the case `t`, closed when the case ends.
async function openPage(t, url = httpUrl(), size = wide) {
  const page = await engine.newPage(size);
  t.after(() => page.close());
  await page.goto(url);
  await page.evaluate(watch);
  return page;
}

async function until(page, fn, arg, what) {
  const deadline = Date.now() + 60000;
  for (;;) {
    const value = await page.evaluate(fn, arg);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Writes `files` to disk (a folder each where a name repeats) and chooses
// them in the page's file chooser.
let chosenBatches = 0;
async function choose(page, files) {
  const folder = join(scratch, String(chosenBatches++));
  const paths = files.map((file, i) => {
    const sub = join(folder, String(i));
    mkdirSync(sub, { recursive: true });
    writeFileSync(join(sub, file.name), file.bytes);
    return join(sub, file.name);
  });
  await page.choose("#dumps", paths);
}

// Files dropped on the page's heading, as the page's own script receives
// them from a drag out of a file manager.
function drop(page, files) {
  return page.evaluate(
    (dropped) => {
      const transfer = new DataTransfer();
      for (const file of dropped) transfer.items.add(new File([new Uint8Array(file.bytes)], file.name));
      const target = document.querySelector("h1");
      for (const type of ["dragenter", "dragover", "drop"]) {
        target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }
    },
    files.map((file) => ({ name: file.name, bytes: [...file.bytes] })),
  );
}

// Waits for the batch's summary, then reads each result as shown.
async function results(page, count) {
  await until(page, (n) => document.querySelectorAll("#runs > li").length === n && !/…$/.test(document.getElementById("summary").textContent), count, `${count} results`);
  return page.evaluate(() =>
    [...document.querySelectorAll("#runs > li")].map((item) => ({
      heading: item.querySelector("h3").textContent,
      transcript: item.querySelector("pre").textContent,
      links: [...item.querySelectorAll("a")].map((link) => link.textContent),
    })),
  );
}

// Checks the results of a batch against the host program (a file's `host`,
// or harpfold), file by file: each numbered, its transcript, and its
// download saved and compared.
async function checkResults(t, page, files) {
  const shown = await results(page, files.length);
  for (const [i, file] of files.entries()) {
    const host = runHost(file.name, file.bytes, file.host);
    assert.equal(shown[i].heading, `${i + 1}. ${file.name}`);
    assert.equal(shown[i].transcript, asShown(host.console), `transcript of ${file.name}`);
    if (host.output === null) {
      assert.deepEqual(shown[i].links, [], `${file.name} offers no file`);
      continue;
    }
    assert.deepEqual(shown[i].links, [host.output.name]);
    const download = await page.download(() => page.click(`#runs > li:nth-child(${i + 1}) a[download]`));
    assert.equal(download.name, host.output.name);
    assert.ok(Buffer.from(download.bytes).equals(Buffer.from(host.output.bytes)), `${host.output.name} differs from the host's`);
  }
}

async function pageErrors(page) {
  return page.evaluate(() => window.harpfoldTest.errors);
}

// The resources the page fetched besides itself and its own blobs.
function fetched(page) {
  return page.evaluate(() =>
    performance.getEntriesByType("resource").map((entry) => entry.name).filter((name) => !name.startsWith("blob:")),
  );
}

// The floppy section's state: the button, the message, the table's rows.
function floppyState(page) {
  return page.evaluate(() => ({
    shown: !document.getElementById("floppy").hidden,
    disabled: document.getElementById("make-image").disabled,
    message: document.getElementById("floppy-message").textContent,
    advice: document.getElementById("floppy-advice").hidden ? null : document.getElementById("floppy-advice").textContent,
    rows: document.getElementById("floppy-names").hidden
      ? null
      : [...document.querySelectorAll("#floppy-names tbody tr")].map((row) => [...row.cells].map((cell) => cell.textContent)),
  }));
}

// The focused element as a person would name it: its id, its label or its text.
function focused(page) {
  return page.evaluate(() => {
    const element = document.activeElement;
    return element.id || element.getAttribute("aria-label") || element.textContent;
  });
}

function chooseFormat(page, value) {
  return page.click(`input[name=format][value="${value}"]`);
}

// axe-core's WCAG 2.1 A and AA rules on the page as it stands.
async function axeViolations(t, page, state) {
  await page.evaluate((source) => {
    if (window.axe) return;
    const script = document.createElement("script");
    script.textContent = source;
    document.head.append(script);
  }, axeSource);
  const outcome = await page.evaluate(async () => {
    const run = await window.axe.run(document, {
      runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] },
    });
    return {
      passes: run.passes.length,
      violations: run.violations.map((rule) => `${rule.id}: ${rule.nodes.map((node) => node.target.join(" ")).join(", ")}`),
    };
  });
  t.diagnostic(`axe, ${state}: ${outcome.violations.length} violations, ${outcome.passes} rules passed`);
  return outcome.violations;
}

for (const origin of ["http", "file"]) {
  describe(`the page from ${origin === "http" ? "127.0.0.1" : "file://"}`, () => {
    const url = () => (origin === "http" ? httpUrl() : pathToFileURL(pagePath).href);

    test("a batch of three chosen at once: numbered, transcripts and downloads as the host's", async (t) => {
      requests = [];
      const page = await openPage(t, url());
      await choose(page, batch);
      await checkResults(t, page, batch);
      assert.equal(await page.evaluate(() => document.getElementById("summary").textContent), "3 files: 2 converted, 1 refused.");
      assert.deepEqual(await fetched(page), [], "requests besides the page");
      if (origin === "http") assert.deepEqual(requests, ["/harpfold.html"], "requests the server saw");
      assert.deepEqual(await pageErrors(page), []);
    });

    test("files dropped anywhere on the page", async (t) => {
      t.diagnostic("no driver can drag files in from outside the browser: they are dropped by drag events made in the page");
      const page = await openPage(t, url());
      const dropped = [batch[2], { name: "empty.syx", bytes: new Uint8Array() }];
      await drop(page, dropped);
      await checkResults(t, page, dropped);
      assert.deepEqual(await pageErrors(page), []);
    });
  });
}

// ---- The page's own words above each transcript: what happened and what
// to do, one line for every outcome.

const x2s = expected.exl2syx;
const rename = "Rename the file and choose it again.";
// The line for a refusal (status 1), by the program's text the transcript
// holds, the first that matches; `words` takes the file's size and whether
// the page turned an EXL file back.
const refusalWords = [
  { holds: [expected.usage, x2s.usage], words: () => "The file's name is empty or only blanks, and the converter needs a name. Rename the file, for example to song.syx, and choose it again." },
  {
    holds: [expected.not_found, x2s.missing[1]],
    words: (size) =>
      size === 0
        ? "The file is empty. Save the dump again and choose the new file."
        : "The converter did not find the file under its name: blanks at the start or end of a name are not part of it. Rename the file without them and choose it again.",
  },
  { holds: [expected.not_sysex[1]], words: () => "Not a SysEx dump: it must begin with F0 and end with F7. Choose the dump itself, saved whole; no other kind of file can be converted." },
  {
    holds: [expected.would_overwrite[1]],
    words: (size, back) =>
      back
        ? "This EXL file's name ends in .syx, the name its dump would get. Rename it to end in .exl and choose it again."
        : "This dump's name ends in .exl, the name its EXL file would get. Rename it to end in .syx and choose it again.",
  },
  { holds: [expected.size_refusal[0]], words: () => "Larger than 65,535 bytes, the most one EXL file holds: this dump cannot go on the instrument's disk as one file." },
  { holds: [x2s.not_exl[1]], words: () => "This file begins like an EXL file, but its header is damaged or it is too short: it cannot be turned back into a dump. Copy it from the disk again." },
  { holds: [x2s.wrong_length[0]], words: () => "This EXL file is damaged: its header gives another length than the file holds (it was cut short or has bytes added). Copy it from the disk again." },
  { holds: [x2s.not_sysex[0]], words: () => "The dump inside this EXL file does not begin with F0 and end with F7: it cannot be turned back into a dump." },
];
// The line for a fatal report (status 2), by the fault it reports.
const reportWords = {
  BadFileName: `The file's name holds a character the converter cannot take (such as * ? | or a tab), or a part longer than 255 characters. ${rename}`,
  PathNotFound: `The file's name holds a \\ or /, which the converter reads as a folder, and there is no such folder. ${rename}`,
  NoSuchDrive: `The file's name begins with a letter and a colon (such as q:), which the converter reads as a drive. ${rename}`,
  AccessDenied: `The converter read the file's name as a folder's, not a file's. ${rename}`,
};

// What the page must say of a run: its status and transcript (the bytes as
// the data file has them), the file's size, and whether it was turned back.
function wordsFor(status, transcript, size, back) {
  if (status === 0) {
    return back
      ? "This file is an EXL file: it was turned back into its dump. Download the dump (.syx) below."
      : "Converted: download the EXL file below, or put it on a floppy image further down.";
  }
  if (status === 2) {
    const fault = Object.keys(reportWords).find((name) => transcript.includes(`\r\n${expected.reports[name]}${expected.report_middle}`));
    assert.ok(fault, `a report with words of its own: ${JSON.stringify(transcript)}`);
    return reportWords[fault];
  }
  const refusal = refusalWords.find((row) => row.holds.some((text) => transcript.includes(text)));
  assert.ok(refusal, `a refusal with words of its own: ${JSON.stringify(transcript)}`);
  return refusal.words(size, back);
}

// A report's address, masked as the data file has it.
const masked = (text) => text.replace(/ at address [0-9A-F]{4}:[0-9A-F]{4}$/gm, " at address XXXX:XXXX");

test("every case of the shared table, dropped at 390 px: the page's own line above the program's transcript, in the window", async (t) => {
  const decoder = new TextDecoder("utf-8", { fatal: true });
  const startsAsExl = (bytes) => bytes.length >= expected.exl_fixed.length && expected.exl_fixed.every((b, i) => bytes[i] === b);
  // Each row as the module runs it: its arguments joined as one name, the
  // row's file of that name or an empty one. The page turns a file back
  // when it begins as an EXL file; where that is the row's own program the
  // row is the model, elsewhere the host's program of the page's choice.
  const rows = expected.cases.filter((row) => row.platforms.includes("web")).map((row) => {
    const tail = row.args.join(" ");
    const bytes = row.before[tail] === undefined ? new Uint8Array() : bytesOf(row.before[tail]);
    const back = startsAsExl(bytes);
    const name = decoder.decode(bytesOf(tail));
    let model = { status: row.status, console: bytesOf(row.console) };
    if ((row.program === "exl2syx") !== back) model = runHost(name, bytes, back ? hostExl2syx : hostProgram);
    return { row, name, bytes, back, model };
  });
  const page = await openPage(t, httpUrl(), narrow);
  await dropLarge(page, rows);
  await results(page, rows.length);
  const shown = await page.evaluate(() => {
    const right = document.documentElement.clientWidth;
    return [...document.querySelectorAll("#runs > li")].map((item) => {
      const line = item.querySelector(".outcome");
      const box = line.getBoundingClientRect();
      return {
        heading: item.querySelector("h3").textContent,
        line: line.textContent,
        before: line.nextElementSibling === item.querySelector("pre"),
        inWindow: box.left >= 0 && box.right <= right,
        transcript: item.querySelector("pre").textContent,
      };
    });
  });
  const met = new Map();
  rows.forEach(({ row, name, bytes, back, model }, i) => {
    const what = `${row.name} (${JSON.stringify(name)})`;
    assert.equal(shown[i].heading, `${i + 1}. ${name}`, `${what}: the name as dropped`);
    assert.equal(masked(shown[i].transcript), masked(asShown(model.console)), `${what}: the transcript`);
    const line = wordsFor(model.status, new TextDecoder().decode(model.console), bytes.length, back);
    assert.equal(shown[i].line, line, `${what}: the line`);
    assert.ok(shown[i].before, `${what}: the line is above the transcript`);
    assert.ok(shown[i].inWindow, `${what}: the line is inside the window`);
    met.set(line, (met.get(line) ?? 0) + 1);
  });
  t.diagnostic(`${rows.length} cases, ${met.size} different lines`);
  const layout = await page.evaluate(() => ({ width: document.documentElement.scrollWidth, window: document.documentElement.clientWidth }));
  assert.ok(layout.width <= layout.window, `the page is ${layout.width} px wide in a ${layout.window} px window`);
  assert.deepEqual(await pageErrors(page), []);
});

test("a second batch says that it replaced the first", async (t) => {
  const page = await openPage(t);
  await choose(page, batch);
  await results(page, 3);
  await choose(page, [batch[0]]);
  await checkResults(t, page, [batch[0]]);
  assert.equal(
    await page.evaluate(() => document.getElementById("summary").textContent),
    "1 file: 1 converted. These replace the results of the batch before (3 files).",
  );
});

test("an EXL file, whatever its name, is turned back into its dump; it goes on no floppy", async (t) => {
  const page = await openPage(t);
  const files = [
    { name: "bank.dat", bytes: exl(dump(2500)), host: hostExl2syx },
    { name: "song.syx", bytes: dump(300) },
    { name: "cut.exl", bytes: exl(dump(300)).slice(0, 200), host: hostExl2syx },
  ];
  await choose(page, files);
  await checkResults(t, page, files);
  const image = await page.download(() => page.click("#make-image"));
  assert.equal(image.name, "harpfold.img");
  assert.deepEqual((await floppyState(page)).rows, [["2", "SONG.EXL", "song.exl"]]);
  assert.deepEqual(await pageErrors(page), []);
});

test("files of the same name are told apart by their numbers, in the results and on the disk", async (t) => {
  const page = await openPage(t);
  const same = [
    { name: "same.syx", bytes: dump(100) },
    { name: "same.syx", bytes: dump(200) },
    { name: "Caf\u00e9.syx", bytes: dump(300) },
    { name: "Cafe\u0301.syx", bytes: dump(400) },
  ];
  await choose(page, same);
  await checkResults(t, page, same);
  const image = await page.download(() => page.click("#make-image"));
  const { rows } = await floppyState(page);
  assert.deepEqual(rows.map((row) => row[0]), ["1", "2", "3", "4"]);
  assert.deepEqual(rows.map((row) => row[2]), ["same.exl", "same.exl", "Caf\u00e9.exl", "Cafe\u0301.exl"]);
  const onDisk = readImage(image.bytes).files;
  assert.deepEqual(onDisk.map((file) => file.name), rows.map((row) => row[1]));
  onDisk.forEach((file, i) => assert.equal(file.bytes.length, 18 + same[i].bytes.length, `result ${i + 1}'s file`));
});

test("the keyboard alone: past the results to the image, a format and the download", async (t) => {
  const page = await openPage(t);
  await choose(page, batch);
  await results(page, 3);
  const reached = [];
  for (let i = 0; i < 7; i++) {
    await page.press("Tab");
    reached.push(await focused(page));
  }
  // The transcripts fit the window: none is a stop of its own. The new
  // image comes first in the floppy section, then the image the user has.
  assert.deepEqual(reached, ["dumps", "to-floppy", "song.exl", "Ärger Dump 1.exl", "format-720", "make-image", "image-file"]);

  await page.evaluate(() => document.getElementById("dumps").focus());
  await page.press("Tab");
  assert.equal(await focused(page), "to-floppy");
  await page.press("Enter");
  await page.press("Tab");
  assert.equal(await focused(page), "format-720");
  await page.press("ArrowDown");
  assert.equal(await page.evaluate(() => document.querySelector("input[name=format]:checked").value), "1440");
  await page.press("Tab");
  assert.equal(await focused(page), "make-image");
  const image = await page.download(() => page.press("Enter"));
  assert.equal(image.name, "harpfold.img");
  assert.match(readImage(image.bytes).info, /sectors per track: 18\b/);
  assert.deepEqual(await pageErrors(page), []);
});

test("at 200 % zoom nothing is wider than the window but a transcript, which the keyboard reaches", async (t) => {
  const page = await openPage(t, httpUrl(), zoomed);
  const long = { name: `${"LongName".repeat(24)}.syx`, bytes: dump(500) };
  const files = [...batch, long];
  await choose(page, files);
  await results(page, files.length);
  await page.download(() => page.click("#make-image"));
  const layout = await page.evaluate(() => {
    const root = document.documentElement;
    const oneLine = (cell) => {
      const range = document.createRange();
      range.selectNodeContents(cell);
      return range.getClientRects().length === 1;
    };
    return {
      width: root.scrollWidth,
      window: root.clientWidth,
      widest: Math.max(...[...document.querySelectorAll("body *")].filter((e) => !e.parentElement.closest("pre")).map((e) => e.getBoundingClientRect().right)),
      shortNamesOnOneLine: [...document.querySelectorAll("#floppy-names tbody td:nth-child(2)")].map(oneLine),
      transcripts: [...document.querySelectorAll("pre.console")].map((pre) => ({
        scrolls: pre.scrollWidth > pre.clientWidth,
        tabIndex: pre.tabIndex,
        label: pre.getAttribute("aria-label"),
      })),
      // Below the last line of a transcript that scrolls, the room left in
      // its box, and whether its scrollbar is drawn over the box (as
      // WebKit's is) rather than beside the content.
      belowLastLine: [...document.querySelectorAll("pre.console")]
        .filter((pre) => pre.scrollWidth > pre.clientWidth)
        .map((pre) => {
          const range = document.createRange();
          range.selectNodeContents(pre);
          const lastLine = Math.max(...[...range.getClientRects()].map((rect) => rect.bottom));
          const box = pre.getBoundingClientRect();
          const style = getComputedStyle(pre);
          const border = parseFloat(style.borderTopWidth) + parseFloat(style.borderBottomWidth);
          return { room: box.top + pre.clientTop + pre.clientHeight - lastLine, over: pre.offsetHeight - border === pre.clientHeight };
        }),
    };
  });
  assert.ok(layout.width <= layout.window, `the page is ${layout.width} px wide in a ${layout.window} px window`);
  assert.ok(layout.widest <= layout.window, `an element reaches ${layout.widest} px in a ${layout.window} px window`);
  assert.deepEqual(layout.shortNamesOnOneLine, [true, true, true], "an 8.3 name broken over lines");
  // A transcript is a stop of its own, and named, only where it scrolls:
  // here the long name's, whose lines are longer than the window.
  assert.deepEqual(
    layout.transcripts,
    files.map((file, i) => {
      const scrolls = i === files.length - 1;
      return { scrolls, tabIndex: scrolls ? 0 : -1, label: scrolls ? `Transcript for ${file.name}` : null };
    }),
  );
  // A scrollbar drawn over the box must not cover the last line.
  for (const { room, over } of layout.belowLastLine) {
    assert.ok(room >= (over ? 12 : 0), `${room} px below a transcript's last line, its scrollbar ${over ? "over" : "beside"} it`);
  }
  await page.evaluate(() => document.getElementById("dumps").focus());
  const reached = [];
  for (let i = 0; i < 5; i++) {
    await page.press("Tab");
    reached.push(await focused(page));
  }
  assert.deepEqual(reached, ["to-floppy", "song.exl", "Ärger Dump 1.exl", `Transcript for ${long.name}`, long.name.replace(/syx$/, "exl")]);
});

test("the floppy image of a batch holds every file it converted, as mtools reads it", async (t) => {
  const page = await openPage(t);
  await choose(page, batch);
  await results(page, 3);
  assert.ok(await page.evaluate(() => document.getElementById("format-720").checked), "720 KB is the default");
  const image = await page.download(() => page.click("#make-image"));
  assert.equal(image.name, "harpfold.img");
  const read = readImage(image.bytes);
  assert.match(read.info, /sectors per track: 9\b/);
  assert.equal(image.bytes.length, 737280);
  assert.ok(read.clean, read.fsck);
  const { rows, message } = await floppyState(page);
  assert.equal(message, "harpfold.img: 2 files on a 720 KB floppy.");
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll(".image-name")].map((element) => element.textContent)), ["harpfold.img", "harpfold.img"]);
  assert.deepEqual(rows, [
    ["1", "SONG.EXL", "song.exl"],
    ["3", "_RGER_~1.EXL", "Ärger Dump 1.exl"],
  ]);
  const outputs = batch.map((file) => runHost(file.name, file.bytes).output).filter(Boolean);
  assert.deepEqual(read.files.map((file) => file.name), rows.map((row) => row[1]));
  read.files.forEach((file, i) => {
    assert.ok(Buffer.from(file.bytes).equals(Buffer.from(outputs[i].bytes)), `${file.name} differs from the host's`);
  });
  assert.deepEqual(await pageErrors(page), []);
});

// What the page says of a batch of EXL files (their sizes) too large for an
// empty floppy of `format`, from the disk mtools formats: the message's end,
// by how many KB and that a second disk takes the rest (said once), and the
// line above the button, how many of its first files fit when each takes
// whole clusters in order.
function secondDiskWords(format, sizes) {
  const empty = mtoolsImage(format, "EMPTY", []);
  const { info } = readImage(empty);
  const clusterBytes = Number(/sector size: (\d+)/.exec(info)[1]) * Number(/cluster size: (\d+) sectors/.exec(info)[1]);
  const free = freeBytes(empty);
  const taken = sizes.map((size) => Math.ceil(size / clusterBytes) * clusterBytes);
  let fitting = 0;
  for (let room = free; fitting < sizes.length && taken[fitting] <= room; fitting++) room -= taken[fitting];
  const over = Math.ceil((taken.reduce((a, b) => a + b, 0) - free) / 1024);
  const rest = sizes.length - fitting;
  return {
    end: `The batch needs ${over} KB more than the disk holds; a second disk takes the rest. No image can be made.`,
    advice: `Its first ${fitting} files fit: choose them as a batch of their own for this disk, then ${rest === 1 ? "the last file" : `the other ${rest}`} for a second disk.`,
  };
}

// A floppy part's message and advice say by how much and what a second
// disk takes as `model` does, each once.
function saysSecondDisk(state, model) {
  assert.ok(state.message.endsWith(model.end), `${JSON.stringify(state.message)} does not end ${JSON.stringify(model.end)}`);
  assert.equal(state.advice, model.advice);
  const said = `${state.message} ${state.advice}`;
  assert.equal(said.split(" KB more ").length, 2, `the size said other than once: ${said}`);
  assert.equal(said.split("second disk takes").length, 2, `a second disk said other than once: ${said}`);
}

test("a batch too large for the floppy says so as it is shown, by how much and what a second disk takes, with the button unavailable", async (t) => {
  const page = await openPage(t);
  await choose(page, bigBatch(12));
  await results(page, 12);
  const refused = await until(page, () => document.getElementById("make-image").disabled && document.getElementById("floppy-message").textContent, undefined, "the refusal");
  assert.match(refused, /^Too many bytes for a 720 KB floppy: .*"big10\.exl".* No image can be made\.$/);
  const exlSize = (count) => Array(count).fill(18 + 65535);
  saysSecondDisk(await floppyState(page), secondDiskWords("720", exlSize(12)));
  await chooseFormat(page, "1440");
  await until(page, () => !document.getElementById("make-image").disabled, undefined, "the button again");
  assert.deepEqual(await floppyState(page), { shown: true, disabled: false, message: "", advice: null, rows: null });

  await choose(page, bigBatch(23));
  await results(page, 23);
  const state = await floppyState(page);
  assert.equal(state.disabled, true);
  assert.match(state.message, /^Too many bytes for a 1\.44 MB floppy: .*"big22\.exl".* No image can be made\.$/);
  saysSecondDisk(state, secondDiskWords("1440", exlSize(23)));
  assert.deepEqual(await pageErrors(page), []);
});

test("axe-core: no WCAG 2.1 A or AA violation as the page opens, after a batch with a refusal, with an image refused", async (t) => {
  const page = await openPage(t);
  assert.deepEqual(await axeViolations(t, page, "as the page opens"), []);
  await choose(page, batch);
  await results(page, 3);
  assert.deepEqual(await axeViolations(t, page, "after a batch with a refusal"), []);
  if (screenshots) await page.screenshot(join(screenshots, `${engine.name}-batch.png`));
  await choose(page, bigBatch(12));
  await results(page, 12);
  await chooseFormat(page, "720");
  await until(page, () => document.getElementById("make-image").disabled, undefined, "the refusal");
  assert.deepEqual(await axeViolations(t, page, "with a floppy image refused"), []);
  await page.evaluate(() => document.getElementById("floppy-message").scrollIntoView({ block: "center" }));
  if (screenshots) await page.screenshot(join(screenshots, `${engine.name}-refused.png`));
  // On a phone, last: WebKit's driver holds one page at a time.
  const phone = await openPage(t, httpUrl(), narrow);
  await choose(phone, batch);
  await results(phone, 3);
  assert.deepEqual(await axeViolations(t, phone, "after a batch with a refusal, at 390 px"), []);
  if (screenshots) {
    await phone.evaluate(() => document.getElementById("result-2").scrollIntoView());
    await phone.screenshot(join(screenshots, `${engine.name}-batch-390.png`));
  }
});

// The opened image's list as shown: each file's path (with its dump's
// link), size and date.
const listed = (page) =>
  page.evaluate(() => [...document.querySelectorAll("#opened-files tbody tr")].map((row) => [...row.cells].map((cell) => cell.textContent)));

test("a floppy image mtools made: opened, its files listed and saved, a batch added and read back by mtools", async (t) => {
  const page = await openPage(t);
  const date = new Date(2025, 4, 17, 9, 41, 36);
  const onDisk = [
    { path: "OLD.EXL", bytes: dump(500), date },
    { path: "song.exl", bytes: dump(40), date },
    { path: "SONGS/Inner Song.exl", bytes: dump(2100), date },
  ];
  const folder = join(scratch, "image");
  mkdirSync(folder, { recursive: true });
  const imagePath = join(folder, "DSKA0003.IMG");
  writeFileSync(imagePath, mtoolsImage("720", "MTOOLS", onDisk));
  await page.choose("#image-file", [imagePath]);
  const opened = await until(page, () => document.getElementById("opened-message").textContent, undefined, "the image opened");
  assert.match(opened, /^DSKA0003\.IMG: a 720 KB floppy, labelled MTOOLS, 3 files, [\d]+ bytes free\.$/);
  assert.deepEqual(
    await listed(page),
    onDisk.map((file) => [file.path, `${file.bytes.length} bytes`, "2025-05-17 09:41"]),
  );
  const saved = await page.download(() => page.click("#opened-files tbody tr:nth-child(3) a"));
  assert.equal(saved.name, "Inner Song.exl");
  assert.ok(Buffer.from(saved.bytes).equals(Buffer.from(onDisk[2].bytes)), "the file saved from the image differs");

  await choose(page, batch);
  await results(page, 3);
  assert.ok(await page.evaluate(() => !document.getElementById("add-to-image").hidden), "adding is offered");
  await page.click("#add-image");
  const refused = await until(page, () => document.getElementById("add-message").textContent, undefined, "the clash");
  assert.equal(refused, '"song.exl" would be named SONG.EXL, which is on the disk already. No image was made.');
  assert.ok(await page.evaluate(() => document.getElementById("add-advice").hidden), "a clash needs no second disk");
  await page.click("#replace");
  const image = await page.download(() => page.click("#add-image"));
  assert.equal(image.name, "DSKA0003.IMG");
  const read = readImage(image.bytes);
  assert.ok(read.clean, read.fsck);
  const outputs = batch.map((file) => runHost(file.name, file.bytes).output).filter(Boolean);
  assert.deepEqual(read.files.map((file) => file.name), ["OLD.EXL", "SONG.EXL", "_RGER_~1.EXL"]);
  assert.ok(Buffer.from(read.files[0].bytes).equals(Buffer.from(onDisk[0].bytes)), "OLD.EXL changed");
  read.files.slice(1).forEach((file, i) => {
    assert.ok(Buffer.from(file.bytes).equals(Buffer.from(outputs[i].bytes)), `${file.name} differs from the host's`);
  });
  // Said once the image is listed again as saved.
  await until(page, () => document.getElementById("add-message").textContent, undefined, "the image added to");
  const added = await page.evaluate(() => ({
    message: document.getElementById("add-message").textContent,
    rows: [...document.querySelectorAll("#added-names tbody tr")].map((row) => [...row.cells].map((cell) => cell.textContent)),
    caption: document.querySelector("#opened-files caption").textContent,
    imageNames: [...document.querySelectorAll(".image-name")].map((element) => element.textContent),
  }));
  assert.deepEqual(added, {
    // Of the two files, one took the place of song.exl.
    message: 'DSKA0003.IMG: 1 file added, 1 replaced. The file replaced: "song.exl".',
    rows: [
      ["1", "SONG.EXL", "song.exl"],
      ["3", "_RGER_~1.EXL", "Ärger Dump 1.exl"],
    ],
    caption: "Files on DSKA0003.IMG",
    // The emulator note names the image the user now has.
    imageNames: ["DSKA0003.IMG", "DSKA0003.IMG"],
  });
  // The list shows the image as it was saved; each EXL file offers its dump
  // too (the files of the disk mtools made are dumps named .exl).
  assert.deepEqual((await listed(page)).map((row) => row[0]), [
    "OLD.EXL",
    "SONG.EXL (its dump: SONG.syx)",
    "_RGER_~1.EXL (its dump: _RGER_~1.syx)",
    "SONGS/Inner Song.exl",
  ]);
  const dumpBack = await page.download(() => page.click("#opened-files tbody tr:nth-child(2) a.dump"));
  assert.equal(dumpBack.name, "SONG.syx");
  assert.ok(Buffer.from(dumpBack.bytes).equals(Buffer.from(batch[0].bytes)), "the dump taken back differs");
  assert.deepEqual(await axeViolations(t, page, "with an image opened and added to"), []);
  assert.deepEqual(await pageErrors(page), []);
});

// ---- Taking files off an opened image.

const removalDate = new Date(2025, 4, 17, 9, 41, 36);
// An image mtools made: long names, a folder in a folder.
const removalFiles = [
  { path: "OLD.EXL", bytes: dump(500), date: removalDate },
  { path: "song.exl", bytes: dump(40), date: removalDate },
  { path: "My Song 2.exl", bytes: dump(3000), date: removalDate },
  { path: "BANKS/OLD.SYX", bytes: dump(40), date: removalDate },
  { path: "BANKS/MORE/Inner Song.exl", bytes: dump(2100), date: removalDate },
];

// Each file's box: the text of what names it, and whether it is ticked;
// null for a file without one.
function removalBoxes(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll("#opened-files tbody tr")].map((row) => {
      const box = row.querySelector("input[type=checkbox]");
      return box && { name: document.getElementById(box.getAttribute("aria-labelledby")).textContent, checked: box.checked };
    }),
  );
}

const boxOf = (path) => `#opened-files input[type=checkbox][value="${path}"]`;

// The files of `image` as mtools reads them, by path, and whether fsck.fat
// finds it clean.
function mtoolsFiles(image) {
  const read = readImage(image, { folders: true });
  assert.ok(read.clean, read.fsck);
  return new Map(read.files.map((file) => [file.name, Buffer.from(file.bytes)]));
}

for (const size of [wide, narrow]) {
  test(`files taken off an mtools image at ${size.width} px, a refusal changing nothing, then a batch added with one replacing: each download as mtools and fsck.fat read it`, async (t) => {
    const page = await openPage(t, httpUrl(), size);
    const folder = join(scratch, `remove-${size.width}`);
    mkdirSync(folder, { recursive: true });
    const imagePath = join(folder, "DSKA0007.IMG");
    const original = mtoolsImage("720", "MTOOLS", removalFiles);
    writeFileSync(imagePath, original);
    await page.choose("#image-file", [imagePath]);
    await until(page, () => document.getElementById("opened-message").textContent, undefined, "the image opened");
    assert.deepEqual(await removalBoxes(page), removalFiles.map((file) => ({ name: file.path, checked: false })));
    const shot = async (name) => {
      if (!screenshots) return;
      await page.evaluate(() => document.getElementById("opened-heading").scrollIntoView());
      await page.screenshot(join(screenshots, `${engine.name}-${name}-${size.width}.png`), "#opened");
    };
    // Run in the page.
    const removeMessage = () => document.getElementById("remove-message").textContent;

    await page.click("#remove-chosen");
    assert.equal(await until(page, removeMessage, undefined, "the message"), "No file is chosen: tick the files to take off first.");

    const gone = ["My Song 2.exl", "BANKS/OLD.SYX"];
    for (const path of gone) await page.click(boxOf(path));
    assert.deepEqual((await removalBoxes(page)).map((box) => box.checked), removalFiles.map((file) => gone.includes(file.path)));
    assert.deepEqual(await axeViolations(t, page, `files chosen for removal at ${size.width} px`), []);
    await shot("remove-chosen");

    // The list offers only the disk's files: a refusal is made by pointing
    // one more box at a path the module refuses, which refuses them all.
    t.diagnostic("each refusal is made by giving a box a path that is not a file of the disk");
    const shown = await listed(page);
    const openedWords = await page.evaluate(() => document.getElementById("opened-message").textContent);
    for (const [path, words] of [
      ["BANKS/MORE", '"BANKS/MORE" is a folder, not a file; no file was removed.'],
      ["GONE.EXL", '"GONE.EXL" is not on the disk; no file was removed.'],
    ]) {
      await page.evaluate((value) => Object.assign(document.querySelector("#opened-files input[type=checkbox]"), { value, checked: true }), path);
      await page.click("#remove-chosen");
      assert.equal(await until(page, (expected) => document.getElementById("remove-message").textContent === expected && expected, words, `the refusal of ${path}`), words);
      assert.deepEqual(await listed(page), shown, "the list changed");
      assert.equal(await page.evaluate(() => document.getElementById("opened-message").textContent), openedWords);
      assert.deepEqual((await removalBoxes(page)).map((box) => box.checked), [true, false, true, true, false], "a box was cleared");
    }
    await page.evaluate(() => Object.assign(document.querySelector("#opened-files input[type=checkbox]"), { value: "OLD.EXL", checked: false }));

    // The download: the image without them, everything else as mtools made
    // it (so the refusals left the image as it was), the room they took free.
    const removed = await page.download(() => page.click("#remove-chosen"));
    assert.equal(removed.name, "DSKA0007.IMG");
    const made = mtoolsFiles(original);
    const left = mtoolsFiles(removed.bytes);
    assert.deepEqual([...left.keys()], [...made.keys()].filter((path) => !gone.includes(path)));
    for (const [path, bytes] of left) assert.ok(bytes.equals(made.get(path)), `${path} changed`);
    // 3000 bytes and 40: three clusters of 1024 bytes and one.
    assert.equal(freeBytes(removed.bytes), freeBytes(original) + 4 * 1024);
    const removedWords = await until(page, removeMessage, undefined, "the removal said");
    assert.equal(removedWords, 'DSKA0007.IMG: 2 files removed: "My Song 2.exl", "BANKS/OLD.SYX".');
    assert.deepEqual((await listed(page)).map((row) => row[0]), ["OLD.EXL", "song.exl", "BANKS/MORE/Inner Song.exl"]);
    assert.equal(
      await page.evaluate(() => document.getElementById("opened-message").textContent),
      `DSKA0007.IMG: a 720 KB floppy, labelled MTOOLS, 3 files, ${freeBytes(removed.bytes)} bytes free.`,
    );
    await shot("removed");

    await choose(page, batch);
    await results(page, 3);
    await page.click("#replace");
    const added = await page.download(() => page.click("#add-image"));
    assert.equal(added.name, "DSKA0007.IMG");
    const outputs = batch.map((file) => runHost(file.name, file.bytes).output).filter(Boolean);
    const now = mtoolsFiles(added.bytes);
    assert.deepEqual([...now.keys()].sort(), ["BANKS/MORE/Inner Song.exl", "OLD.EXL", "SONG.EXL", "_RGER_~1.EXL"]);
    for (const path of ["OLD.EXL", "BANKS/MORE/Inner Song.exl"]) assert.ok(now.get(path).equals(made.get(path)), `${path} changed`);
    assert.ok(now.get("SONG.EXL").equals(Buffer.from(outputs[0].bytes)), "SONG.EXL is not the host's");
    assert.ok(now.get("_RGER_~1.EXL").equals(Buffer.from(outputs[1].bytes)), "_RGER_~1.EXL is not the host's");
    const addedWords = await until(page, () => document.getElementById("add-message").textContent, undefined, "the adding said");
    assert.equal(addedWords, 'DSKA0007.IMG: 1 file added, 1 replaced. The file replaced: "song.exl".');
    assert.equal(await page.evaluate(removeMessage), "", "the removal is still spoken of");
    assert.deepEqual(await axeViolations(t, page, `an image taken from and added to at ${size.width} px`), []);
    await shot("added");
    assert.deepEqual(await pageErrors(page), []);
  });
}

test("the keyboard alone takes a file off an image: its box, then the button", async (t) => {
  const page = await openPage(t);
  const path = join(scratch, "keys.img");
  writeFileSync(path, mtoolsImage("720", "KEYS", [
    { path: "OLD.EXL", bytes: dump(100), date: removalDate },
    { path: "SONGS/KEEP.EXL", bytes: dump(200), date: removalDate },
  ]));
  await page.choose("#image-file", [path]);
  await until(page, () => document.getElementById("opened-message").textContent, undefined, "the image opened");
  // The focused element: a box by the path it chooses, a link by its text,
  // else by its id.
  const here = () => page.evaluate(() => {
    const element = document.activeElement;
    return element.type === "checkbox" ? `box ${element.value}` : element.tagName === "A" ? element.textContent : element.id;
  });
  await page.evaluate(() => document.getElementById("image-file").focus());
  const reached = [];
  for (let i = 0; i < 5; i++) {
    await page.press("Tab");
    reached.push(await here());
    if (i === 0) await page.press("Space");
  }
  assert.deepEqual(reached, ["box OLD.EXL", "OLD.EXL", "box SONGS/KEEP.EXL", "SONGS/KEEP.EXL", "remove-chosen"]);
  const removed = await page.download(() => page.press("Enter"));
  assert.deepEqual([...mtoolsFiles(removed.bytes).keys()], ["SONGS/KEEP.EXL"]);
  await until(page, () => document.getElementById("remove-message").textContent, undefined, "the removal said");
  assert.equal(await here(), "remove-chosen", "the keyboard's place was lost");
  assert.deepEqual(await pageErrors(page), []);
});

test("a batch too large for an opened image: the first files said to fit do, a replaced file's room counted only with its replacement", async (t) => {
  const page = await openPage(t);
  const kb = 1024;
  // Z.EXL takes 65 clusters of 1 KB; FILL.BIN leaves 70 free.
  const onDisk = [
    { path: "FILL.BIN", bytes: new Uint8Array(578 * kb), date: removalDate },
    { path: "Z.EXL", bytes: dump(65553), date: removalDate },
  ];
  const image = mtoolsImage("720", "FULL", onDisk);
  const free = freeBytes(image);
  assert.equal(free, 70 * kb, "the fixture's room");
  const path = join(scratch, "full.img");
  writeFileSync(path, image);
  await page.choose("#image-file", [path]);
  await until(page, () => document.getElementById("opened-message").textContent, undefined, "the image opened");
  // Two of 60 clusters, then the one that takes Z.EXL's place.
  const files = [
    { name: "a.syx", bytes: dump(60 * kb - 18) },
    { name: "b.syx", bytes: dump(60 * kb - 18) },
    { name: "z.syx", bytes: dump(65535) },
  ];
  await choose(page, files);
  await results(page, 3);
  await page.click("#replace");
  await page.click("#add-image");
  await until(page, () => !document.getElementById("add-advice").hidden, undefined, "the advice");
  const said = await page.evaluate(() => ({
    message: document.getElementById("add-message").textContent,
    advice: document.getElementById("add-advice").textContent,
  }));
  // By the clusters mtools counts: all three need 185, the room with
  // Z.EXL's 65 freed is 135; without z.syx, a and b need 120 of the 70.
  const clusters = (size) => Math.ceil(size / kb);
  const exlSizes = files.map((file) => 18 + file.bytes.length);
  const needed = exlSizes.reduce((n, size) => n + clusters(size), 0);
  const over = needed - (free / kb + clusters(onDisk[1].bytes.length));
  assert.ok(said.message.endsWith(`The batch needs ${over} KB more than the disk has free; a second disk takes the rest. No image was made.`), said.message);
  assert.ok(clusters(exlSizes[0]) <= free / kb && clusters(exlSizes[0]) + clusters(exlSizes[1]) > free / kb, "the fixture's sizes");
  assert.equal(said.advice, "Only its first file fits: choose it as a batch of its own for this disk, then the other 2 for a second disk.");
  assert.deepEqual(await pageErrors(page), []);
});

for (const size of [wide, narrow]) {
  test(`two files DOS shows alike at ${size.width} px: neither offers a box, each says why, and taking another off leaves both`, async (t) => {
    const page = await openPage(t, httpUrl(), size);
    // mcopy keeps the Ä and Ö of these upper-case names as code page 850's
    // bytes in the 8.3 names themselves, which the list shows as _.
    const files = [
      { path: "Ä1.EXL", bytes: dump(100), date: removalDate },
      { path: "Ö1.EXL", bytes: dump(200), date: removalDate },
      { path: "B1.EXL", bytes: dump(300), date: removalDate },
    ];
    const path = join(scratch, `alike-${size.width}`, "alike.img");
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, mtoolsImage("720", "ALIKE", files));
    await page.choose("#image-file", [path]);
    await until(page, () => document.getElementById("opened-message").textContent, undefined, "the image opened");
    const why = " (another file on the disk reads as this name: take it off with a DOS tool)";
    assert.deepEqual(await listed(page), [
      [`_1.EXL${why}`, "100 bytes", "2025-05-17 09:41"],
      [`_1.EXL${why}`, "200 bytes", "2025-05-17 09:41"],
      ["B1.EXL", "300 bytes", "2025-05-17 09:41"],
    ]);
    assert.deepEqual(await removalBoxes(page), [null, null, { name: "B1.EXL", checked: false }]);
    assert.deepEqual(await axeViolations(t, page, `two files DOS shows alike at ${size.width} px`), []);
    if (screenshots) {
      await page.evaluate(() => document.getElementById("opened-heading").scrollIntoView());
      await page.screenshot(join(screenshots, `${engine.name}-alike-${size.width}.png`), "#opened");
    }

    // Run in the page.
    const removeMessage = () => document.getElementById("remove-message").textContent;
    t.diagnostic("the refusal is made by giving B1.EXL's box the path both files list as");
    const refusal = '"_1.EXL" names more than one file on the disk; no file was removed.';
    await page.evaluate((box) => Object.assign(document.querySelector(box), { value: "_1.EXL", checked: true }), boxOf("B1.EXL"));
    await page.click("#remove-chosen");
    assert.equal(await until(page, removeMessage, undefined, "the refusal"), refusal);
    await page.evaluate(() => Object.assign(document.querySelector("#opened-files input[type=checkbox]"), { value: "B1.EXL" }));

    const removed = await page.download(() => page.click("#remove-chosen"));
    const left = mtoolsFiles(removed.bytes);
    assert.deepEqual([...left.keys()], ["Ä1.EXL", "Ö1.EXL"]);
    assert.ok(left.get("Ä1.EXL").equals(Buffer.from(files[0].bytes)), "Ä1.EXL changed");
    assert.ok(left.get("Ö1.EXL").equals(Buffer.from(files[1].bytes)), "Ö1.EXL changed");
    const said = await until(page, (before) => {
      const now = document.getElementById("remove-message").textContent;
      return now !== before && now;
    }, refusal, "the removal said");
    assert.equal(said, 'alike.img: 1 file removed: "B1.EXL".');
    assert.deepEqual(await removalBoxes(page), [null, null]);
    // Nothing left to choose: the button goes with the boxes.
    assert.equal(await page.evaluate(() => document.getElementById("remove-files").hidden), true);
    assert.deepEqual(await pageErrors(page), []);
  });
}

// The characters after which each line of `selector`'s elements' text
// breaks, element by element: a test of where a browser broke it.
function lineBreaks(page, selector) {
  return page.evaluate((chosen) => {
    return [...document.querySelectorAll(chosen)].map((element) => {
      const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
      const breaks = [];
      let lastTop = null;
      let before = "";
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (let i = 0; i < node.length; i++) {
          const range = document.createRange();
          range.setStart(node, i);
          range.setEnd(node, i + 1);
          const rect = [...range.getClientRects()].find((r) => r.width > 0);
          if (rect) {
            if (lastTop !== null && rect.top > lastTop + rect.height / 2) breaks.push(before);
            lastTop = rect.top;
          }
          before = node.data[i];
        }
      }
      return { text: element.textContent, breaks };
    });
  }, selector);
}

// Each element's text breaks only after one of `allowed` (none: one line).
async function breaksOnlyAfter(page, selector, allowed, what) {
  const measured = await lineBreaks(page, selector);
  assert.ok(measured.length > 0, `no ${selector}`);
  for (const { text, breaks } of measured) {
    assert.ok(breaks.every((c) => allowed.includes(c)), `${what}: ${JSON.stringify(text)} breaks after ${JSON.stringify(breaks)}`);
  }
}

const imageDate = new Date(2025, 4, 17, 9, 41, 36);
const imageFiles = [
  { path: "OLD.EXL", bytes: dump(500), date: imageDate },
  { path: "BANKS/OLD.SYX", bytes: dump(40), date: imageDate },
  { path: "BANKS/MORE/Inner Song.exl", bytes: dump(2100), date: imageDate },
];
// Eleven dumps, the last with a name of 200 characters as an EXL file.
const longExlName = `${"x".repeat(196)}.exl`;
const elevenDumps = Array.from({ length: 11 }, (_, i) => ({
  name: i === 10 ? longExlName.replace(/exl$/, "syx") : `n${i + 1}.syx`,
  bytes: dump(100 + i),
}));

for (const size of [wide, narrow]) {
  test(`the floppy section at ${size.width} px: paths break only after a folder's slash, a long EXL name squeezes no other column, a 1.44 MB image is labelled`, async (t) => {
    const page = await openPage(t, httpUrl(), size);
    const folder = join(scratch, `section-${size.width}`);
    mkdirSync(folder, { recursive: true });
    const paths = {};
    for (const format of ["720", "1440"]) {
      paths[format] = join(folder, format === "720" ? "mt.img" : "pc.img");
      writeFileSync(paths[format], mtoolsImage(format, "MTOOLS", imageFiles));
    }
    await page.choose("#image-file", [paths["720"]]);
    await until(page, () => document.getElementById("opened-message").textContent, undefined, "the image opened");
    await choose(page, elevenDumps);
    await results(page, elevenDumps.length);
    await page.download(() => page.click("#make-image"));
    await page.download(() => page.click("#add-image"));
    // Said once the image is listed again as saved.
    const addedWords = await until(page, () => document.getElementById("add-message").textContent, undefined, "the image added to");
    assert.equal(addedWords, "mt.img: 11 files added.", "none replaced");
    assert.equal(await page.evaluate(() => document.querySelectorAll("#opened-files tbody tr").length), 3 + 11);

    const state = await page.evaluate(() => {
      const root = document.documentElement;
      return {
        width: root.scrollWidth,
        window: root.clientWidth,
        widest: Math.max(...[...document.querySelectorAll("body *")]
          .filter((e) => !e.parentElement.closest("pre, .table-box"))
          .map((e) => e.getBoundingClientRect().right)),
        boxes: [...document.querySelectorAll(".table-box")].map((box) => box.scrollWidth <= box.clientWidth),
        widths: [...document.querySelectorAll(".table-box")].map((box) => `${box.scrollWidth}/${box.clientWidth}`),
        warning: !document.getElementById("opened-warning").hidden,
        headings: [...document.querySelectorAll("#disk h2, #disk h3")].map((heading) => heading.textContent),
      };
    });
    assert.ok(state.width <= state.window, `the page is ${state.width} px wide in a ${state.window} px window`);
    assert.ok(state.widest <= state.window, `an element reaches ${state.widest} px in a ${state.window} px window`);
    assert.deepEqual(state.boxes, [true, true, true], `a table wider than its box: ${JSON.stringify(state.widths)}`);
    assert.equal(state.warning, false, "a 720 KB image is one the instrument reads");
    assert.deepEqual(state.headings, ["Floppy disk images", "A new floppy image", "A floppy image you have", "Onto a floppy emulator"]);
    // Both tables of names: the long name gives way, nothing else breaks.
    await breaksOnlyAfter(page, ".names th, .names td:nth-child(1), .names td:nth-child(2)", [], "a column of names squeezed");
    assert.equal((await lineBreaks(page, "#floppy-names td:nth-child(3)")).at(-1).text, longExlName);
    // The opened image's list: a path breaks after a folder's slash only,
    // a size and a date at their blank only.
    await breaksOnlyAfter(page, "#opened-files td:nth-child(1) a", ["/"], "a path broken inside a name");
    await breaksOnlyAfter(page, "#opened-files th, #opened-files td:nth-child(2), #opened-files td:nth-child(3)", [" "], "a size or a date broken");
    assert.deepEqual(await axeViolations(t, page, `the floppy section at ${size.width} px`), []);
    // WebKit's driver takes the window only: it is moved to the part shown.
    const shot = async (name, part) => {
      if (!screenshots) return;
      await page.evaluate((id) => document.getElementById(id).scrollIntoView(), part);
      await page.screenshot(join(screenshots, `${engine.name}-${name}-${size.width}.png`));
    };
    await shot("floppy-new", "disk-heading");
    await shot("floppy-720", "opened-heading");

    await page.choose("#image-file", [paths["1440"]]);
    await until(page, () => /^pc\.img: /.test(document.getElementById("opened-message").textContent), undefined, "the 1.44 MB image opened");
    // What was said of adding to the image before goes with it.
    assert.deepEqual(await page.evaluate(() => [document.getElementById("add-message").textContent, document.getElementById("added-names").hidden]), ["", true]);
    assert.deepEqual(await page.evaluate(() => {
      const warning = document.getElementById("opened-warning");
      return { shown: !warning.hidden, text: warning.textContent.replace(/[ \n]+/g, " ") };
    }), {
      shown: true,
      text: "The instrument's drive cannot read this image: it reads 720\u00a0KB disks only, and this is a 1.44\u00a0MB one. Its files can still be listed, saved and taken off here.",
    });
    assert.deepEqual(await axeViolations(t, page, `a 1.44 MB image at ${size.width} px`), []);
    await shot("floppy-1440", "opened-heading");
    assert.deepEqual(await pageErrors(page), []);
  });
}

// Files dropped as `drop` drops them, their bytes handed over in base64 (an
// image is too large to pass as a list of numbers).
function dropLarge(page, files) {
  return page.evaluate(
    (dropped) => {
      const transfer = new DataTransfer();
      for (const file of dropped) {
        transfer.items.add(new File([Uint8Array.from(atob(file.base64), (c) => c.charCodeAt(0))], file.name));
      }
      const target = document.querySelector("h1");
      for (const type of ["dragenter", "dragover", "drop"]) {
        target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }
    },
    files.map((file) => ({ name: file.name, base64: Buffer.from(file.bytes).toString("base64") })),
  );
}

test("a dropped file of a floppy's size that reads as one is opened; one that does not is a dump", async (t) => {
  const page = await openPage(t);
  const image = mtoolsImage("720", "DROPPED", [{ path: "A.EXL", bytes: dump(100), date: new Date(2025, 0, 2, 3, 4, 6) }]);
  const notAnImage = { name: "zeros.img", bytes: new Uint8Array(737280) };
  await dropLarge(page, [{ name: "DSKA0001.IMG", bytes: image }, batch[0], notAnImage]);
  const shown = await results(page, 2);
  assert.deepEqual(shown.map((item) => item.heading), ["1. song.syx", "2. zeros.img"]);
  assert.equal(
    await page.evaluate(() => document.getElementById("opened-message").textContent),
    `DSKA0001.IMG: a 720 KB floppy, labelled DROPPED, 1 file, ${freeBytes(image)} bytes free.`,
  );
  assert.deepEqual(await pageErrors(page), []);
});

test("a file that is no floppy image is refused as one, with what is wrong", async (t) => {
  const page = await openPage(t);
  const path = join(scratch, "not-an-image.img");
  writeFileSync(path, dump(3000));
  await page.choose("#image-file", [path]);
  const message = await until(page, () => document.getElementById("opened-message").textContent, undefined, "the refusal");
  assert.equal(
    message,
    "not-an-image.img: A floppy image has 737280 bytes (720 KB) or 1474560 (1.44 MB); this one has 3000 bytes. The image was not opened.",
  );
  assert.ok(await page.evaluate(() => document.getElementById("opened-files").hidden));
  assert.deepEqual(await axeViolations(t, page, "with an opened image refused"), []);
  assert.deepEqual(await pageErrors(page), []);
});

test("axe-core in the dark colour scheme: no WCAG 2.1 A or AA violation as the page opens and after a batch", async (t) => {
  if (!engine.schemes.includes("dark")) {
    t.skip(`${engine.name}'s driver cannot ask the page for the dark colour scheme`);
    return;
  }
  const page = await openPage(t, httpUrl(), { ...wide, scheme: "dark" });
  assert.ok(await page.evaluate(() => matchMedia("(prefers-color-scheme: dark)").matches), "the page sees the dark scheme");
  assert.deepEqual(await axeViolations(t, page, "dark, as the page opens"), []);
  await choose(page, batch);
  await results(page, 3);
  assert.deepEqual(await axeViolations(t, page, "dark, after a batch with a refusal"), []);
});
