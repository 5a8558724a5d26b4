// Links to a line of an article: the page's address opens the article at
// the line through the reader's own keys, and follows the reader as the
// user reads; F11's search line in the page.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { launch, nativeScreen, openPage, pageScreen } from "./harness.mjs";

const FRONT = ["Enter", "Enter", "Enter", "Enter"];
let browser;
before(async () => {
  browser = await launch();
});
after(() => browser && browser.close());

const settle = (page) => page.evaluate(() => window.reader.press("00:00"));
const hash = (page) => page.evaluate(() => location.hash);

test("an address with an article and a line opens it there by the menus' keys", async () => {
  const cases = [
    // The keys the native reader is given for the same screen. The line at
    // the window's top, as a copied address has it: pages, then lines.
    { hash: "#article=FORT1.TXT&line=60", program: "article",
      keys: [...FRONT, "F6", "F6", "F1", "PgDn", "PgDn", "PgDn", "PgDn", "PgDn", "Down", "Down", "Down", "Down"] },
    { hash: "#article=TOC.TXT", program: "article", keys: [...FRONT, "F1", "F1"] },
    { hash: "#article&mono&article=toc.txt&line=2", program: "article", keys: [...FRONT, "F1", "F1", "Down"], mono: true },
    { hash: "#showcase&article=INTRODX.TXT&line=48", program: "showcase", keys: [...FRONT, "F3", "PgDn", "PgDn"] },
    // No menu names it: the reader starts as it does.
    { hash: "#article=NOPE.TXT&line=3", program: "article", keys: [] },
  ];
  for (const c of cases) {
    const page = await openPage(browser, c.hash);
    await settle(page);
    assert.deepEqual(await pageScreen(page), nativeScreen(c.program, [...c.keys, "00:00"], { mono: !!c.mono }), c.hash);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test("the address follows the article and its top line, and a copied address opens there", async () => {
  const page = await openPage(browser, "#article=TOC.TXT&line=49");
  await settle(page);
  assert.equal(await hash(page), "#article&article=TOC.TXT&line=49");
  await page.evaluate(() => window.reader.press("PgDn"));
  await settle(page);
  const copied = await hash(page);
  assert.equal(copied, "#article&article=TOC.TXT&line=60");
  // The copied address opens the same screen.
  const again = await openPage(browser, copied);
  await settle(again);
  assert.deepEqual(await pageScreen(again), await pageScreen(page));
  await again.close();
  // Out of the viewer the address names no article.
  await page.evaluate(() => window.reader.press("Esc"));
  await settle(page);
  assert.equal(await hash(page), "#article");
  // A link followed in the same page starts the reader there.
  await page.evaluate(() => { location.hash = "#article=C1.TXT"; });
  await page.waitForFunction(() => location.hash === "#article&article=C1.TXT&line=1");
  await settle(page);
  assert.deepEqual(await pageScreen(page), nativeScreen("article", [...FRONT, "F6", "F4", "F1", "00:00"]));
  await page.close();
});

test("F11 opens the search line over the screen, held back from the browser", async () => {
  const page = await openPage(browser);
  await page.focus("#frame");
  await page.keyboard.press("F11");
  await page.keyboard.type("bicubic");
  await settle(page);
  // The line over the bottom row, drawn by the page's host, not the reader.
  let screen = await pageScreen(page);
  assert.match(screen.text.split("\n")[24], /^ Search: bicubic +Enter: go/);
  // (The key that settles goes to the line, not to the reader.)
  assert.deepEqual(screen.text.split("\n").slice(0, 24), nativeScreen("article", []).text.split("\n").slice(0, 24));
  await page.keyboard.press("Backspace");
  await page.keyboard.type("c");
  await page.keyboard.press("Enter");
  await settle(page);
  const walked = nativeScreen("article", [...FRONT, "F1", "F1", "PgDn", "PgDn", "PgDn"]);
  screen = await pageScreen(page);
  assert.deepEqual(screen.text.split("\n").slice(0, 24), walked.text.split("\n").slice(0, 24));
  // Esc closes the line: the reader's own screen again.
  await page.keyboard.press("Escape");
  await settle(page);
  assert.deepEqual(await pageScreen(page), walked);
  assert.equal(await page.evaluate(() => document.fullscreenElement), null);
  assert.deepEqual(page.errors, []);
  await page.close();
});
