// Firefox (Gecko) through puppeteer-core over WebDriver BiDi, with the
// machine's own firefox-esr: nothing is downloaded. Each page saves its
// downloads into a folder of its own, where they are read as files.
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import puppeteer from "puppeteer-core";

import { savedInto } from "./downloads.mjs";

const executablePath = process.env.HARPFOLD_FIREFOX ?? ["/usr/bin/firefox-esr", "/usr/bin/firefox"].find(existsSync);
// Over BiDi a printable key is its character.
const keys = { Tab: "Tab", Enter: "Enter", Space: " ", ArrowDown: "ArrowDown" };

export async function launch() {
  if (!executablePath) throw new Error("no Firefox: set HARPFOLD_FIREFOX");
  const browser = await puppeteer.launch({ browser: "firefox", executablePath, headless: true });
  return {
    name: "firefox",
    version: `Firefox ${(await browser.version()).replace(/^firefox\//, "")}`,
    // The driver cannot ask the page for another colour scheme.
    schemes: ["light"],
    async newPage({ width, height }) {
      const folder = mkdtempSync(join(tmpdir(), "harpfold-firefox-"));
      const context = await browser.createBrowserContext({ downloadBehavior: { policy: "allow", downloadPath: folder } });
      const page = await context.newPage();
      await page.setViewport({ width, height });
      return {
        goto: (url) => page.goto(url),
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        choose: async (selector, paths) => (await page.$(selector)).uploadFile(...paths),
        press: (key) => page.keyboard.press(keys[key]),
        click: (selector) => page.click(selector),
        // The file the action saves, read and removed once Firefox has
        // finished writing it.
        download: (action) => savedInto(folder, action),
        // The whole page, or the element `selector` chooses.
        screenshot: async (path, selector) =>
          selector ? (await page.$(selector)).screenshot({ path }) : page.screenshot({ path, fullPage: true }),
        async close() {
          await context.close();
          rmSync(folder, { recursive: true, force: true });
        },
      };
    },
    close: () => browser.close(),
  };
}
