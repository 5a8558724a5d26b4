// What the page tests share: the browser (Debian's chromium through
// puppeteer-core), the page, and the native readers run headless for the
// screens the page must show.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

export const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (ctest sets it; see host/web/tests/CMakeLists.txt)`);
  return value;
};

export const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
export const PAGE = () => env("READERS_PAGE");
export const pageUrl = (hash = "") => pathToFileURL(PAGE()).href + hash;

// Starts the browser on the page, or fails with the reason.
export async function launch() {
  if (!existsSync(PAGE())) throw new Error(`no web page at ${PAGE()}: run scripts/web.sh`);
  return startBrowser();
}

// Starts the browser, or fails with the reason.
export async function startBrowser() {
  let puppeteer;
  try {
    puppeteer = (await import("puppeteer-core")).default;
  } catch (e) {
    throw new Error(`cannot load puppeteer-core (scripts/web.sh installs it with npm ci): ${e.message}`);
  }
  if (!existsSync(CHROMIUM)) throw new Error(`cannot start the browser: ${CHROMIUM} not found ` +
                                             `(scripts/web.sh installs Debian's chromium)`);
  try {
    return await puppeteer.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: ["--no-sandbox", "--allow-file-access-from-files"],
    });
  } catch (e) {
    throw new Error(`cannot start the browser ${CHROMIUM}: ${e.message}`);
  }
}

// A page with the readers, its errors collected; the first panel drawn.
export async function openPage(browser, hash = "") {
  const page = await browser.newPage();
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  await page.goto(pageUrl(hash));
  await page.evaluate(() => window.reader.ready);
  return page;
}

// The page's screen as nativeScreen gives it.
export const pageScreen = (page) =>
  page.evaluate(() => ({ text: window.reader.screenText(), cells: [...window.reader.screenDump()] }));

// Types the keys one by one through window.reader.press.
export async function pressAll(page, keys) {
  for (const key of keys) await page.evaluate((k) => window.reader.press(k), key);
}

// The native reader's screen after the keys: its --dump-text (last newline
// dropped) and its --dump (the 4,000 bytes).
export function nativeScreen(program, keys, { mono = false, driveC, driveA } = {}) {
  const binary = program === "article" ? env("ARTICLE_READER") : env("SHOWCASE_READER");
  const disk = driveC || (program === "article" ? env("ARTICLE_DISK") : env("SHOWCASE_DISK"));
  const dir = mkdtempSync(path.join(tmpdir(), "readers-web-"));
  try {
    const out = path.join(dir, "screen.txt");
    const args = ["--headless", `--drive=C:${disk}`, `--keys=${keys.join(" ")}`, `--dump-text=${out}`,
                  `--dump=${out}.bin`];
    if (driveA) args.push(`--drive=A:${driveA}`);
    if (mono) args.push("--adapter=mono");
    execFileSync(binary, args, { stdio: ["ignore", "ignore", "pipe"] });
    return { text: readFileSync(out, "utf8").replace(/\n$/, ""), cells: [...readFileSync(`${out}.bin`)] };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

export function scratchDir() {
  return mkdtempSync(path.join(tmpdir(), "readers-web-"));
}
