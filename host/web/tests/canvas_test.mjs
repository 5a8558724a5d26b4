// The canvas holds the pixel renderer's picture: after each walk it equals
// the native reader's --dump-png, pixel for pixel, and the frame around it
// shows the border colour.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, rmSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { env, launch, openPage, pressAll, scratchDir } from "./harness.mjs";

const MENU = ["F1", "F1", "F1", "F1"];
const WALKS = [
  ["article", []],
  ["article", [...MENU, "F2", "F1", "F2", "F2", "F3", "F4", "F4", "F4", "Esc", "F1", "F1", "PgDn"]],
  ["article", [...MENU, "F5", "F1"]], // the prompt line's message
  ["showcase", [...MENU, "F5", "F1"]],
  ["showcase", [...MENU, "F1", "F1"], { mono: true }],
  ["article", [...MENU, "F2", "F4", "F4"], { mono: true }],
];

// The native reader's --dump-png after the keys, as base64, and the border
// colour it set last (from its service log).
function nativePng(program, keys, { mono = false } = {}) {
  const binary = program === "article" ? env("ARTICLE_READER") : env("SHOWCASE_READER");
  const disk = program === "article" ? env("ARTICLE_DISK") : env("SHOWCASE_DISK");
  const dir = scratchDir();
  try {
    const out = path.join(dir, "screen.png");
    const trace = path.join(dir, "trace.log");
    const args = ["--headless", `--drive=C:${disk}`, `--keys=${keys.join(" ")}`, `--dump-png=${out}`,
                  `--trace=${trace}`];
    if (mono) args.push("--adapter=mono");
    execFileSync(binary, args, { stdio: ["ignore", "ignore", "pipe"] });
    const borders = [...readFileSync(trace, "utf8").matchAll(/^int10 0b colour=([0-9a-f]+)/gm)];
    const border = borders.length ? parseInt(borders[borders.length - 1][1], 16) : 0;
    return { png: readFileSync(out).toString("base64"), border };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// In the page: the PNG decoded and compared with the canvas, or with
// another PNG.
async function compare(page, png, other = null) {
  return page.evaluate(async (base64, otherBase64) => {
    const decode = async (encoded) => {
      const data = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
      const picture = await createImageBitmap(new Blob([data], { type: "image/png" }));
      const surface = new OffscreenCanvas(picture.width, picture.height);
      surface.getContext("2d").drawImage(picture, 0, 0);
      return surface;
    };
    const png = await decode(base64);
    const expected = png.getContext("2d").getImageData(0, 0, png.width, png.height).data;
    const canvas = otherBase64 ? await decode(otherBase64) : document.getElementById("screen");
    const shown = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let differing = 0;
    if (shown.length === expected.length)
      for (let i = 0; i < shown.length; i += 4)
        if (shown[i] !== expected[i] || shown[i + 1] !== expected[i + 1] || shown[i + 2] !== expected[i + 2])
          ++differing;
    const frame = getComputedStyle(document.getElementById("frame")).backgroundColor;
    return { png: [png.width, png.height], canvas: [canvas.width, canvas.height], differing, frame };
  }, png, other);
}

let browser, page;
before(async () => {
  browser = await launch();
  page = await openPage(browser);
});
after(() => browser && browser.close());

// The colour adapter's colours as CSS gives them back.
const cssColour = (i) => {
  const bright = i & 8 ? 0x55 : 0;
  const [r, g, b] = [(i >> 2) & 1, (i >> 1) & 1, i & 1].map((on) => (on ? 0xaa : 0) + bright);
  return `rgb(${r}, ${i === 6 ? 0x55 : g}, ${b})`;
};

for (const [program, keys, options = {}] of WALKS) {
  test(`${program}${options.mono ? " (mono)" : ""}: ${keys.join(" ") || "(title)"}`, async () => {
    await page.evaluate((p, o) => window.reader.start(p, o), program, options);
    await pressAll(page, keys);
    const native = nativePng(program, keys, options);
    const result = await compare(page, native.png);
    assert.deepEqual(result.canvas, result.png);
    assert.equal(result.differing, 0);
    // The frame: the border colour on the colour adapter, black on mono.
    assert.equal(result.frame, cssColour(options.mono ? 0 : native.border));
  });
}

test("the screenshot button saves the canvas as a PNG equal to --dump-png", async () => {
  const dir = scratchDir();
  try {
    const keys = [...MENU, "F2", "F4", "F1", "F1"];
    await page.evaluate(() => window.reader.start("article", {}));
    await pressAll(page, keys);
    const session = await page.createCDPSession();
    await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: dir });
    await page.click("#screenshot");
    const saved = path.join(dir, "article-screen.png");
    for (let i = 0; i < 100 && !existsSync(saved); ++i) await new Promise((r) => setTimeout(r, 50));
    const result = await compare(page, nativePng("article", keys).png, readFileSync(saved).toString("base64"));
    assert.deepEqual(result.canvas, result.png);
    assert.equal(result.differing, 0);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
