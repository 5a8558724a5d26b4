// The catalogue's page as a person uses it: opened from file://, a query
// typed into its search box, the hits shown, one followed to its line.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, test } from "node:test";

import { env, scratchDir, startBrowser } from "./harness.mjs";

let browser, dir;
before(async () => {
  dir = scratchDir();
  // The sample disk, and a copy with a line of its own in its contents
  // (0x82 is é in code page 437).
  const copy = path.join(dir, "Winter Issue");
  cpSync(env("ARTICLE_DISK"), copy, { recursive: true });
  const toc = path.join(copy, "TOC.TXT");
  const text = readFileSync(toc);
  const end = text.indexOf(0x1a) < 0 ? text.length : text.indexOf(0x1a);
  writeFileSync(toc, Buffer.concat([text.subarray(0, end),
                                    Buffer.from("\r\nQwertyzap at the Caf\x82 R\x82gence\r\n", "latin1")]));
  execFileSync(env("ARTICLE_READER"), [`--catalogue=${path.join(dir, "library")}`,
                                       env("ARTICLE_DISK"), copy]);
  browser = await startBrowser();
});
after(async () => {
  if (browser) await browser.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const hits = (page) => page.$$eval("#hits li", (items) => items.map((li) => li.textContent));
const library = () => pathToFileURL(path.join(dir, "library", "index.html")).href;

test("the page lists the issues, answers typed queries and links each hit to its line", async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(library());
  const rows = await page.$$eval("#issues tbody tr", (trs) => trs.map((tr) => tr.textContent));
  assert.deepEqual(rows, ["BRAMBLECOURIERIssue 9December 1984article",
                          "BRAMBLECOURIERIssue 9December 1984Winter Issue"]);

  // A hit, the same words folded (case, accents), and a miss.
  const cases = [
    ["qwertyzap", 1],
    ["CAFE régence", 1],
    ["Qwertyzap bramblecourier", 0],
    ["zzzznothing", 0],
  ];
  for (const [query, count] of cases) {
    await page.click("#search", { clickCount: 3 });
    await page.keyboard.press("Backspace");
    await page.type("#search", query);
    const shown = await hits(page);
    assert.equal(shown.length, count, `${query}: ${shown.join("\n")}`);
    for (const hit of shown) assert.match(hit, /^winter-issue \/ TOC\.TXT:\d+: Qwertyzap at the Café Régence$/);
    const status = await page.$eval("#count", (p) => p.textContent);
    assert.equal(status, count === 0 ? "No line holds every word." : "1 line", query);
  }
  // A word of every issue: hits in both, in the order of the list.
  await page.click("#search", { clickCount: 3 });
  await page.type("#search", "bramblecourier");
  const both = await hits(page);
  assert.ok(both.some((h) => h.startsWith("article / ")) && both.some((h) => h.startsWith("winter-issue / ")),
            both.join("\n"));
  assert.ok(both.findIndex((h) => h.startsWith("winter-issue")) > both.findLastIndex((h) => h.startsWith("article /")));

  // Following a hit opens the article at its line.
  await page.click("#search", { clickCount: 3 });
  await page.type("#search", "qwertyzap");
  const [line] = await hits(page);
  const number = line.match(/:(\d+):/)[1];
  await Promise.all([page.waitForNavigation(), page.click("#hits a")]);
  assert.equal(page.url(), pathToFileURL(path.join(dir, "library", "winter-issue", "TOC.TXT.html")).href +
               `#L${number}`);
  assert.equal(await page.$eval(":target", (e) => e.textContent), "Qwertyzap at the Café Régence");
  assert.deepEqual(errors, []);
});
