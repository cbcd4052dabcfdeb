// The page in the machine's own Chromium, opened over HTTP on 127.0.0.1 and
// straight from the disk: a batch of three files (one refused) chosen at
// once, the transcripts read, every download compared byte for byte with
// the host program's output, the page as a drop target, and the floppy
// image of a batch read back with mtools.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { existsSync, readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

import { readImage } from "./disk.mjs";
import { dump, runHost, webDir } from "./host.mjs";

const pagePath = join(webDir, "harpfold.html");
const chromiumPath = process.env.HARPFOLD_CHROMIUM ?? ["/usr/bin/chromium", "/usr/bin/chromium-browser"].find(existsSync);

const batch = [
  { name: "song.syx", bytes: dump(3000) },
  { name: "cut.syx", bytes: dump(3000).slice(0, 1200) },
  { name: "Ärger Dump 1.syx", bytes: dump(70) },
];

// What the page shows of a console: its lines, the bell as ^G.
function asShown(consoleBytes) {
  return new TextDecoder().decode(consoleBytes).replaceAll("\r\n", "\n").replace(/\n$/, "").replaceAll("\u0007", "^G");
}

let browser;
let server;
let requests = [];

before(async () => {
  assert.ok(chromiumPath, "no Chromium: set HARPFOLD_CHROMIUM");
  browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"],
  });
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
});

after(async () => {
  await browser?.close();
  server?.close();
});

// Opens the page and notes every request it makes that is not for itself.
async function openPage(url) {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  const foreign = [];
  page.on("request", (request) => {
    if (request.url() !== url) foreign.push(request.url());
  });
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(message.text());
  });
  await page.goto(url);
  return { context, page, foreign, errors };
}

// Checks the results of a batch against the host program, file by file.
async function checkResults(page, files) {
  const items = page.locator("#runs > li");
  await assert.doesNotReject(items.nth(files.length - 1).waitFor());
  assert.equal(await items.count(), files.length);
  for (const [i, file] of files.entries()) {
    const host = runHost(file.name, file.bytes);
    const item = items.nth(i);
    assert.equal(await item.locator("h3").textContent(), file.name);
    const transcript = item.getByLabel(`Transcript for ${file.name}`);
    assert.equal(await transcript.textContent(), asShown(host.console), `transcript of ${file.name}`);
    const links = item.getByRole("link");
    if (host.output === null) {
      assert.equal(await links.count(), 0, `${file.name} offers no file`);
      continue;
    }
    const link = item.getByRole("link", { name: host.output.name, exact: true });
    const [download] = await Promise.all([page.waitForEvent("download"), link.click()]);
    assert.equal(download.suggestedFilename(), host.output.name);
    const saved = readFileSync(await download.path());
    assert.ok(saved.equals(Buffer.from(host.output.bytes)), `${host.output.name} differs from the host's`);
  }
}

for (const origin of ["http", "file"]) {
  describe(`the page from ${origin === "http" ? "127.0.0.1" : "file://"}`, () => {
    const url = () =>
      origin === "http" ? `http://127.0.0.1:${server.address().port}/harpfold.html` : pathToFileURL(pagePath).href;

    test("a batch of three chosen at once: transcripts and downloads as the host's", async () => {
      requests = [];
      const { context, page, foreign, errors } = await openPage(url());
      await page.getByLabel("SysEx dumps").setInputFiles(chosen(batch));
      await checkResults(page, batch);
      assert.equal(await page.locator("#summary").textContent(), "3 files: 2 converted, 1 refused.");
      assert.deepEqual(foreign.filter((u) => !u.startsWith("blob:")), [], "requests besides the page");
      if (origin === "http") assert.deepEqual(requests, ["/harpfold.html"], "requests the server saw");
      assert.deepEqual(errors, []);
      await context.close();
    });

    test("files dropped anywhere on the page", async () => {
      const { context, page, errors } = await openPage(url());
      const dropped = [batch[2], { name: "empty.syx", bytes: new Uint8Array() }];
      const dataTransfer = await page.evaluateHandle((files) => {
        const transfer = new DataTransfer();
        for (const file of files) transfer.items.add(new File([new Uint8Array(file.bytes)], file.name));
        return transfer;
      }, dropped.map((file) => ({ name: file.name, bytes: [...file.bytes] })));
      await page.dispatchEvent("h1", "dragenter", { dataTransfer });
      await page.dispatchEvent("h1", "drop", { dataTransfer });
      await checkResults(page, dropped);
      assert.deepEqual(errors, []);
      await context.close();
    });
  });
}

