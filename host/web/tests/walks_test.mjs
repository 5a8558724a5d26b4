// The native headless walks of both readers replayed in the page: after
// each, screenText() and screenDump() equal what the native reader writes
// with --dump-text and --dump.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { launch, nativeScreen, openPage, pageScreen, pressAll } from "./harness.mjs";

const MENU = ["F1", "F1", "F1", "F1"]; // title and front matter to the main menu
const k = (text) => (text ? text.split(" ") : []);

const WALKS = [
  // article reader: menus, the viewer's moves, the colour panel, exit
  ["article", []],
  ["article", [...MENU, "F1", "F1", "PgDn", "Down", "Plus", "Minus", "End", "Up", "Home", "PgUp"]],
  ["article", k("a b c F1 F1 F1 Plus PgDn")],
  ["article", k("a b c F5 F1 End Up")],
  ["article", k("a b c F6 F6 F2 End")],
  ["article", k("a b c F1 F10 Plus")],
  ["article", [...MENU, "F6", "F1", "F1", "PgDn", "Esc", "Esc"]],
  ["article", [...MENU, "F2", "F1", "F1", "F3", "F5", "Esc", "F1"]],
  ["article", [...MENU, "F3", "F10", "x", "00:54", "Esc", "Esc", "Esc", "Esc"]],
  ["article", ["Esc"]],
  ["article", [...MENU, "F1", "F1", "PgDn", "PgDn"], { mono: true }],
  // showcase reader: menu, viewer, colour panel, the demo panel and an
  // advertisement (running a demo is tested on its own), exit
  ["showcase", []],
  ["showcase", [...MENU, "F1", "F1", "PgDn", "PgDn", "PgUp", "End", "Home"]],
  ["showcase", [...MENU, "F2", "F1", "F1", "F3", "Esc", "F3"]],
  ["showcase", [...MENU, "F4", "Up", "Plus", "PgDn"]],
  ["showcase", [...MENU, "F5", "F2"]],
  ["showcase", [...MENU, "F5", "F3", "PgDn", "Esc", "Esc"]],
  ["showcase", [...MENU, "Esc", "Esc", "Esc", "Esc", "Esc"]],
  ["showcase", [...MENU, "F5", "F1"], { mono: true }],
];

let browser, page;
before(async () => {
  browser = await launch();
  page = await openPage(browser);
});
after(() => browser && browser.close());

for (const [program, keys, options = {}] of WALKS) {
  const name = `${program}${options.mono ? " (mono)" : ""}: ${keys.join(" ") || "(title)"}`;
  test(name, async () => {
    await page.evaluate((p, o) => window.reader.start(p, o), program, options);
    await pressAll(page, keys);
    const native = nativeScreen(program, keys, options);
    const shown = await pageScreen(page);
    assert.equal(shown.text, native.text);
    assert.deepEqual(shown.cells, native.cells);
    assert.deepEqual(page.errors, []);
  });
}
