// The three browser engines, driven the same way for the page's tests and
// its benchmark: Chromium and Firefox through puppeteer-core (Firefox over
// WebDriver BiDi), WebKit through WebKitWebDriver and its MiniBrowser on an
// X display (Xvfb, started here when there is none).
//
//   const engine = await launch("firefox", { work });   // or null, see why()
//   const page = await engine.open(url);   // or open(url, { preload: fn })
//     (fn runs before the page's own scripts; not in WebKit, engine.preloads false)
//   await page.eval((a, b) => ..., a, b);  await page.until(() => cond);
//   await page.setFiles("#files", [path]);  await page.click("a");
//   const saved = await page.download("a[download]");  // {name, path}
//     (a link with its download name, or a button with data-download)
//   await page.close();  await engine.close();
//
// Each engine downloads into a folder of its own under `work`, keeps its
// profile and home there, and is started with a UTF-8 locale, as a file
// name beyond ASCII needs. The browser's own process id is `engine.pid`,
// for measuring its memory. WebKit's requests, which WebDriver does not
// tell, go through `proxy` (launch's option: a URL), where the caller can
// count them.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, watch } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";

export const ENGINES = ["chromium", "firefox", "webkit"];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const asRoot = process.getuid?.() === 0;

function firstExisting(paths) {
  return paths.find((p) => p && existsSync(p)) ?? null;
}

function onPath(name) {
  for (const dir of (process.env.PATH ?? "").split(":")) {
    if (dir && existsSync(join(dir, name))) return join(dir, name);
  }
  return null;
}

