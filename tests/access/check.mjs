// Reads ipftext's e-books and pages as assistive technology meets them:
//   - Ace by DAISY on the e-books of generated and real help files: no
//     critical, serious or moderate fault (the accessibility metadata, the
//     roles of footnotes and the contents, landmarks, names of pictures);
//   - axe-core on the HTML pages of the real books richest in pictures,
//     footnotes, terms and code, and on the library page of an --out-dir
//     run: no serious or critical violation.
// Both run in Debian's Chromium (CHROMIUM, else chromium on PATH).
//
//   node check.mjs IPFTEXT IPFGEN CORPUS_DIR
//
// Exit status 77 (a skipped test) where the npm packages (npm ci here) or
// Chromium are missing, unless CI is set: then they must be there.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const [ipftext, ipfgen, corpus] = process.argv.slice(2);
const onCi = !!process.env.CI;

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter))
    for (const name of ["chromium", "chromium-browser", "google-chrome"])
      if (fs.existsSync(path.join(dir, name))) return path.join(dir, name);
  return null;
}
const chromiumPath = findChromium();
const ace = path.join(here, "node_modules/@daisy/ace-cli/bin/ace.js");
const axeScript = path.join(here, "node_modules/axe-core/axe.min.js");
const missing = [];
if (!fs.existsSync(ace) || !fs.existsSync(axeScript)) missing.push("the npm packages (npm ci in tests/access)");
if (!chromiumPath) missing.push("chromium");
if (missing.length) {
  console.log("missing: " + missing.join(", "));
  process.exit(onCi ? 1 : 77);
}
const { default: puppeteer } = await import("puppeteer-core");

const work = fs.mkdtempSync(path.join(os.tmpdir(), "ipftext-access-"));
let failures = 0;
function check(ok, what) {
  if (!ok) failures++;
  console.log((ok ? "ok: " : "FAILED: ") + what);
}

// The books: generated ones, and real ones where the corpus is.
const books = [];
for (const [flag, name] of [["--rich", "rich.inf"], ["--example", "example.inf"]]) {
  books.push(path.join(work, name));
  execFileSync(ipfgen, [flag, books.at(-1)]);
}
const real = ["EVRexx__doc_EVRexx.INF", "CThrough__system_CTINST1_bin_CT.HLP", "ComScope__HELP_COMi.INF",
  "Redbooks__GG24-3774-01_OS2_ver_2_Vol_4_Writing_Applications_INF_GG244201.INF", "VRAID__raid_doc_vraid.INF",
  // text and background colours of every kind
  "Toolkit20__C_SAMPLES_IPF_IPF.INF", "ComScope__lib_CSDEMO.HLP"]
  .map((n) => path.join(corpus, n)).filter((f) => fs.existsSync(f));
if (onCi && real.length === 0) check(false, "the corpus at " + corpus);
books.push(...real);

// Ace, on each book's e-book.
const severities = ["critical", "serious", "moderate"];
for (const book of books) {
  const name = path.basename(book);
  const epub = path.join(work, name + ".epub"), report = path.join(work, name + ".ace");
  execFileSync(ipftext, ["--no-marker", "--format", "epub", book, epub]);
  const run = spawnSync(process.execPath, [ace, "-f", "-o", report, epub],
    { env: { ...process.env, PUPPETEER_EXECUTABLE_PATH: chromiumPath }, encoding: "utf8" });
  const file = path.join(report, "report.json");
  if (!fs.existsSync(file)) {
    check(false, `${name}: Ace wrote no report: ${run.stdout.slice(-400)}${run.stderr.slice(-400)}`);
    continue;
  }
  const found = [];
  for (const document of JSON.parse(fs.readFileSync(file, "utf8")).assertions || [])
    for (const a of document.assertions || [])
      if (severities.includes(a["earl:test"]["earl:impact"]))
        found.push(`${a["earl:test"]["earl:impact"]} ${a["earl:test"]["dct:title"]} in ${document["earl:testSubject"].url}`);
  check(found.length === 0, `${name}: Ace finds nothing critical, serious or moderate` +
    (found.length ? ": " + [...new Set(found)].slice(0, 8).join("; ") : ""));
}

// axe-core, on the pages and on the library page.
const pages = [];
for (const book of books.filter((b) => real.includes(b) || b.endsWith("rich.inf"))) {
  pages.push(path.join(work, path.basename(book) + ".html"));
  execFileSync(ipftext, ["--no-marker", "--format", "html", book, pages.at(-1)]);
}
const shelf = path.join(work, "shelf"), library = path.join(work, "library");
fs.mkdirSync(shelf);
for (const book of books) fs.copyFileSync(book, path.join(shelf, path.basename(book)));
execFileSync(ipftext, ["--quiet", "--format", "html", "--out-dir", library, shelf]);
pages.push(path.join(library, "index.html"));

const browser = await puppeteer.launch({
  executablePath: chromiumPath, headless: true,
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", ...(process.getuid?.() === 0 ? ["--no-sandbox"] : [])],
});
try {
  for (const file of pages) {
    const page = await browser.newPage();
    await page.goto(pathToFileURL(file).href);
    await page.addScriptTag({ path: axeScript });
    const violations = await page.evaluate(async () =>
      (await window.axe.run(document, { resultTypes: ["violations"] })).violations
        .map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.length })));
    const bad = violations.filter((v) => v.impact === "serious" || v.impact === "critical");
    const name = path.relative(work, file);
    check(bad.length === 0, `${name}: axe-core finds nothing serious or critical` +
      (bad.length ? ": " + bad.map((v) => `${v.impact} ${v.id} (${v.nodes})`).join("; ") : "") +
      (violations.length > bad.length ? "; besides: " + violations.filter((v) => !bad.includes(v))
        .map((v) => `${v.impact} ${v.id} (${v.nodes})`).join("; ") : ""));
    await page.close();
  }
} finally {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(failures ? `${failures} failed` : "all passed");
process.exit(failures ? 1 : 0);
