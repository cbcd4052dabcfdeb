// Chromium through playwright-core, which hands over each download.
import { existsSync, readFileSync } from "node:fs";
import { chromium } from "playwright-core";

const executablePath = process.env.HARPFOLD_CHROMIUM ?? ["/usr/bin/chromium", "/usr/bin/chromium-browser"].find(existsSync);
const keys = { Tab: "Tab", Enter: "Enter", Space: " ", ArrowDown: "ArrowDown" };

export async function launch() {
  if (!executablePath) throw new Error("no Chromium: set HARPFOLD_CHROMIUM");
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"],
  });
  return {
    name: "chromium",
    version: `Chromium ${browser.version()}`,
    // The colour scheme the page is asked for: "light" or "dark".
    schemes: ["light", "dark"],
    async newPage({ width, height, scheme = "light" }) {
      const context = await browser.newContext({
        acceptDownloads: true,
        viewport: { width, height },
        colorScheme: scheme,
      });
      const page = await context.newPage();
      return {
        goto: (url) => page.goto(url),
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        choose: (selector, paths) => page.setInputFiles(selector, paths),
        press: (key) => page.keyboard.press(keys[key]),
        click: (selector) => page.click(selector),
        async download(action) {
          const [download] = await Promise.all([page.waitForEvent("download"), action()]);
          return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
        },
        // The whole page, or the element `selector` chooses.
        screenshot: (path, selector) => (selector ? page.locator(selector).screenshot({ path }) : page.screenshot({ path, fullPage: true })),
        close: () => context.close(),
      };
    },
    close: () => browser.close(),
  };
}
