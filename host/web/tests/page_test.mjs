// The page as a person uses it: the browser's keyboard and the key bar, disks
// opened through the file input, the choices in the URL, demos.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { after, before, test } from "node:test";

import { env, launch, nativeScreen, openPage, pageScreen, pressAll, scratchDir } from "./harness.mjs";

const MENU = ["F1", "F1", "F1", "F1"];
let browser;
before(async () => {
  browser = await launch();
});
after(() => browser && browser.close());

// Waits until the reader has taken every key typed and waits for the next.
const settle = (page) => page.evaluate(() => window.reader.press("00:00"));

test("keyboard events give the keys --keys names, and the browser keeps none of them", async () => {
  const page = await openPage(browser);
  await page.evaluate(() => { window.notReloaded = true; });
  await page.focus("#frame");
  // Browser key names, and the --keys names the reader must see for them.
  const typed = [
    ["F1"], ["F1"], ["F1"], ["F1"], ["F1"], ["F1"], ["PageDown"], ["ArrowDown"], ["Shift", "Equal"],
    ["NumpadSubtract"], ["End"], ["ArrowUp"], ["Home"], ["PageUp"], ["F5"], ["F3"], ["F10"],
  ];
  const names = ["F1", "F1", "F1", "F1", "F1", "F1", "PgDn", "Down", "Plus", "2D:4A", "End", "Up",
                 "Home", "PgUp", "F5", "F3", "F10"];
  for (const keys of typed) {
    if (keys.length === 2) {
      await page.keyboard.down(keys[0]);
      await page.keyboard.press(keys[1]);
      await page.keyboard.up(keys[0]);
    } else {
      await page.keyboard.press(keys[0]);
    }
  }
  // The keys go to the reader without a 00:00 in the native run: it is a
  // key that means nothing and leaves the screen as it is.
  await settle(page);
  assert.equal(await page.evaluate(() => window.notReloaded), true, "F5 reloaded the page");
  assert.deepEqual(await pageScreen(page), nativeScreen("article", [...names, "00:00"]));
  await page.keyboard.press("Escape");
  await settle(page);
  assert.deepEqual(await pageScreen(page), nativeScreen("article", [...names, "00:00", "Esc", "00:00"]));
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the key bar types the keys of its buttons", async () => {
  const page = await openPage(browser);
  const keys = [...MENU, "F1", "F1", "PgDn", "Plus", "Down", "Minus"];
  for (const key of keys) await page.click(`#keybar button[data-key="${key}"]`);
  await settle(page);
  assert.deepEqual(await pageScreen(page), nativeScreen("article", [...keys, "00:00"]));
  await page.close();
});

test("press names keys as --keys does, resolves at the next wait, and rejects a bad name", async () => {
  const page = await openPage(browser);
  // Several keys typed ahead at once are taken in order.
  await page.evaluate(() => Promise.all(["F1", "F1", "F1", "F1", "F6"].map((k) => window.reader.press(k))));
  assert.deepEqual(await pageScreen(page), nativeScreen("article", [...MENU, "F6"]));
  for (const bad of ["F13", "Ctrl", "", "ab", "1G:00"]) {
    const error = await page.evaluate((k) => window.reader.press(k).then(() => "", (e) => e.message), bad);
    assert.match(error, /not a key name/, bad);
  }
  await page.close();
});

// A floppy image with the article disk's files, made with mtools.
function articleImage(dir) {
  const image = path.join(dir, "ARTICLE.IMG");
  execFileSync("mkfs.fat", ["-C", image, "360"], { stdio: "ignore" });
  const disk = env("ARTICLE_DISK");
  const files = readdirSync(disk).map((f) => path.join(disk, f));
  execFileSync("mcopy", ["-i", image, ...files, "::"], { stdio: "ignore", env: { ...process.env, MTOOLS_SKIP_CHECK: "1" } });
  return image;
}

