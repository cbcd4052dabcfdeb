// Firefox (Gecko) through puppeteer-core over WebDriver BiDi, with the
// machine's own firefox-esr: nothing is downloaded. Its downloads are not
// captured here; the cases read a download's bytes from the link's blob.
import { existsSync } from "node:fs";
import puppeteer from "puppeteer-core";

const executablePath = process.env.HARPFOLD_FIREFOX ?? ["/usr/bin/firefox-esr", "/usr/bin/firefox"].find(existsSync);
const keys = { Tab: "Tab", Enter: "Enter", Space: "Space", ArrowDown: "ArrowDown" };

export async function launch() {
  if (!executablePath) throw new Error("no Firefox: set HARPFOLD_FIREFOX");
  const browser = await puppeteer.launch({ browser: "firefox", executablePath, headless: true });
  return {
    name: "firefox",
    version: `Firefox ${(await browser.version()).replace(/^firefox\//, "")}`,
    capturesDownloads: false,
    async newPage({ width, height }) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport({ width, height });
      return {
        goto: (url) => page.goto(url),
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        choose: async (selector, paths) => (await page.$(selector)).uploadFile(...paths),
        press: (key) => page.keyboard.press(keys[key]),
        click: (selector) => page.click(selector),
        screenshot: (path) => page.screenshot({ path, fullPage: true }),
        close: () => context.close(),
      };
    },
    close: () => browser.close(),
  };
}
