// WebKit through WebKitWebDriver and selenium-webdriver, with the
// MiniBrowser of WebKitGTK. MiniBrowser needs a display: the driver starts
// an Xvfb of its own and stops it at the end. MiniBrowser saves downloads
// into its home folder, which is a folder of the driver's own.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Builder, By, Key } from "selenium-webdriver";

import { savedInto } from "./downloads.mjs";

const miniBrowser = process.env.HARPFOLD_MINIBROWSER ??
  ["/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser", "/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser"].find(existsSync);
const keys = { Tab: Key.TAB, Enter: Key.ENTER, Space: Key.SPACE, ArrowDown: Key.ARROW_DOWN };

// An Xvfb of its own, on a display number tried at random: one another
// server holds (maybe in another folder tree, which its lock file does not
// reach) makes this one end at once, and the next number is tried. Xvfb
// writes the number to the pipe given once it takes connections.
async function startDisplay() {
  for (let tries = 0; tries < 20; tries++) {
    const number = 100 + Math.floor(Math.random() * 900);
    // -noreset: a server that resets when its last client leaves refuses
    // the next session's browser while it does.
    const args = [`:${number}`, "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"];
    const xvfb = spawn("Xvfb", args, { stdio: ["ignore", "ignore", "ignore", "pipe"] });
    const ready = await new Promise((resolve) => {
      xvfb.on("error", () => resolve(false));
      xvfb.on("exit", () => resolve(false));
      xvfb.stdio[3].on("data", () => resolve(true));
    });
    if (ready) {
      // Said, for a display that goes while the suite runs.
      xvfb.on("exit", (code, signal) => console.log(`Xvfb :${number} ended (${signal ?? code})`));
      return { xvfb, display: `:${number}` };
    }
    xvfb.kill();
  }
  throw new Error("Xvfb found no free display");
}

function freePort() {
  return new Promise((resolve) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function startDriver(display, home) {
  const port = await freePort();
  // In a process group of its own, with the browsers it starts, so that
  // all of them can be ended at once.
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: { ...process.env, DISPLAY: display, HOME: home, XDG_CONFIG_HOME: join(home, ".config") },
    stdio: ["ignore", "ignore", "inherit"],
    detached: true,
  });
  // Ready once it takes a connection.
  for (let tries = 0; ; tries++) {
    try {
      const response = await fetch(`http://127.0.0.1:${port}/status`);
      if (response.ok) break;
    } catch (error) {
      if (tries > 100) throw error;
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return { driver, url: `http://127.0.0.1:${port}` };
}

// Ends a driver and every browser it started.
function stopDriver(driver) {
  try {
    process.kill(-driver.pid, "SIGKILL");
  } catch {
    // already gone
  }
}

export async function launch() {
  if (!miniBrowser) throw new Error("no MiniBrowser: install webkit2gtk-driver or set HARPFOLD_MINIBROWSER");
  let { xvfb, display } = await startDisplay();
  const home = mkdtempSync(join(tmpdir(), "harpfold-webkit-"));
  let { driver, url } = await startDriver(display, home);
  // Neither outlives the suite, however it ends.
  process.once("exit", () => {
    stopDriver(driver);
    xvfb.kill();
  });
  const sessions = [];
  // A MiniBrowser that does not come up (seen on a machine under heavy
  // load) leaves the driver waiting for ever: the driver, and the display
  // if it has gone, are started again and the session asked for once more.
  const newSession = async () => {
    for (let tries = 1; ; tries++) {
      const session = new Builder()
        .usingServer(url)
        .withCapabilities({
          browserName: "MiniBrowser",
          "webkitgtk:browserOptions": { binary: miniBrowser, args: ["--automation"] },
        })
        .build();
      let timer;
      const late = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error("WebKitWebDriver opened no session in 60 s")), 60000);
      });
      try {
        await Promise.race([session.getSession(), late]);
        await session.manage().setTimeouts({ script: 60000, pageLoad: 60000 });
        return session;
      } catch (error) {
        if (tries === 3) throw error;
        session.catch(() => {});  // abandoned with its driver
        stopDriver(driver);
        if (xvfb.exitCode !== null || xvfb.signalCode !== null) ({ xvfb, display } = await startDisplay());
        ({ driver, url } = await startDriver(display, home));
      } finally {
        clearTimeout(timer);
      }
    }
  };
  const probe = await newSession();
  const version = (await probe.getCapabilities()).get("browserVersion");
  await probe.quit();
  return {
    name: "webkit",
    version: `WebKitGTK ${version}`,
    // The driver cannot ask the page for another colour scheme.
    schemes: ["light"],
    // The driver holds one session at a time: a page left open by a case
    // that failed is closed for the next.
    async newPage({ width, height }) {
      for (const open of sessions.splice(0)) await open.quit().catch(() => {});
      const session = await newSession();
      sessions.push(session);
      // The window's outer size: the page gets what the window leaves it.
      await session.manage().window().setRect({ width, height });
      const [innerWidth, innerHeight] = await session.executeScript("return [innerWidth, innerHeight]");
      await session.manage().window().setRect({ width: 2 * width - innerWidth, height: 2 * height - innerHeight });
      return {
        goto: (address) => session.get(address),
        evaluate: (fn, arg) => session.executeScript(`return (${fn})(arguments[0]);`, arg),
        // Keys sent to a file input add to the files it holds: it is emptied first.
        async choose(selector, paths) {
          const input = await session.findElement(By.css(selector));
          await input.clear();
          await input.sendKeys(paths.join("\n"));
        },
        press: (key) => session.actions().sendKeys(keys[key]).perform(),
        click: async (selector) => (await session.findElement(By.css(selector))).click(),
        download: (action) => savedInto(home, action),
        // Of the window, once what the page last changed has been painted.
        // The window; with `selector`, the window moved to that element: its
        // top, or its end if it is taller than the window (the driver's
        // element shots are black past the window's edge).
        async screenshot(path, selector) {
          if (selector) {
            await session.executeScript(
              "const e = document.querySelector(arguments[0]); e.scrollIntoView({ block: e.offsetHeight > innerHeight ? 'end' : 'start' });",
              selector,
            );
          }
          await session.executeScript("return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
          writeFileSync(path, Buffer.from(await session.takeScreenshot(), "base64"));
        },
        async close() {
          if (!sessions.includes(session)) return;
          sessions.splice(sessions.indexOf(session), 1);
          await session.quit();
        },
      };
    },
    async close() {
      for (const session of sessions) await session.quit().catch(() => {});
      stopDriver(driver);
      xvfb.removeAllListeners("exit");
      xvfb.kill();
      rmSync(home, { recursive: true, force: true });
    },
  };
}
