// The page for copying and for screen readers: the copy keys and buttons
// against --dump-text and --cat, the menu entries as buttons in the
// accessibility tree, the live region and the text view.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { after, before, test } from "node:test";

import { env, launch, nativeScreen, PAGE, pageScreen, pressAll } from "./harness.mjs";

const MENU = ["F1", "F1", "F1", "F1"];
let browser, server, origin;
before(async () => {
  browser = await launch();
  // Over http: the clipboard's permissions are granted to an origin.
  const html = readFileSync(PAGE());
  server = createServer((request, response) => {
    if (request.url.split("#")[0] !== "/index.html") return response.writeHead(404).end();
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end(html);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  await browser.defaultBrowserContext().overridePermissions(origin, ["clipboard-read", "clipboard-write",
                                                                     "clipboard-sanitized-write"]);
});
after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

async function open(hash = "") {
  const page = await browser.newPage();
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  await page.goto(`${origin}/index.html${hash}`);
  await page.evaluate(() => window.reader.ready);
  return page;
}

const settle = (page) => page.evaluate(() => window.reader.press("00:00"));
const clipboard = (page) => page.evaluate(() => navigator.clipboard.readText());
const setClipboard = (page, text) => page.evaluate((t) => navigator.clipboard.writeText(t), text);
const focused = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);

// The native screen's rows as the copy keys give them: each row without its
// trailing blanks, each ended by a line break.
const copiedRows = (text) => text.split("\n").map((row) => row.replace(/ +$/, "") + "\n").join("");

// --cat of a file of the article disk.
const cat = (name) => execFileSync(env("ARTICLE_READER"), [`--drive=C:${env("ARTICLE_DISK")}`, `--cat=${name}`],
                                   { encoding: "utf8" });

async function typeChord(page, ...keys) {
  for (const key of keys) await page.keyboard.down(key);
  for (const key of keys.reverse()) await page.keyboard.up(key);
}

test("the copy keys and buttons copy the screen's text, or the whole file the viewer shows", async () => {
  const page = await open();
  await pressAll(page, MENU);
  const menu = copiedRows(nativeScreen("article", MENU).text);
  const toc = cat("TOC.TXT");
  assert.ok(toc.split("\n").length > 25, "TOC.TXT is longer than a screen");
  await page.focus("#frame");
  // How the copy is asked for, where the reader is, and what must be copied.
  const cases = [
    ["Ctrl+Shift+C", "menu", menu],
    ["Copy", "menu", menu],
    ["Ctrl+Shift+A", "menu", menu],
    ["Copy file", "menu", menu],
    ["Ctrl+Shift+A", "viewer", toc],
    ["Copy file", "viewer", toc],
    // Pressed as a screen reader presses it: the button has the focus first.
    ["Copy file, focused", "viewer", toc],
    ["Ctrl+Shift+C", "viewer", copiedRows(nativeScreen("article", [...MENU, "F1", "F1"]).text)],
    ["copyFile()", "viewer", toc],
    ["copyText()", "menu", menu],
  ];
  let where = "menu";
  for (const [how, at, want] of cases) {
    if (at !== where) {
      await pressAll(page, at === "viewer" ? ["F1", "F1"] : ["Esc", "Esc"]);
      where = at;
      // The viewer's own screen again after Esc Esc: the Editor's Console
      // and then the main menu.
    }
    await settle(page);
    await setClipboard(page, "before");
    if (how === "Ctrl+Shift+C") await typeChord(page, "Control", "Shift", "KeyC");
    else if (how === "Ctrl+Shift+A") await typeChord(page, "Control", "Shift", "KeyA");
    else if (how === "Copy") await page.click("#copy-screen");
    else if (how === "Copy file") await page.click("#copy-file");
    else if (how === "Copy file, focused") {
      await page.evaluate(() => {
        const button = document.getElementById("copy-file");
        button.focus();
        button.click();
      });
    }
    else if (how === "copyFile()") assert.equal(await page.evaluate(() => window.reader.copyFile()), want);
    else assert.equal(await page.evaluate(() => window.reader.copyText()), want);
    await page.waitForFunction(() => navigator.clipboard.readText().then((t) => t !== "before"),
                               { timeout: 5000 }).catch(() => {});
    assert.equal(await clipboard(page), want, `${how} at the ${at}`);
    assert.equal(await focused(page), "frame", `${how}: the keyboard is the screen's again`);
    // Neither key reached the reader: its screen is as the native run's.
    const keys = where === "viewer" ? [...MENU, "F1", "F1"] : MENU;
    assert.deepEqual(await pageScreen(page), nativeScreen("article", keys), `${how} at the ${at}`);
  }
  assert.match(await page.$eval("#status", (e) => e.textContent), /Copied the screen to the clipboard/);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// The readers' main menus, entry by entry: the name of the button, the key
// it presses.
const MAIN_MENUS = {
  article: [["Editor's Console", "F1"], ["Set RGB colors", "F2"], ["Personal Computer Age", "F3"],
            ["Operating Systems", "F4"], ["Hardware", "F5"], ["Languages", "F6"]],
  showcase: [["Table of Contents", "F1"], ["Set RGB colors", "F2"], ["Introduction", "F3"],
             ["Advertisements", "F4"], ["DEMOS", "F5"]],
};

// Every button of the accessibility tree by its name.
async function treeButtons(page) {
  const tree = await page.accessibility.snapshot();
  const names = [];
  const walk = (node) => {
    if (node.role === "button") names.push(node.name);
    for (const child of node.children || []) walk(child);
  };
  walk(tree);
  return names;
}

for (const [program, entries] of Object.entries(MAIN_MENUS)) {
  test(`each entry of the ${program} reader's main menu is a button of its name that opens its panel`,
       async () => {
    const page = await open(`#${program}`);
    await pressAll(page, MENU);
    await settle(page);
    const buttons = await treeButtons(page);
    for (const [name] of entries) assert.ok(buttons.includes(name), `${name} among ${buttons.join(", ")}`);
    assert.deepEqual(await page.$$eval("#menu-entries button", (b) => b.map((e) => e.textContent)),
                     entries.map(([name]) => name), "the list is the menu's, in its order");
    for (const [name, key] of entries) {
      await page.evaluate((p) => window.reader.start(p), program);
      await pressAll(page, MENU);
      await settle(page);
      // Reached through the accessibility tree by its name, pressed with
      // the keyboard as a screen reader's user does.
      const button = await page.waitForSelector(`aria/${name}[role="button"]`, { timeout: 5000 });
      await button.focus();
      await page.keyboard.press("Enter");
      await settle(page);
      assert.deepEqual(await pageScreen(page), nativeScreen(program, [...MENU, key]), name);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

// The screen's text for a screen reader, made from the native run's
// --dump-text: no box drawing or block characters, rows trimmed, blank
// rows left out.
const readable = (text) => text.split("\n").map((row) => row.replace(/[\u2500-\u259F]/g, " ").trim())
  .filter((row) => row).join("\n");

// The text of the polite live region #screen-text as the accessibility
// tree gives it to a screen reader.
async function liveRegionInTree(page) {
  const cdp = await page.createCDPSession();
  const { root } = await cdp.send("DOM.getDocument");
  const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector: "#screen-text" });
  const { node } = await cdp.send("DOM.describeNode", { nodeId });
  const { nodes } = await cdp.send("Accessibility.getFullAXTree");
  await cdp.detach();
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const region = nodes.find((n) => n.backendDOMNodeId === node.backendNodeId);
  if (!region) return { live: null, text: null };
  const live = (region.properties || []).find((p) => p.name === "live");
  const texts = [];
  const walk = (n) => {
    if (n.role && n.role.value === "StaticText") texts.push(n.name.value);
    for (const child of n.childIds || []) walk(byId.get(child));
  };
  walk(region);
  return { live: live ? live.value.value : null, text: texts.join("") };
}

test("the live region holds the screen's text without drawing and changes only with the text", async () => {
  const page = await open();
  assert.equal(await page.$eval("#screen-text", (e) => e.getAttribute("aria-live")), "polite");
  for (const keys of [[], MENU, [...MENU, "F1"], [...MENU, "F1", "F1"], [...MENU, "F1", "F1", "PgDn"]]) {
    await page.evaluate((p) => window.reader.start(p), "article");
    await pressAll(page, keys); // each settles when the reader next waits
    const want = readable(nativeScreen("article", keys).text);
    await page.waitForFunction((w) => window.reader.readableText() === w, { timeout: 5000 }, want)
      .catch(() => {});
    assert.equal(await page.evaluate(() => window.reader.readableText()), want, keys.join(" "));
    assert.doesNotMatch(want, /[\u2500-\u259F]|\n\n/);
    // What the tree holds: the same rows, the blanks in each run shown as one.
    assert.deepEqual(await liveRegionInTree(page), { live: "polite", text: want.replace(/ +/g, " ") },
                     keys.join(" "));
  }
  // Keys that leave the screen as it is, and blinking, change nothing there.
  await page.evaluate(() => {
    window.liveChanges = 0;
    new MutationObserver((m) => { window.liveChanges += m.length; })
      .observe(document.getElementById("screen-text"), { childList: true, characterData: true, subtree: true });
  });
  for (let i = 0; i < 5; ++i) await settle(page);
  await new Promise((resolve) => setTimeout(resolve, 800));
  assert.equal(await page.evaluate(() => window.liveChanges), 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the text view shows the --dump-text text in place of the canvas, the keys still the reader's", async () => {
  const page = await open();
  await page.setViewport({ width: 1200, height: 900 });
  await pressAll(page, MENU);
  await settle(page);
  await page.click("#text-view-switch");
  assert.equal(await page.$eval("#frame", (e) => e.hidden), true);
  assert.equal(await focused(page), "text-view");
  const text = () => page.$eval("#text-view", (e) => e.textContent);
  assert.equal(await text(), nativeScreen("article", MENU).text);
  // Typed with the text view focused: the reader moves on, the text follows.
  await page.keyboard.press("F1");
  await settle(page);
  assert.equal(await text(), nativeScreen("article", [...MENU, "F1", "00:00"]).text);
  // The font follows the window.
  const size = () => page.$eval("#text-view", (e) => parseFloat(getComputedStyle(e).fontSize));
  const wide = await size();
  await page.setViewport({ width: 700, height: 900 });
  const narrow = await size();
  assert.ok(narrow < wide, `${narrow}px in a narrower window, ${wide}px in a wide one`);
  const box = await page.$eval("#text-view", (e) => [e.scrollWidth, e.clientWidth]);
  assert.ok(box[0] <= box[1] + 1, `the rows fit the narrow window: ${box}`);
  // Selectable text.
  assert.notEqual(await page.$eval("#text-view", (e) => getComputedStyle(e).userSelect), "none");
  await page.click("#text-view-switch");
  assert.equal(await page.$eval("#text-view", (e) => e.hidden), true);
  assert.equal(await page.$eval("#frame", (e) => e.hidden), false);
  assert.equal(await focused(page), "frame");
  assert.deepEqual(page.errors, []);
  await page.close();
});
