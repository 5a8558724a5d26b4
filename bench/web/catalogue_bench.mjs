// --catalogue of 100 floppy images, and its page's search in chromium:
//   scripts/build.sh && node bench/web/catalogue_bench.mjs [DISKS] [RUNS]
// Makes DISKS (default 100) images with mtools in a temporary folder, each a
// copy of the article sample disk with its text varied (a word of its own
// in every line of its table of contents, the digits shifted), then times:
// --catalogue of them all on every core (wall clock), the same disks as one
// --export --catalogue-part after another and a --catalogue-merge (the
// work one core does), the page's load from file:// to its first answer,
// and the answer to a few queries (typed into the search box to the hits
// drawn; the median and the slowest of RUNS), and compares the index with
// the text it holds.
import { execFileSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { cpus, tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const { startBrowser } = await import(path.join(root, "host/web/tests/harness.mjs"));
const reader = process.env.ARTICLE_READER || path.join(root, "build/article_reader/article_reader");
const sample = path.join(root, "disks/article");
const disks = Number(process.argv[2] || 100);
const runs = Number(process.argv[3] || 20);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const seconds = (start) => ((performance.now() - start) / 1000).toFixed(2) + " s";
const env = { ...process.env, MTOOLS_SKIP_CHECK: "1", MTOOLS_NO_VFAT: "1" };

const work = mkdtempSync(path.join(tmpdir(), "catalogue-bench-"));
try {
  const images = [];
  for (let k = 0; k < disks; ++k) {
    const folder = path.join(work, `files${k}`);
    cpSync(sample, folder, { recursive: true });
    for (const name of readdirSync(folder)) {
      const file = path.join(folder, name);
      if (!statSync(file).isFile()) continue;
      let text = readFileSync(file, "latin1").replace(/[0-9]/g, (d) => String((Number(d) + k) % 10));
      if (name === "TOC.TXT") text = text.replace(/\r\n/g, ` volume${k}\r\n`);
      writeFileSync(file, text, "latin1");
    }
    const image = path.join(work, `ISSUE${String(k).padStart(3, "0")}.IMG`);
    execFileSync("mformat", ["-C", "-f", "720", "-v", "ISSUE", "-i", image, "::"], { env });
    const files = readdirSync(folder).map((n) => path.join(folder, n)).filter((f) => statSync(f).isFile());
    execFileSync("mcopy", ["-i", image, ...files, "::"], { env });
    images.push(image);
  }
  const library = path.join(work, "library");
  let start = performance.now();
  execFileSync(reader, [`--catalogue=${library}`, ...images], { stdio: ["ignore", "ignore", "inherit"] });
  console.log(`--catalogue of ${disks} images on ${cpus().length} cores: ${seconds(start)}`);

  const parts = path.join(work, "parts");
  mkdirSync(parts);
  start = performance.now();
  for (const [k, image] of images.entries())
    execFileSync(reader, [`--export=${path.join(parts, String(k))}`, "--catalogue-part", image]);
  execFileSync(reader, [`--catalogue=${path.join(work, "merged")}`, "--catalogue-merge",
                        ...images.map((_, k) => path.join(parts, String(k)))]);
  console.log(`the same one disk after another, and the merge: ${seconds(start)}`);

  let text = 0;
  for (const folder of readdirSync(library)) {
    const where = path.join(library, folder);
    if (!statSync(where).isDirectory()) continue;
    for (const name of readdirSync(where)) if (name.endsWith(".txt")) text += statSync(path.join(where, name)).size;
  }
  const index = statSync(path.join(library, "search-index.js")).size;
  const lines = statSync(path.join(library, "search-text.js")).size;
  console.log(`articles' text ${text} bytes; search-index.js ${index} bytes (${(100 * index / text).toFixed(0)}%); ` +
              `search-text.js ${lines} bytes (${(100 * lines / text).toFixed(0)}%)`);

  const browser = await startBrowser();
  try {
    const page = await browser.newPage();
    start = performance.now();
    await page.goto(pathToFileURL(path.join(library, "index.html")).href);
    await page.evaluate(() => window.catalogueSearch("volume7"));
    console.log(`page load to its first answer: ${((performance.now() - start)).toFixed(0)} ms`);
    for (const query of ["volume42", "the", "Pascal compiler", "CAFÉ", "nothingatall"]) {
      const times = await page.evaluate(async (q, n) => {
        const box = document.getElementById("search");
        const out = [];
        for (let i = 0; i < n; ++i) {
          box.value = "";
          box.dispatchEvent(new Event("input"));
          const t = performance.now();
          box.value = q;
          box.dispatchEvent(new Event("input"));
          document.getElementById("hits").getBoundingClientRect();  // laid out
          out.push(performance.now() - t);
        }
        return out;
      }, query, runs);
      const status = await page.$eval("#count", (p) => p.textContent);
      console.log(`query "${query}": median ${median(times).toFixed(1)} ms, slowest ${Math.max(...times).toFixed(1)} ms ` +
                  `(${status || "no words"})`);
    }
  } finally {
    await browser.close();
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