test("a floppy image opened through the file input is drive C", async () => {
  const dir = scratchDir();
  try {
    const image = articleImage(dir);
    const page = await openPage(browser);
    await page.select("#drive-letter", "C");
    const input = await page.$("#disk-files");
    await input.uploadFile(image);
    await page.waitForFunction(() => document.getElementById("status").textContent.includes("ARTICLE.IMG"));
    const keys = ["a", "b", "c", "F1", "F1", "F1", "Plus", "PgDn"];
    await pressAll(page, keys);
    assert.deepEqual(await pageScreen(page), nativeScreen("article", keys, { driveC: image }));
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// A disk whose table of contents is another article's text: the screen
// tells it from the sample disk at once.
function otherDisk(dir) {
  const disk = env("ARTICLE_DISK");
  mkdirSync(path.join(dir, "other"));
  copyFileSync(path.join(disk, "HARD1.TXT"), path.join(dir, "other", "TOC.TXT"));
  return path.join(dir, "other");
}

test("a disk opened with the page's default letter is what the reader reads, and the page says so", async () => {
  const dir = scratchDir();
  try {
    const other = otherDisk(dir);
    const keys = ["a", "b", "c", "F1", "F1", "F1"];
    const sample = nativeScreen("article", keys);
    const page = await openPage(browser);
    const drives = () => page.evaluate(() => document.getElementById("drives").textContent);
    assert.equal(await drives(), "Drive A: nothing. Drive C: the sample disk.");
    const input = await page.$("#disk-files");
    await input.uploadFile(path.join(other, "TOC.TXT"));
    await page.waitForFunction(() => document.getElementById("status").textContent.includes("TOC.TXT"));
    await pressAll(page, keys);
    const native = nativeScreen("article", keys, { driveC: other });
    assert.notDeepEqual(native, sample);
    assert.deepEqual(await pageScreen(page), native);
    assert.equal(await drives(), "Drive A: nothing. Drive C: TOC.TXT.");
    // Opened as A, the sample leaves drive C: the reader finds what it can
    // on A, as the native reader with an empty drive C does.
    await page.click("#sample-disk");
    await page.waitForFunction(() => document.getElementById("drives").textContent.includes("sample"));
    await page.select("#drive-letter", "A");
    await input.uploadFile(path.join(other, "TOC.TXT"));
    await page.waitForFunction(() => document.getElementById("drives").textContent.startsWith("Drive A: TOC.TXT"));
    assert.equal(await drives(), "Drive A: TOC.TXT. Drive C: nothing.");
    await pressAll(page, keys);
    mkdirSync(path.join(dir, "empty"));
    assert.deepEqual(await pageScreen(page),
                     nativeScreen("article", keys, { driveC: path.join(dir, "empty"), driveA: other }));
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("the adapter list, the 8087 box and the drive letter give the keyboard back to the screen", async () => {
  const page = await openPage(browser);
  const focused = () => page.evaluate(() => document.activeElement.id);
  // The adapter chosen with the keyboard, as a person does it.
  await page.focus("#adapter");
  await page.keyboard.press("ArrowDown");
  await page.waitForFunction(() => location.hash.includes("mono"));
  assert.equal(await focused(), "frame");
  await page.click("#coprocessor");
  await page.waitForFunction(() => location.hash.includes("coprocessor"));
  assert.equal(await focused(), "frame");
  await page.select("#drive-letter", "A");
  await page.focus("#drive-letter");
  await page.evaluate(() => document.getElementById("drive-letter").dispatchEvent(new Event("change")));
  assert.equal(await focused(), "frame");
  // The next keys go to the reader; an arrow key changes no choice.
  for (const key of ["F1", "F1", "F1", "F1", "ArrowDown", "ArrowUp"]) await page.keyboard.press(key);
  await settle(page);
  assert.equal(await page.evaluate(() => document.getElementById("adapter").value), "mono");
  assert.ok((await page.evaluate(() => location.hash)).includes("mono"));
  const screen = await pageScreen(page);
  assert.deepEqual(screen, nativeScreen("article", [...MENU, "Down", "Up", "00:00"], { mono: true }));
  await page.close();
});

test("in a narrow window the screen scales down to the width, whole factors where they fit", async () => {
  const page = await openPage(browser);
  const box = () => page.evaluate(() => {
    const frame = document.getElementById("frame").getBoundingClientRect();
    const canvas = document.getElementById("screen").getBoundingClientRect();
    return { left: frame.left, right: frame.right, canvas: canvas.width,
             width: document.documentElement.clientWidth };
  });
  for (const [width, factor] of [[480, null], [360, null], [1600, 2], [900, 1]]) {
    await page.setViewport({ width, height: 1200 });
    await page.evaluate(() => new Promise(requestAnimationFrame));
    const b = await box();
    assert.ok(b.left >= 0 && b.right <= b.width, `${width}: the frame spans ${b.left} to ${b.right}`);
    if (factor) assert.equal(b.canvas, 640 * factor, `${width}`);
    else assert.ok(b.canvas < 640 && b.canvas > width / 2, `${width}: canvas ${b.canvas}`);
  }
  await page.close();
});

test("a set of files as drive C and another as drive A: a file missing on C is read from A", async () => {
  const dir = scratchDir();
  try {
    const disk = env("ARTICLE_DISK");
    const page = await openPage(browser);
    const input = await page.$("#disk-files");
    const open = async (letter, files, status) => {
      await page.select("#drive-letter", letter);
      await input.uploadFile(...files);
      await page.waitForFunction((s) => document.getElementById("status").textContent.includes(s), {}, status);
    };
    // Drive C holds the table of contents only, drive A the whole disk.
    mkdirSync(path.join(dir, "c"));
    copyFileSync(path.join(disk, "TOC.TXT"), path.join(dir, "c", "TOC.TXT"));
    // One file that is no disk image becomes a drive holding that file.
    await open("C", [path.join(dir, "c", "TOC.TXT")], "Drive C: TOC.TXT");
    await open("A", readdirSync(disk).map((f) => path.join(disk, f)), "Drive A:");
    const keys = [...MENU, "F5", "F1", "Space", "End", "Up"];
    await pressAll(page, keys);
    const native = nativeScreen("article", keys, { driveC: path.join(dir, "c"), driveA: disk });
    assert.deepEqual(await pageScreen(page), native);
    // The same walk without drive A ends on the prompt for it.
    assert.notDeepEqual(native, nativeScreen("article", keys, { driveC: path.join(dir, "c") }));
    await page.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("files dropped on the page are a drive too", async () => {
  const dir = scratchDir();
  try {
    const disk = env("ARTICLE_DISK");
    mkdirSync(path.join(dir, "c"));
    for (const name of ["TOC.TXT", "HARD1.TXT"]) copyFileSync(path.join(disk, name), path.join(dir, "c", name));
    const page = await openPage(browser);
    await page.select("#drive-letter", "C");
    const files = ["TOC.TXT", "HARD1.TXT"].map((name) => ({
      name, base64: readFileSync(path.join(disk, name)).toString("base64"),
    }));
    await page.evaluate((dropped) => {
      const transfer = new DataTransfer();
      for (const f of dropped)
        transfer.items.add(new File([Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0))], f.name));
      document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));
    }, files);
    await page.waitForFunction(() => document.getElementById("status").textContent.includes("Drive C: 2 files"));
    const keys = [...MENU, "F5", "F1", "PgDn"];
    await pressAll(page, keys);
    assert.deepEqual(await pageScreen(page), nativeScreen("article", keys, { driveC: path.join(dir, "c") }));
    await page.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// An archive of the article disk's files, written with Python's zipfile
// (deflated members) or tarfile (a gzip-compressed tar).
function articleArchive(dir, name) {
  const archive = path.join(dir, name);
  execFileSync("python3", ["-c", `
import os, sys, tarfile, zipfile
disk, out = sys.argv[1:3]
names = sorted(os.listdir(disk))
if out.endswith(".zip"):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for n in names: z.write(os.path.join(disk, n), n)
else:
    with tarfile.open(out, "w:gz") as t:
        for n in names: t.add(os.path.join(disk, n), n)
`, env("ARTICLE_DISK"), archive]);
  return archive;
}

// Opens a file as drive C: through the file input or dropped on the page.
async function openAs(page, how, file) {
  await page.select("#drive-letter", "C");
  if (how === "input") {
    await (await page.$("#disk-files")).uploadFile(file);
  } else {
    await page.evaluate((name, base64) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
      document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));
    }, path.basename(file), readFileSync(file).toString("base64"));
  }
}

for (const [name, how] of [["ARTICLE.ZIP", "input"], ["article.tar.gz", "drop"]]) {
  test(`an archive (${name}) opened through the ${how === "input" ? "file input" : "drop"} is drive C`, async () => {
    const dir = scratchDir();
    try {
      const archive = articleArchive(dir, name);
      const page = await openPage(browser);
      await openAs(page, how, archive);
      await page.waitForFunction((n) => document.getElementById("status").textContent.includes(n), {}, name);
      // Into the menus and an article read from the archive, then further
      // into it: members are read as the loader asks for them.
      const keys = [...MENU, "F1", "F1", "PgDn", "PgDn", "Esc", "F5", "F1", "End"];
      await pressAll(page, keys);
      const native = nativeScreen("article", keys, { driveC: archive });
      assert.equal(await page.evaluate(() => window.reader.screenText()), native.text);
      assert.deepEqual(await pageScreen(page), native);
      assert.deepEqual(page.errors, []);
      await page.close();
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
}

// Two issues' floppy images in one zip, made with mtools: ISSUE1.IMG
// (160K) holds another article's text as its TOC.TXT, disks/ISSUE2.IMG
// (360K) the article disk; each has a README.TXT of its own.
function issuesArchive(dir, name, members = ["ISSUE1.IMG", "disks/ISSUE2.IMG"]) {
  const mtools = { stdio: "ignore", env: { ...process.env, MTOOLS_SKIP_CHECK: "1", MTOOLS_NO_VFAT: "1" } };
  const disk = env("ARTICLE_DISK");
  const made = {};
  for (const [image, kib, files, readme] of [
    ["ISSUE1.IMG", "160", [path.join(otherDisk(dir), "TOC.TXT")], "The first issue.\r\n"],
    ["ISSUE2.IMG", "360", readdirSync(disk).map((f) => path.join(disk, f)), "The second issue.\r\n"],
  ]) {
    const file = path.join(dir, image);
    writeFileSync(path.join(dir, "README.TXT"), readme);
    execFileSync("mformat", ["-C", "-f", kib, "-i", file, "::"], mtools);
    execFileSync("mcopy", ["-i", file, ...files, path.join(dir, "README.TXT"), "::"], mtools);
    made[image] = file;
  }
  const archive = path.join(dir, name);
  execFileSync("python3", ["-c", `
import sys, zipfile
out, pairs = sys.argv[1], sys.argv[2:]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for member, file in zip(pairs[::2], pairs[1::2]): z.write(file, member)
`, archive, ...members.flatMap((m) => [m, made[path.basename(m)]])]);
  return archive;
}

const choice = (page) => page.evaluate(() => {
  const dialog = document.getElementById("image-choice");
  return {
    open: dialog.open,
    title: document.getElementById("image-choice-title").textContent,
    images: [...document.getElementById("image-list").options].map((o) => o.value),
    focused: document.activeElement.id,
  };
});
const drivesLine = (page) => page.evaluate(() => document.getElementById("drives").textContent);
const waitForDrives = (page, line) =>
  page.waitForFunction((l) => document.getElementById("drives").textContent === l, {}, line);

test("an archive of several floppy images offers them, and the one picked is the drive as ARCHIVE:MEMBER", async () => {
  const dir = scratchDir();
  try {
    const archive = issuesArchive(dir, "ISSUES.ZIP");
    // Into the table of contents: ISSUE1.IMG's is another article's text.
    const keys = ["a", "b", "c", "F1", "F1", "F1"];
    const second = nativeScreen("article", keys, { driveC: `${archive}:disks/ISSUE2.IMG` });
    const first = nativeScreen("article", keys, { driveC: `${archive}:ISSUE1.IMG` });
    assert.notDeepEqual(first, second);
    const page = await openPage(browser);
    await openAs(page, "input", archive);
    await page.waitForSelector("#image-choice[open]");
    assert.deepEqual(await choice(page), {
      open: true,
      title: "ISSUES.ZIP holds 2 floppy images: which is drive C?",
      images: ["ISSUE1.IMG", "disks/ISSUE2.IMG"],
      focused: "image-list",
    });
    // While the choice is open the reader keeps the sample disk.
    assert.equal(await drivesLine(page), "Drive A: nothing. Drive C: the sample disk.");
    // Picked with the keyboard: the keys are the list's, not the reader's.
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await waitForDrives(page, "Drive A: nothing. Drive C: ISSUES.ZIP: disks/ISSUE2.IMG.");
    assert.equal((await choice(page)).open, false);
    assert.equal(await page.evaluate(() => document.activeElement.id), "frame");
    assert.equal(await page.evaluate(() => document.getElementById("status").textContent),
                 "Drive C: ISSUES.ZIP: disks/ISSUE2.IMG");
    await pressAll(page, keys);
    assert.deepEqual(await pageScreen(page), second);
    // Dropped, and the other one picked with the mouse.
    await openAs(page, "drop", archive);
    await page.waitForSelector("#image-choice[open]");
    await page.select("#image-list", "ISSUE1.IMG");
    await page.click("#image-open");
    await waitForDrives(page, "Drive A: nothing. Drive C: ISSUES.ZIP: ISSUE1.IMG.");
    assert.equal(await page.evaluate(() => document.activeElement.id), "frame");
    await pressAll(page, keys);
    assert.deepEqual(await pageScreen(page), first);
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("the choice of image cancelled leaves the drives as they were", async () => {
  const dir = scratchDir();
  try {
    const archive = issuesArchive(dir, "ISSUES.ZIP");
    const page = await openPage(browser);
    for (const how of ["Escape", "#image-cancel"]) {
      await openAs(page, "input", archive);
      await page.waitForSelector("#image-choice[open]");
      if (how.startsWith("#")) await page.click(how);
      else await page.keyboard.press(how);
      await page.waitForFunction(() => !document.getElementById("image-choice").open);
      await page.waitForFunction(() => document.getElementById("status").textContent.includes("no floppy image"));
      assert.equal(await drivesLine(page), "Drive A: nothing. Drive C: the sample disk.");
      assert.equal(await page.evaluate(() => document.activeElement.id), "frame");
    }
    await pressAll(page, MENU);
    assert.deepEqual(await pageScreen(page), nativeScreen("article", MENU));
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("an archive of one floppy image is that image, with no choice", async () => {
  const dir = scratchDir();
  try {
    const archive = issuesArchive(dir, "ONE.ZIP", ["ISSUE2.IMG"]);
    const page = await openPage(browser);
    await openAs(page, "input", archive);
    await waitForDrives(page, "Drive A: nothing. Drive C: ONE.ZIP.");
    assert.equal((await choice(page)).open, false);
    await pressAll(page, MENU);
    assert.deepEqual(await pageScreen(page), nativeScreen("article", MENU, { driveC: archive }));
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("a damaged archive is refused with the reason, as --drive refuses it, and is not taken for a file", async () => {
  const dir = scratchDir();
  try {
    const whole = readFileSync(articleArchive(dir, "WHOLE.ZIP"));
    const damaged = path.join(dir, "HALF.ZIP");
    writeFileSync(damaged, whole.subarray(0, whole.length >> 1));
    let why = "";
    try {
      execFileSync(env("ARTICLE_READER"), ["--list=C", `--drive=C:${damaged}`], { stdio: ["ignore", "ignore", "pipe"] });
    } catch (e) {
      why = e.stderr.toString().trim();
    }
    assert.match(why, /HALF\.ZIP: damaged archive: /);
    const page = await openPage(browser);
    await openAs(page, "input", damaged);
    await page.waitForFunction(() => document.getElementById("status").textContent.includes("Cannot open"));
    const status = await page.evaluate(() => document.getElementById("status").textContent);
    // The reason as the native reader gives it, after the file's path.
    assert.match(status, /^Cannot open the drive: \S*\/HALF\.ZIP: damaged archive: /);
    assert.ok(status.endsWith(why.slice(why.indexOf("HALF.ZIP: "))), `${status} | ${why}`);
    // The next start is on the sample disk again.
    await page.evaluate(() => window.reader.start("article", { keepDrive: true }));
    assert.deepEqual(await pageScreen(page), nativeScreen("article", []));
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// The page's libarchive has zlib only: an archive packed with xz is told
// as such, not as a program that could not run.
test("an archive packed with a method the page lacks says which", async () => {
  const dir = scratchDir();
  try {
    const packed = path.join(dir, "ARTICLE.TXZ");
    execFileSync("tar", ["-cJf", packed, "-C", env("ARTICLE_DISK"), "."]);
    const page = await openPage(browser);
    await openAs(page, "input", packed);
    await page.waitForFunction(() => document.getElementById("status").textContent.includes("Cannot open"));
    const status = await page.evaluate(() => document.getElementById("status").textContent);
    assert.match(status, /ARTICLE\.TXZ: damaged archive: packed with xz, which this build cannot unpack$/);
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("the URL chooses the magazine and the adapter, and start writes them back", async () => {
  const page = await openPage(browser, "#showcase&mono");
  assert.deepEqual(await pageScreen(page), nativeScreen("showcase", [], { mono: true }));
  await page.evaluate(() => window.reader.start("article", { mono: false }));
  assert.equal(await page.evaluate(() => location.hash), "#article");
  assert.deepEqual(await pageScreen(page), nativeScreen("article", []));
  await page.evaluate(() => window.reader.start("showcase", { mono: true }));
  assert.equal(await page.evaluate(() => location.hash), "#showcase&mono");
  await page.close();
});

test("the page runs from a static web server as from a file", async () => {
  const html = readFileSync(env("READERS_PAGE"));
  const server = createServer((request, response) => {
    if (request.url.split("#")[0] !== "/index.html") return response.writeHead(404).end();
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end(html);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html#showcase`);
    await page.evaluate(() => window.reader.ready);
    await pressAll(page, [...MENU, "F1"]);
    assert.deepEqual(await pageScreen(page), nativeScreen("showcase", [...MENU, "F1"]));
    await page.close();
  } finally {
    server.close();
  }
});

const toAd = [...MENU, "F5", "F1"];
test("a demo runs on the built-in 8086 and the panel comes back after it", async () => {
  const page = await openPage(browser, "#showcase");
  await pressAll(page, toAd);
  const ad = await pageScreen(page);
  // F1 starts the demo; its pictures come while the reader waits.
  page.evaluate(() => window.reader.press("F1"));
  await page.waitForFunction((text) => window.reader.screenText() !== text, {}, ad.text);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  await pressAll(page, ["Esc"]);
  assert.deepEqual(await pageScreen(page), nativeScreen("showcase", [...toAd, "F1", "Esc"]));
  assert.deepEqual(page.errors, []);
  await page.close();
});

// Stop in the key bar, and Ctrl-] from the keyboard, end a running demo as
// Ctrl-] does natively: the reader is back at its panel, saying so. Stop is
// there only while a demo runs.
for (const how of ["Stop", "Ctrl-]"]) {
  test(`${how} ends a running demo and the reader is back at its panel`, async () => {
    const page = await openPage(browser, "#showcase");
    await pressAll(page, toAd);
    assert.equal(await page.$eval("#stop-child", (b) => b.disabled), true, "no demo, no Stop");
    await page.focus("#frame");
    const after = page.evaluate(() => window.reader.press("F1"));
    await page.waitForFunction(() => window.reader.childRunning() &&
                               !document.getElementById("stop-child").disabled);
    if (how === "Stop") {
      await page.click("#stop-child");
    } else {
      await page.keyboard.down("Control");
      await page.keyboard.press("BracketRight");
      await page.keyboard.up("Control");
    }
    await after;
    assert.equal(await page.evaluate(() => window.reader.childRunning()), false);
    assert.equal(await page.$eval("#stop-child", (b) => b.disabled), true);
    assert.deepEqual(await pageScreen(page), nativeScreen("showcase", [...toAd, "F1", "1D:1B"]));
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

// The tone demo of the test disk (ESC.EXE there): its samples reach Web
// Audio once a key has let the page make sound; with Mute ticked they are
// dropped, and the screen has the keyboard again.
test("the speaker is heard through Web Audio after the first key, and Mute silences it", async () => {
  const page = await openPage(browser, "#showcase");
  assert.equal((await page.evaluate(() => window.reader.sound())).state, "none",
               "no sound before a key or a click");
  const disk = env("TEST_DEMOS_DISK");
  await page.select("#drive-letter", "C");
  const input = await page.$("#disk-files");
  await input.uploadFile(...readdirSync(disk).map((f) => path.join(disk, f)));
  await page.waitForFunction(() => document.getElementById("status").textContent.includes("Drive C:"));
  await page.focus("#frame");
  for (const key of toAd) await page.keyboard.press(key);
  await settle(page);
  const ended = page.evaluate(() => window.reader.press("F1"));
  await page.waitForFunction(() => window.reader.sound().played > 44100 / 4, { timeout: 10000 });
  assert.equal((await page.evaluate(() => window.reader.sound())).state, "running");

  await page.click("#mute");
  assert.equal(await page.evaluate(() => document.activeElement.id), "frame", "focus back on the screen");
  const muted = await page.evaluate(() => window.reader.sound());
  assert.equal(muted.muted, true);
  await page.waitForFunction((d) => window.reader.sound().dropped > d + 44100 / 4, {}, muted.dropped);
  const later = await page.evaluate(() => window.reader.sound());
  assert.ok(later.played - muted.played < 4410, `${later.played - muted.played} samples played while muted`);
  await page.click("#stop-child");
  await ended;
  assert.match(await page.evaluate(() => window.reader.screenText()), /was ended with Ctrl-\]/);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// With the coprocessor chosen in the URL, Spline (demo 3) runs: its curve in
// CGA mode 04h reaches the canvas pixel for pixel, each CGA pixel as 2x2.
test("Spline draws its curve on the canvas with the 8087 chosen in the URL", async () => {
  const page = await openPage(browser, "#showcase&coprocessor");
  assert.equal(await page.$eval("#coprocessor", (box) => box.checked), true);
  await pressAll(page, [...MENU, "F5", "F3"]);
  // F1 starts Spline, which waits for no key of ours: the press settles
  // only after it, if at all.
  page.evaluate(() => window.reader.press("F1")).catch(() => {});
  const seen = await page.waitForFunction(() => {
    const canvas = document.getElementById("screen");
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    const colours = new Set();
    let doubled = true;
    for (let y = 0; y < canvas.height; y += 2)
      for (let x = 0; x < canvas.width; x += 2) {
        const at = (y * canvas.width + x) * 4;
        const c = (data[at] << 16) | (data[at + 1] << 8) | data[at + 2];
        colours.add(c);
        const right = at + 4, below = at + canvas.width * 4;
        doubled = doubled && data[right] === data[at] && data[below] === data[at] &&
                  data[right + 1] === data[at + 1] && data[below + 2] === data[at + 2];
      }
    return colours.size === 4 && doubled ? [...colours].sort() : null;
  }, { timeout: 15000, polling: 200 });
  const colours = await seen.jsonValue();
  // The background, and palette 1's cyan, magenta and white.
  assert.deepEqual(colours, [0x000000, 0x55ffff, 0xff55ff, 0xffffff].sort());
  assert.deepEqual(page.errors, []);
  await page.close();
});
