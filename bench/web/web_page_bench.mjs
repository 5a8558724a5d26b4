// The web page's weight and speed, beside the native reader:
//   scripts/web.sh && scripts/build.sh && node bench/web/web_page_bench.mjs [RUNS]
// Page weight in bytes and gzipped; time from navigation to the first
// complete title panel in headless chromium (window.reader.ready); a key's
// new frame (press() to the next key wait, the frame drawn); the native
// article reader's time from start to its first panel (headless, no keys:
// it ends at its first key wait).
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
process.env.READERS_PAGE ||= path.join(root, "build-web/index.html");
const { launch, pageUrl } = await import(path.join(root, "host/web/tests/harness.mjs"));
const runs = Number(process.argv[2] || 20);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => x.toFixed(1) + " ms";

const page = readFileSync(process.env.READERS_PAGE);
console.log(`page: ${page.length} bytes, ${gzipSync(page, { level: 9 }).length} gzipped`);

const browser = await launch();
const firstPanel = [];
const keyFrames = [];
for (let i = 0; i < runs; ++i) {
  const tab = await browser.newPage();
  await tab.goto(pageUrl(i % 2 ? "#showcase" : "#article"));
  firstPanel.push(await tab.evaluate(() => window.reader.ready.then(() => performance.now())));
  keyFrames.push(await tab.evaluate(async () => {
    const times = [];
    for (const key of ["F1", "F1", "F1", "F1", "F1", "F1", "PgDn", "PgDn", "Esc", "Esc"]) {
      const start = performance.now();
      await window.reader.press(key);
      times.push(performance.now() - start);
    }
    return Math.max(...times);
  }));
  await tab.close();
}
await browser.close();
console.log(`first title panel in the page: median ${ms(median(firstPanel))}, ` +
            `best ${ms(Math.min(...firstPanel))} (${runs} loads, both magazines)`);
console.log(`a key's new frame in the page: median of the slowest key per load ${ms(median(keyFrames))}`);

const reader = process.env.ARTICLE_READER || path.join(root, "build/article_reader/article_reader");
const native = [];
for (let i = 0; i < runs; ++i) {
  const start = process.hrtime.bigint();
  execFileSync(reader, ["--headless", `--drive=C:${path.join(root, "disks/article")}`]);
  native.push(Number(process.hrtime.bigint() - start) / 1e6);
}
console.log(`native article reader to its first panel (process start to exit): median ${ms(median(native))}`);