// Where each engine's programs are, or why it cannot run here.
export function find(name) {
  if (name === "chromium") {
    const binary = firstExisting([process.env.CHROMIUM, onPath("chromium"), "/usr/bin/chromium"]);
    return binary ? { binary } : { missing: "no Chromium (Debian: chromium; or set CHROMIUM)" };
  }
  if (name === "firefox") {
    const binary = firstExisting([process.env.FIREFOX, onPath("firefox-esr"), onPath("firefox")]);
    return binary ? { binary } : { missing: "no Firefox (Debian: firefox-esr; or set FIREFOX)" };
  }
  if (name === "webkit") {
    const driver = firstExisting([process.env.WEBKIT_WEBDRIVER, onPath("WebKitWebDriver")]);
    const triplets = existsSync("/usr/lib") ? readdirSync("/usr/lib").filter((d) => d.endsWith("-linux-gnu")) : [];
    const browser = firstExisting([
      process.env.WEBKIT_MINIBROWSER,
      ...triplets.flatMap((t) => [`/usr/lib/${t}/webkit2gtk-4.1/MiniBrowser`, `/usr/lib/${t}/webkit2gtk-4.0/MiniBrowser`]),
    ]);
    if (!driver || !browser) return { missing: "no WebKitWebDriver and MiniBrowser (Debian: webkit2gtk-driver)" };
    if (!process.env.DISPLAY && !onPath("Xvfb")) return { missing: "no X display for MiniBrowser and no Xvfb (Debian: xvfb)" };
    return { driver, browser };
  }
  throw new Error(`no engine ${name}`);
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Waits for `test()` to give a true value, for at most `timeout` ms.
async function poll(test, timeout, what, every = 20) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeout} ms waiting for ${what}`);
    await sleep(every);
  }
}

const PARTIAL = /\.(crdownload|part|download|wkdownload)$/;

// Waits for `test()` to give a true value, looking again at each change in
// the folder `dir`, for at most `timeout` ms.
function inFolder(dir, test, timeout, what) {
  return new Promise((resolve, reject) => {
    const watcher = watch(dir);
    let timer;
    const finish = (error, value) => {
      watcher.close();
      clearTimeout(timer);
      if (error) reject(error);
      else resolve(value);
    };
    const look = () => {
      try {
        const value = test();
        if (value) finish(null, value);
      } catch (e) {
        finish(e);
      }
    };
    timer = setTimeout(() => finish(new Error(`timed out after ${timeout} ms waiting for ${what}`)), timeout);
    watcher.on("change", look);
    watcher.on("error", finish);
    look();
  });
}

// Waits for the browser to have saved `name` in `dir`, whole: no partial
// file beside it and, where the size is known, all of it.
async function savedFile(dir, name, bytes, timeout) {
  const path = join(dir, name);
  const what = `the browser to save ${name}`;
  const size = () => {
    const names = readdirSync(dir);
    if (!names.includes(name) || names.some((n) => PARTIAL.test(n))) return -1;
    try {
      return statSync(path).size;
    } catch {
      return -1; // renamed away between the two looks
    }
  };
  if (bytes !== undefined) {
    await inFolder(dir, () => size() === bytes, timeout, what);
  } else {
    // Of a file whose size is not told no event tells the end: it is whole
    // once its size holds between two looks a quarter of a second apart.
    let lastSize = -1;
    await poll(
      () => {
        const now = size();
        const whole = now >= 0 && now === lastSize;
        lastSize = now;
        return whole;
      },
      timeout,
      what,
      250,
    );
  }
  return { name, path };
}

function emptyFolder(dir) {
  for (const name of readdirSync(dir)) rmSync(join(dir, name), { recursive: true, force: true });
}

// ---- Chromium and Firefox, through puppeteer-core ---------------------------

async function launchPuppeteer(name, binary, work, downloads) {
  const puppeteer = (await import("puppeteer-core")).default;
  const home = join(work, "home");
  mkdirSync(home, { recursive: true });
  const env = { ...process.env, HOME: home, LC_ALL: "C.UTF-8" };
  let browser;
  // A wait for the page (until) is one call to the browser, which may last
  // as long as a batch: its own timeout ends it, not the driver's.
  const protocolTimeout = 30 * 60_000;
  if (name === "chromium") {
    // Without the background networking, nothing tries to reach Google.
    const args = ["--headless=new", "--no-first-run", "--no-default-browser-check", "--disable-gpu",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"];
    const start = (extra) =>
      puppeteer.launch({ executablePath: binary, headless: true, args: [...args, ...extra], userDataDir: join(work, "profile"), env, protocolTimeout });
    // Chromium will not start as root with its sandbox. A plain user's
    // Chromium needs user namespaces or the setuid helper (Debian:
    // chromium-sandbox); where the machine gives neither (a chroot, a
    // container under the default seccomp profile), the test browser runs
    // without a sandbox and says so.
    if (asRoot) {
      browser = await start(["--no-sandbox"]);
    } else {
      try {
        browser = await start([]);
      } catch (e) {
        // Chromium's own words, the first sentence that names the sandbox.
        const why = /[^\n.!]*sandbox[^\n.!]*[.!]?/i.exec(String(e?.message))?.[0].trim();
        if (!why) throw e;
        console.log(`chromium: started without its sandbox, as this machine gives it none (${why})`);
        browser = await start(["--no-sandbox"]);
      }
    }
    const cdp = await browser.target().createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads, eventsEnabled: true });
  } else {
    browser = await puppeteer.launch({
      browser: "firefox",
      executablePath: binary,
      headless: true,
      userDataDir: join(work, "profile"),
      env,
      protocolTimeout,
      extraPrefsFirefox: {
        "browser.download.dir": downloads,
        "browser.download.folderList": 2,
        "browser.download.useDownloadDir": true,
        "browser.download.always_ask_before_handling_new_types": false,
        "browser.download.start_downloads_in_tmp_dir": false,
        "browser.download.alwaysOpenPanel": false,
      },
    });
  }
  const version = await browser.version();
  return {
    name,
    version,
    pid: browser.process()?.pid,
    preloads: true,
    async open(url, { preload } = {}) {
      const page = await browser.newPage();
      if (preload) await page.evaluateOnNewDocument(preload);
      const errors = [];
      const requests = [];
      page.on("pageerror", (e) => errors.push(e.message));
      page.on("request", (r) => requests.push(r.url()));
      if (name === "chromium") {
        // A worker's requests are not the page's: each is watched as well.
        page.on("workercreated", (worker) => {
          worker.client.on("Network.requestWillBeSent", (e) => requests.push(e.request.url));
          worker.client.send("Network.enable").catch(() => {});
        });
      }
      await page.goto(url);
      return {
        errors,
        requests,
        raw: page,
        eval: (fn, ...args) => page.evaluate(fn, ...args),
        // The page looks again at each change of its document.
        until: (fn, { timeout = 30_000, arg } = {}) =>
          page.waitForFunction(fn, { timeout, polling: "mutation" }, arg),
        setFiles: async (selector, paths) => (await page.$(selector)).uploadFile(...paths),
        click: (selector) => page.click(selector),
        async download(selector, { timeout = 120_000, keyboard = false } = {}) {
          emptyFolder(downloads);
          const { name: file, bytes } = await page.$eval(selector, (a) => ({ name: a.getAttribute("download") ?? a.dataset.download, bytes: Number(a.dataset.bytes) }));
          if (keyboard) {
            await page.focus(selector);
            await page.keyboard.press("Enter");
          } else {
            await page.click(selector);
          }
          return savedFile(downloads, file, Number.isFinite(bytes) ? bytes : undefined, timeout);
        },
        close: () => page.close(),
      };
    },
    close: () => browser.close(),
  };
}

// ---- WebKit, through WebKitWebDriver -----------------------------------------

// The WebDriver element reference key.
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

async function startXvfb() {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const display = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(`:${text.trim()}`);
    });
    xvfb.on("exit", (code) => reject(new Error(`Xvfb ended (exit status ${code})`)));
  });
  return { display, stop: () => xvfb.kill() };
}

async function launchWebKit({ driver, browser }, work, downloads, proxy) {
  const xvfb = process.env.DISPLAY ? null : await startXvfb();
  const port = await freePort();
  // MiniBrowser saves downloads in its home folder.
  const env = {
    ...process.env,
    HOME: downloads,
    XDG_CONFIG_HOME: join(work, "config"),
    XDG_CACHE_HOME: join(work, "cache"),
    XDG_DATA_HOME: join(work, "data"),
    LC_ALL: "C.UTF-8",
    DISPLAY: xvfb?.display ?? process.env.DISPLAY,
  };
  const server = spawn(driver, [`--port=${port}`], { env, stdio: ["ignore", "ignore", "pipe"] });
  let serverLog = "";
  server.stderr.on("data", (chunk) => (serverLog += chunk));
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, path, body) => {
    const response = await fetch(base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${reply.value?.error}: ${reply.value?.message}`);
    return reply.value;
  };
  const stop = () => {
    server.kill();
    xvfb?.stop();
  };
  let session;
  try {
    // WebKitWebDriver tells no one when it is ready: it is asked until it is.
    await poll(() => call("GET", "/status").then((s) => s.ready, () => false), 15_000, "WebKitWebDriver");
    session = await call("POST", "/session", {
      // A wait in the page (until) ends by its own bound, not the driver's.
      capabilities: { alwaysMatch: { timeouts: { script: 5 * 60_000 }, "webkitgtk:browserOptions": { binary: browser, args: ["--automation", ...(proxy ? [`--proxy=${proxy}`] : [])] } } },
    });
  } catch (e) {
    stop();
    throw new Error(`${e.message}\n${serverLog}`);
  }
  const sid = `/session/${session.sessionId}`;
  const script = (fn, args) => call("POST", `${sid}/execute/sync`, { script: `return (${fn}).apply(null, arguments)`, args });
  // Waits in the page for `fn(arg)` to give a true value, looking again at
  // each change of the document, as Chromium's until does; a wait is one
  // call of a minute at the most (a longer request Node's fetch would end),
  // called again until `timeout`.
  const until = async (fn, arg, timeout) => {
    const deadline = Date.now() + timeout;
    for (;;) {
      const bound = Math.max(0, Math.min(60_000, deadline - Date.now()));
      const { value, error } = await call("POST", `${sid}/execute/async`, {
        script: `const [arg, bound, done] = arguments;
          const test = (${fn});
          const observer = new MutationObserver(() => look());
          let timer, ended = false;
          const finish = (result) => { ended = true; observer.disconnect(); clearTimeout(timer); done(result); };
          const look = () => { try { const value = test(arg); if (value) finish({ value }); } catch (e) { finish({ error: String(e) }); } };
          look();
          if (!ended) {
            observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
            timer = setTimeout(() => finish({}), bound);
          }`,
        args: [arg, bound],
      });
      if (error !== undefined) throw new Error(`${fn}: ${error}`);
      if (value) return value;
      if (Date.now() >= deadline) throw new Error(`timed out after ${timeout} ms waiting for ${fn}`);
    }
  };
  const element = async (selector) => (await call("POST", `${sid}/element`, { using: "css selector", value: selector }))[ELEMENT];
  return {
    name: "webkit",
    version: `WebKitGTK ${session.capabilities.browserVersion}`,
    pid: server.pid, // the driver, whose child MiniBrowser is
    preloads: false,
    async open(url, { preload } = {}) {
      if (preload) throw new Error("WebDriver cannot run a script before the page's own");
      await call("POST", `${sid}/url`, { url });
      // Classic WebDriver tells nothing of a page's errors: the page keeps them.
      await script(() => {
        window.__errors = [];
        window.addEventListener("error", (e) => window.__errors.push(e.message));
        window.addEventListener("unhandledrejection", (e) => window.__errors.push(String(e.reason)));
      }, []);
      const page = {
        get errors() {
          return page._errors ?? [];
        },
        requests: null, // not seen through WebDriver: see the proxy
        eval: (fn, ...args) => script(fn, args),
        until: (fn, { timeout = 30_000, arg } = {}) => until(fn, arg, timeout),
        setFiles: async (selector, paths) => call("POST", `${sid}/element/${await element(selector)}/value`, { text: paths.join("\n") }),
        // WebKitWebDriver finds an element out of view in a row the page
        // does not render (content-visibility) not interactable: it is
        // scrolled to first, as a person would, and given a frame to be
        // drawn in.
        click: async (selector) => {
          const id = await element(selector);
          await script(
            (s) =>
              new Promise((drawn) => {
                const target = document.querySelector(s);
                const { top, bottom, height } = target.getBoundingClientRect();
                if (height > 0 && bottom > 0 && top < innerHeight) return drawn();
                target.scrollIntoView({ block: "nearest" });
                requestAnimationFrame(() => requestAnimationFrame(drawn));
                // A bound: a page given no frames (not shown) is clicked after it.
                setTimeout(drawn, 1000);
              }),
            [selector],
          );
          return call("POST", `${sid}/element/${id}/click`, {});
        },
        async download(selector, { timeout = 120_000 } = {}) {
          emptyFolder(downloads);
          const { name, bytes } = await script((s) => {
            const a = document.querySelector(s);
            return { name: a.getAttribute("download") ?? a.dataset.download, bytes: Number(a.dataset.bytes) };
          }, [selector]);
          await page.click(selector);
          return savedFile(downloads, name, Number.isFinite(bytes) ? bytes : undefined, timeout);
        },
        async close() {
          page._errors = await script(() => window.__errors ?? [], []).catch(() => []);
          await call("POST", `${sid}/url`, { url: "about:blank" });
        },
      };
      return page;
    },
    async close() {
      // MiniBrowser's processes write their caches into the profile until
      // they end, so close returns only once they have, and the profile can
      // then be removed.
      const tree = processTree(server.pid);
      await call("DELETE", sid).catch(() => {});
      stop();
      const left = () => tree.filter(running);
      // They are not this process's children, whose end Node could tell.
      await poll(() => left().length === 0, 10_000, "WebKit's processes to end").catch(() => {
        for (const p of left()) {
          try {
            process.kill(p, "SIGKILL");
          } catch {
            // a process that has gone
          }
        }
      });
    },
  };
}