test("the keyboard reaches the chooser, each transcript and each download", async () => {
  const { context, page } = await openPage(`http://127.0.0.1:${server.address().port}/harpfold.html`);
  await page.getByLabel("SysEx dumps").setInputFiles(chosen(batch));
  await page.locator("#runs > li").nth(2).waitFor();
  const reached = [];
  for (let i = 0; i < 8; i++) {
    await page.keyboard.press("Tab");
    reached.push(await page.evaluate(() => document.activeElement.getAttribute("aria-label") ?? document.activeElement.id ?? ""));
    reached[i] ||= await page.evaluate(() => document.activeElement.textContent);
  }
  assert.deepEqual(reached.slice(0, 6), [
    "dumps",
    "Transcript for song.syx",
    "song.exl",
    "Transcript for cut.syx",
    "Transcript for Ärger Dump 1.syx",
    "Ärger Dump 1.exl",
  ]);
  await context.close();
});

test("at 200 % zoom (half the width) nothing needs scrolling sideways but a transcript", async () => {
  const context = await browser.newContext({ viewport: { width: 640, height: 800 }, deviceScaleFactor: 2 });
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/harpfold.html`);
  await page.getByLabel("SysEx dumps").setInputFiles(chosen(batch));
  await page.locator("#runs > li").nth(2).waitFor();
  const widths = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
  assert.ok(widths[0] <= widths[1], `the page is ${widths[0]} px wide in a ${widths[1]} px window`);
  await context.close();
});

function chosen(files) {
  return files.map((file) => ({ name: file.name, mimeType: "application/octet-stream", buffer: Buffer.from(file.bytes) }));
}

test("the floppy image of a batch holds every file it converted, as mtools reads it", async () => {
  const { context, page, errors } = await openPage(`http://127.0.0.1:${server.address().port}/harpfold.html`);
  await page.getByLabel("SysEx dumps").setInputFiles(chosen(batch));
  await page.locator("#runs > li").nth(2).waitFor();
  assert.ok(await page.getByLabel("1.44 MB", { exact: false }).isChecked(), "1.44 MB is the default");
  const [download] = await Promise.all([
    page.waitForEvent("download"),
    page.getByRole("button", { name: "Download floppy image" }).click(),
  ]);
  assert.equal(download.suggestedFilename(), "harpfold.img");
  const image = readImage(readFileSync(await download.path()));
  assert.match(image.info, /sectors per track: 18/);
  assert.ok(image.clean, image.fsck);
  const listed = await page.locator("#floppy-names tbody tr").evaluateAll((rows) =>
    rows.map((row) => [...row.cells].map((cell) => cell.textContent)),
  );
  const outputs = batch.map((file) => runHost(file.name, file.bytes).output).filter(Boolean);
  assert.deepEqual(listed, [["SONG.EXL", "song.exl"], ["_RGER_~1.EXL", "Ärger Dump 1.exl"]]);
  assert.deepEqual(image.files.map((file) => file.name), listed.map((row) => row[0]));
  image.files.forEach((file, i) => {
    assert.ok(Buffer.from(file.bytes).equals(Buffer.from(outputs[i].bytes)), `${file.name} differs from the host's`);
  });
  // A picture of the page after a batch, for a person to look at.
  if (process.env.HARPFOLD_SCREENSHOT) await page.screenshot({ path: process.env.HARPFOLD_SCREENSHOT, fullPage: true });
  assert.deepEqual(errors, []);
  await context.close();
});

test("a batch too large for 720 KB shows why and offers no image", async () => {
  const { context, page, errors } = await openPage(`http://127.0.0.1:${server.address().port}/harpfold.html`);
  const large = Array.from({ length: 12 }, (_, i) => ({ name: `big${i}.syx`, bytes: dump(65535) }));
  await page.getByLabel("SysEx dumps").setInputFiles(chosen(large));
  await page.locator("#runs > li").nth(11).waitFor();
  await page.getByLabel("720 KB", { exact: false }).check();
  let downloads = 0;
  page.on("download", () => (downloads += 1));
  await page.getByRole("button", { name: "Download floppy image" }).click();
  const message = page.locator("#floppy-message");
  await message.filter({ hasText: "Too many bytes" }).waitFor();
  assert.match(await message.textContent(), /^Too many bytes for a 720 KB floppy: .*"big10\.exl".* No image was made\.$/);
  assert.equal(downloads, 0);
  assert.ok(await page.locator("#floppy-names").isHidden());
  assert.deepEqual(errors, []);
  await context.close();
});