function readStat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, "utf8");
  const [state, ppid] = text.slice(text.lastIndexOf(")") + 2).split(" ");
  return { state, ppid: Number(ppid) };
}

// Process `pid` and every process under it, as /proc has them now. Linux
// only; [pid] elsewhere.
function processTree(pid) {
  if (!existsSync("/proc/self/stat")) return [pid];
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const { ppid } = readStat(entry);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // a process that has gone
    }
  }
  const tree = [];
  const todo = [pid];
  while (todo.length > 0) {
    const p = todo.pop();
    tree.push(p);
    todo.push(...(children.get(p) ?? []));
  }
  return tree;
}

function running(pid) {
  try {
    return readStat(pid).state !== "Z";
  } catch {
    return false;
  }
}

// Starts engine `name`; null when it cannot run here (see find(name).missing).
export async function launch(name, { work, proxy }) {
  const found = find(name);
  if (found.missing) return null;
  const dir = join(work, name);
  const downloads = join(dir, "downloads");
  mkdirSync(downloads, { recursive: true });
  if (name === "webkit") return launchWebKit(found, dir, downloads, proxy);
  return launchPuppeteer(name, found.binary, dir, downloads);
}

// The memory of a browser: the proportional set size (each page shared with
// others counted in part) of its process and every process under it, in
// bytes. Linux only; null elsewhere.
export function memoryOf(pid) {
  if (!existsSync("/proc/self/smaps_rollup")) return null;
  let kib = 0;
  for (const p of processTree(pid)) {
    try {
      const match = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, "utf8"));
      if (match) kib += Number(match[1]);
    } catch {
      // a process that has gone
    }
  }
  return kib * 1024;
}
