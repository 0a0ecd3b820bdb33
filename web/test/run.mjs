// Drives the page in Debian's Chromium, as a person would, and checks it
// against the native program: the raw, HTML, Markdown and e-book downloads byte for
// byte, a library of three files chosen at once (its zip the program's
// --out-dir tree), the UTF-8 download of accented CP850 text, links of the page view
// that land on their headings, the contents of the text view against the
// listing, the messages for bad input, and the page opened from file:// as
// well as from a server. Takes a screenshot of the page view of a real book
// (of the example where the corpus of real help files is absent): beside
// the built page (build-web/screenshot.png), or where SCREENSHOT names, so
// that a run leaves the README's picture as it is unless asked to make it
// again.
//
//   node run.mjs        (after building build/ and build-web/)
//
// CHROMIUM names the browser (default: chromium on PATH); SITE, IPFTEXT and
// IPFGEN the built page and programs; CORPUS the real help files;
// SCREENSHOT=web/screenshot.png (from the project's root) makes the
// README's picture again; BIG=MB also times a generated file of that size,
// in BIG_RUNS runs (default 3).
import { chromium } from "playwright-core";
import { execFileSync, spawnSync } from "node:child_process";
import { createServer } from "node:http";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const site = process.env.SITE || path.join(root, "build-web/site");
const ipftext = process.env.IPFTEXT || path.join(root, "build/ipftext");
const ipfgen = process.env.IPFGEN || path.join(root, "build/ipfgen");
const corpus = process.env.CORPUS || path.join(root, "../shared/corpus");
const book = path.join(corpus, "MMToolkit__Ver_1-1_BOOK_MMPROG.INF");
// Real books with pictures of every kind: two-colour ones, repeated ones,
// and the linked picture of MMPROG.
const pictureBooks = [book, path.join(corpus, "CThrough__system_CTINST1_bin_CT.HLP"),
  path.join(corpus, "Redbooks__GG24-3774-01_OS2_ver_2_Vol_4_Writing_Applications_INF_GG244201.INF")].filter((f) => fs.existsSync(f));
const work = fs.mkdtempSync(path.join(os.tmpdir(), "ipftext-web-"));

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  }
  throw new Error("no chromium on PATH: set CHROMIUM");
}

// The files the page is given.
const files = {
  example: path.join(work, "example.inf"),
  accents: path.join(work, "ACCENTS.INF"),
  synthetic: path.join(work, "synthetic.inf"),
  damaged: path.join(work, "damaged.inf"),
  notes: path.join(work, "notes.txt"),
  empty: path.join(work, "empty.inf"),
};
execFileSync(ipfgen, ["--example", files.example]);
execFileSync(ipfgen, ["--accents", files.accents]);
execFileSync(ipfgen, ["--size", "1", files.synthetic]);
fs.writeFileSync(files.damaged, fs.readFileSync(files.synthetic).subarray(0, 5000));
fs.writeFileSync(files.notes, "These are notes, not a help file.\n");
fs.writeFileSync(files.empty, "");

function native(file, args, options = []) {
  const r = spawnSync(ipftext, [...options, file, "-", ...args.map(String)], { maxBuffer: 1 << 30 });
  return r.stdout;
}

// A static server for the site, on the loopback address only.
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
const server = createServer((req, res) => {
  const name = path.normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)).replace(/^\/+/, "");
  const file = path.join(site, name || "index.html");
  if (!file.startsWith(site) || !fs.existsSync(file)) {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, { "content-type": types[path.extname(file)] || "application/octet-stream" });
  fs.createReadStream(file).pipe(res);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const base = `http://127.0.0.1:${server.address().port}/`;

const browser = await chromium.launch({
  executablePath: findChromium(),
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--allow-file-access-from-files"],
});
let failures = 0, checks = 0;
function check(ok, what) {
  checks++;
  if (!ok) {
    failures++;
    console.log("FAILED: " + what);
  } else {
    console.log("ok: " + what);
  }
}

// Waits, without evaluating anything in the page (its policy forbids
// eval), until test() of what it reads holds.
async function until(read, test, timeout = 120000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await read();
    if (test(v)) return v;
    if (Date.now() > end) throw new Error("timed out waiting; last seen: " + v);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// Sets the controls as the command line's eight settings would.
async function convert(page, file, s = {}) {
  await page.setInputFiles("#file", file);
  await until(() => page.isDisabled("#convert"), (d) => !d);
  await page.selectOption("#mode", String(s.mode ?? 0));
  await page.fill("#first", String(s.first ?? 0));
  await page.fill("#end", s.end === undefined ? "" : String(s.end));
  await page.fill("#width", String(s.width ?? 80));
  await page.fill("#margin", String(s.margin ?? 0));
  await page.selectOption("#blanks", String(s.blanks ?? 1));
  await page.setChecked("#xref", !!s.xref);
  await page.setChecked("#child", !!s.child);
  if (s.codepage) await page.selectOption("#codepage", s.codepage);
  const started = Date.now();
  await page.click("#convert");
  await until(() => page.getAttribute("#status", "class"), (c) => /\b(done|warning|error)\b/.test(c));
  return { status: await page.textContent("#status"), kind: await page.getAttribute("#status", "class"),
           seconds: (Date.now() - started) / 1000 };
}

// The frame of the page view, once it holds a page.
async function pageFrame(page) {
  return until(async () => {
    const f = await (await page.$("#page")).contentFrame();
    return f && (await f.$("nav a")) ? f : null;
  }, (f) => !!f);
}

// Converts the synthetic manual and clicks a link of its page view, which
// must land on its heading.
async function checkLinkClick(page, name) {
  await convert(page, files.synthetic, {});
  await page.click("#view-page");
  const frame = await pageFrame(page);
  await frame.waitForSelector("main a[href^='#h']");
  const links = await frame.$$eval("main a[href^='#h']", (as) => as.map((a) => a.getAttribute("href")));
  const href = links[Math.floor(links.length / 2)];
  await frame.click(`main a[href='${href}']`);
  const landed = await until(() => frame.evaluate((id) => {
    const h = document.getElementById(id);
    return h && location.hash === "#" + id ? Math.round(h.getBoundingClientRect().top) : null;
  }, href.slice(1)), (t) => t !== null && Math.abs(t) < 3, 20000);
  check(Math.abs(landed) < 3, `${name}: a click on the link ${href} (of ${links.length}) lands on its heading`);
}

async function downloadBytes(page, id) {
  const [dl] = await Promise.all([page.waitForEvent("download"), page.click("#" + id)]);
  return fs.readFileSync(await dl.path());
}

// Whether the library's download, unpacked into `got`, is the tree `want`
// byte for byte.
async function sameTree(page, want, got) {
  const zipFile = got + ".zip";
  fs.writeFileSync(zipFile, await downloadBytes(page, "download-site"));
  execFileSync("python3", ["-c", "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])", zipFile, got]);
  const listed = (dir) => fs.readdirSync(dir, { recursive: true }).filter((f) => fs.statSync(path.join(dir, f)).isFile()).sort();
  const names = listed(want);
  return names.length > 0 && JSON.stringify(names) === JSON.stringify(listed(got)) &&
    names.every((f) => fs.readFileSync(path.join(want, f)).equals(fs.readFileSync(path.join(got, f))));
}

function settingsArgs(s) {
  return [s.mode ?? 0, s.first ?? 0, s.end ?? -1, s.width ?? 80, s.margin ?? 0, s.blanks ?? 1, s.xref ? 1 : 0, s.child ? 1 : 0];
}

try {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 860 } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => { errors.push(String(e)); console.log("PAGEERROR " + e); });
  page.on("request", (r) => {
    if (!r.url().startsWith(base) && !r.url().startsWith("blob:") && !r.url().startsWith("data:")) errors.push("request to " + r.url());
  });
  await page.goto(base);

  // The raw download is the native program's output, byte for byte.
  const cases = [
    ["example", files.example, {}],
    ["example", files.example, { xref: true, margin: 2, blanks: 2 }],
    ["synthetic", files.synthetic, {}],
    ["synthetic", files.synthetic, { width: 40, margin: 4, blanks: 2 }],
    ["synthetic", files.synthetic, { mode: 3, first: 10, end: 40, xref: true, child: true }],
    ["synthetic", files.synthetic, { blanks: 0, width: 0 }],
    ["synthetic", files.synthetic, { mode: 1 }],
    ["synthetic", files.synthetic, { first: 5, end: -1, width: -1 }],  // -1 is all, as on the command line
  ];
  for (const [k, [name, file, s]] of cases.entries()) {
    const r = await convert(page, file, s);
    const raw = await downloadBytes(page, "download-raw");
    check(raw.equals(native(file, settingsArgs(s))), `${name} ${JSON.stringify(s)}: raw download = ipftext ${settingsArgs(s).join(" ")} (${r.seconds} s)`);
    if (k % 2 === 1 || s.mode === 1) {
      for (const [id, format] of [["download-html", "html"], ["download-markdown", "markdown"], ["download-epub", "epub"]]) {
        const got = await downloadBytes(page, id);
        check(got.equals(native(file, settingsArgs(s), ["--format", format])), `${name} ${JSON.stringify(s)}: ${format} download = ipftext --format ${format}`);
      }
    }
  }

  // Pages with pictures: the same PNG bytes as the native program's.
  for (const file of pictureBooks) {
    await convert(page, file, {});
    for (const [id, format] of [["download-html", "html"], ["download-markdown", "markdown"], ["download-epub", "epub"]]) {
      const got = await downloadBytes(page, id);
      check(got.equals(native(file, settingsArgs({}), ["--format", format])), `${path.basename(file)}: ${format} download = ipftext --format ${format}`);
    }
  }

  // The page view: the HTML page in a frame, its links landing on their
  // headings, and no script running in it.
  await checkLinkClick(page, "page view");
  check(await page.getAttribute("#page", "sandbox") === "allow-same-origin", "page view: its frame runs no script");

  // The contents of the text view are the listing.
  await page.click("#view-text");
  const toc = await page.$$eval("#toc a", (as) => as.map((a) => a.textContent));
  const listing = native(files.synthetic, [1]).toString("latin1").split("\r\n").filter(Boolean)
    .map((l) => /^ ([ \d]{6})\/..    (.*)$/s.exec(l)).map((m) => Number(m[1]) + "  " + (m[2] || "(no title)"));
  check(toc.length > 100 && JSON.stringify(toc) === JSON.stringify(listing), `contents: ${toc.length} entries, as the listing`);
  await page.click("#toc li:nth-child(40) a");
  const top = await page.evaluate(() => {
    const h = document.getElementById("h-40"), o = document.getElementById("output");
    return h ? Math.abs(h.getBoundingClientRect().top - o.getBoundingClientRect().top) : -1;
  });
  check(top >= 0 && top < 40, "a click in the contents brings heading 40 to the top of the text");

  // Accented letters of code page 850, in the UTF-8 download.
  await convert(page, files.accents, { codepage: "850" });
  const utf8 = (await downloadBytes(page, "download-utf8")).toString("utf8");
  check(utf8.includes("Übersicht café Straße naïve"), "UTF-8 download of CP850 text: " + JSON.stringify(utf8.split("\r\n")[2]));
  const shown = await page.textContent("#output");
  check(shown.includes("Übersicht café Straße naïve"), "the text shown decodes CP850");
  // The UTF-8 download is the program's --encoding utf-8, in every code page.
  for (const codepage of ["850", "437", "866", "932"]) {
    await convert(page, files.synthetic, { codepage });
    const download = await downloadBytes(page, "download-utf8");
    check(download.equals(native(files.synthetic, settingsArgs({}), ["--encoding", "utf-8", "--codepage", codepage])),
          `code page ${codepage}: UTF-8 download = ipftext --encoding utf-8 --codepage ${codepage}`);
  }

  // Bad input: a message, never a hang or a blank page; nothing of an
  // earlier file stays on show.
  for (const [name, file, want] of [
    ["empty file", files.empty, /empty/],
    ["not a help file", files.notes, /does not look like an OS\/2 help file.*converted anyway/],
    ["damaged file", files.damaged, /cut short or damaged.*converted/],
  ]) {
    const r = await convert(page, file, {});
    check(want.test(r.status), `${name}: "${r.status}"`);
    if (file === files.empty) {
      check(await page.isHidden("#results"), "empty file: no page and no text on show");
      const label = await page.$eval("#codepage", (s) => s.options[0].textContent);
      check(!/\(CP(?!850 where)/.test(label), `empty file: the code page of the file before is not shown (${label})`);
    }
  }
  const damagedRaw = await downloadBytes(page, "download-raw");
  check(damagedRaw.equals(native(files.damaged, settingsArgs({}))), "damaged file: raw download = ipftext");
  // A number that the command line would not take is refused, never read as 0.
  for (const bad of ["1.5", "4294967296", "-2147483649"]) {
    const r = await convert(page, files.example, { end: bad });
    check(/error/.test(r.kind) && /End heading must be a whole number/.test(r.status) &&
          await page.isDisabled("#download-raw"), `End heading ${bad}: "${r.status}"`);
  }

  // The screenshot that the README shows: the page view of a real book,
  // at a function's syntax with its links.
  const real = fs.existsSync(book);
  await convert(page, real ? book : files.example, { codepage: "850" });
  await page.click("#view-page");
  const shownFrame = await pageFrame(page);
  await shownFrame.waitForSelector("nav a");
  // The syntax, which the contents leave out as the help file hides it, is
  // reached from the line that links to what opens beside the function.
  if (real) await shownFrame.click("main a[href='#h15']");
  // Tall enough for the whole page around the frame.
  await page.setViewportSize({ width: 1280, height: 1240 });
  await page.evaluate(() => window.scrollTo(0, 0));
  const shot = process.env.SCREENSHOT ? path.resolve(root, process.env.SCREENSHOT) : path.join(site, "..", "screenshot.png");
  await page.screenshot({ path: shot });
  console.log("screenshot: " + shot);
  await page.setViewportSize({ width: 1280, height: 860 });
  check(errors.length === 0, "no script errors and no request off the page" + (errors.length ? ": " + errors.join("; ") : ""));

  // Opened straight from the disk.
  const filePage = await context.newPage();
  await filePage.goto(pathToFileURL(path.join(site, "index.html")).href);
  await convert(filePage, files.example, {});
  const fromDisk = await downloadBytes(filePage, "download-raw");
  check(fromDisk.equals(native(files.example, settingsArgs({}))), "from file://: raw download = ipftext");
  await checkLinkClick(filePage, "from file://: page view");

  // The library of an archive, opened from the disk as a reader opens it,
  // in a browser that may read no other local file: its search finds a
  // word of a heading's text, in any letter case, and a word with accents,
  // and the result leads to that heading of its book.
  {
    const shelf = path.join(work, "shelf"), library = path.join(work, "library");
    fs.mkdirSync(path.join(shelf, "sub"), { recursive: true });
    fs.copyFileSync(files.example, path.join(shelf, "example.inf"));
    fs.copyFileSync(files.accents, path.join(shelf, "sub", "accents.inf"));
    if (real) fs.copyFileSync(book, path.join(shelf, "MMPROG.INF"));
    execFileSync(ipftext, ["--quiet", "--format", "html", "--out-dir", library, shelf]);
    const plain = await chromium.launch({ executablePath: findChromium(), args: ["--disable-gpu", "--no-first-run"] });
    const shelfPage = await plain.newPage();
    const shelfErrors = [];
    shelfPage.on("pageerror", (e) => shelfErrors.push(String(e)));
    await shelfPage.goto(pathToFileURL(path.join(library, "index.html")).href);
    // The index's parts are loaded by a query, not by the page.
    const partsAtOpen = await shelfPage.$$eval('script[src^="search/"]', (s) => s.length);
    check(partsAtOpen === 0, `library page: no part of the index loaded as it opens (${partsAtOpen})`);
    const answered = (p) => p.waitForFunction(() => {
      const t = document.getElementById("found").textContent;
      return t !== "" && !t.startsWith("Searching");
    });
    const search = async (words) => {
      await shelfPage.fill("#search", "");
      await shelfPage.fill("#search", words);
      await answered(shelfPage);
      return shelfPage.$$eval("#results li a", (as) => as.map((a) => a.getAttribute("href")));
    };
    let hits = await search("DICTIONARY Sections");
    check(hits[0] === "example.inf.html#h2", `library search: "DICTIONARY Sections" finds the heading first: ${hits[0]}`);
    hits = await search("stra\u00dfe NA\u00cfVE");
    check(hits[0] === "sub/accents.inf.html#h1", `library search: words with accents, in capitals: ${hits[0]}`);
    if (real) {
      hits = await search("mciGetErrorString");
      check(hits.length > 0 && hits[0].startsWith("MMPROG.INF.html#h"), `library search of a real book: ${hits[0]}`);
    }
    // A search asked in the address runs as the page opens, from file://.
    const asked = await plain.newPage();
    asked.on("pageerror", (e) => shelfErrors.push(String(e)));
    await asked.goto(pathToFileURL(path.join(library, "index.html")).href + "#search=DICTIONARY%20Sections");
    await answered(asked);
    const fromAddress = await asked.$$eval("#results li a", (as) => as.map((a) => a.getAttribute("href")));
    check(fromAddress[0] === "example.inf.html#h2", `library search from the address (#search=): ${fromAddress[0]}`);
    if (process.env.LIBRARY_SCREENSHOT) await asked.screenshot({ path: process.env.LIBRARY_SCREENSHOT });
    await asked.close();
    await shelfPage.click("#results li a");
    await shelfPage.waitForLoadState("load");
    const landed = new URL(shelfPage.url());
    const target = await shelfPage.$(decodeURIComponent(landed.hash));
    check(target !== null, `library search: the result lands on its heading (${landed.pathname.split("/").pop()}${landed.hash})`);
    check(shelfErrors.length === 0, "library: no script errors" + (shelfErrors.length ? ": " + shelfErrors.join("; ") : ""));
    // A part of the index gone: the search says so.
    fs.rmSync(path.join(library, "search", "words.js"));
    const broken = await plain.newPage();
    await broken.goto(pathToFileURL(path.join(library, "index.html")).href + "#search=DICTIONARY");
    await answered(broken);
    const said = await broken.textContent("#found");
    check(said.includes("Part of the index is missing (search/words.js)"), `library search without a part: "${said}"`);
    await plain.close();
  }

  // A library of three books chosen at once: the page shows its library
  // page, a click on a book shows that book's page, and the download is
  // the program's --out-dir tree of the same files, as one zip.
  {
    const chosen = [files.example, files.accents, real ? book : files.synthetic];
    const want = path.join(work, "want-site"), got = path.join(work, "got-site");
    execFileSync(ipftext, ["--quiet", "--format", "html", "--out-dir", want, ...chosen]);
    await page.goto(base);
    await page.setInputFiles("#file", chosen);
    await until(() => page.textContent("#status"), (t) => /3 help files are ready/.test(t));
    await page.click("#convert");
    await until(() => page.getAttribute("#status", "class"), (c) => /\b(done|warning|error)\b/.test(c));
    const said = await page.textContent("#status");
    check(/^Done: a library of 3 help files/.test(said), `library of three files: "${said}"`);
    check(await sameTree(page, want, got), "library download: the program's --out-dir tree of the same files");
    const frame = await until(async () => {
      const f = await (await page.$("#page")).contentFrame();
      return f && (await f.$("main ul a")) ? f : null;
    }, (f) => !!f);
    const books = await frame.$$eval("main ul a", (as) => as.map((a) => a.getAttribute("href")));
    check(books.length === 3 && !(await frame.$(".search")), `library page in the frame: ${books.length} books, no search box without its script`);
    // The book with pictures where there is one.
    const opened = books.find((b) => b.startsWith(path.basename(chosen[2]))) || books[0];
    await frame.click(`main ul a[href='${opened}']`);
    const shown = await until(async () => {
      const f = await (await page.$("#page")).contentFrame();
      return f && (await f.$("nav a")) ? f : null;
    }, (f) => f !== null);
    check((await shown.title()).length > 0 && !(await page.isHidden("#site-home")),
      `a book of the library shown from its library page: "${await shown.title()}"`);
    // Its pictures, files of the site, are shown from the page's memory.
    const pictures = await shown.$$eval("img, image", (all) => all.map((p) => p.getAttribute("src") || p.getAttribute("href") || ""));
    check(pictures.every((p) => p.startsWith("data:image/png;base64,") || p.startsWith("#")),
      `its ${pictures.length} picture${pictures.length === 1 ? "" : "s"} shown from the files of the site`);
    await page.click("#site-home");
    await until(async () => {
      const f = await (await page.$("#page")).contentFrame();
      return f ? f.$$eval("main ul a", (as) => as.length) : 0;
    }, (n) => n === 3);
    check(true, "back to the library page");
  }

  // A folder chosen: its help files, in its folders, the file that is no
  // help file skipped as the program's search skips it.
  {
    const folder = path.join(work, "folder"), want = path.join(work, "want-folder"), got = path.join(work, "got-folder");
    fs.mkdirSync(path.join(folder, "sub"), { recursive: true });
    fs.copyFileSync(files.example, path.join(folder, "example.inf"));
    fs.copyFileSync(files.accents, path.join(folder, "sub", "accents.inf"));
    fs.copyFileSync(files.notes, path.join(folder, "sub", "notes.hlp"));
    fs.copyFileSync(files.notes, path.join(folder, "readme.txt"));
    execFileSync(ipftext, ["--quiet", "--format", "html", "--out-dir", want, folder], { stdio: "ignore" });
    // From the disk: a folder's files are given to a page of a server only
    // by streaming, which the browser test does not.
    const page = await context.newPage();
    await page.goto(pathToFileURL(path.join(site, "index.html")).href);
    await page.setInputFiles("#folder", folder);
    await until(() => page.textContent("#status"), (t) => /3 help files are ready/.test(t));
    await page.click("#convert");
    await until(() => page.getAttribute("#status", "class"), (c) => /\b(done|warning|error)\b/.test(c));
    const said = await page.textContent("#status");
    check(/^Done: a library of 2 help files.* 1 file was skipped: it is not a help file/.test(said), `library of a folder: "${said}"`);
    check(await sameTree(page, want, got), "library of a folder: its download is the program's --out-dir tree of the folder");
    await page.close();
  }

  // A ZIP chosen alone: its help files, in its folders, make the library,
  // the program's --out-dir tree of the same ZIP; a link inside it is
  // left out by name.
  {
    const inside = path.join(work, "zipped"), zip = path.join(work, "books.zip");
    const want = path.join(work, "want-zip"), got = path.join(work, "got-zip");
    fs.mkdirSync(path.join(inside, "sub"), { recursive: true });
    fs.copyFileSync(files.example, path.join(inside, "example.inf"));
    fs.copyFileSync(files.accents, path.join(inside, "sub", "accents.inf"));
    if (real) fs.copyFileSync(book, path.join(inside, "sub", "MMPROG.INF"));
    fs.symlinkSync("/etc/passwd", path.join(inside, "link.inf"));
    execFileSync("zip", ["-q", "-r", "-y", zip, "."], { cwd: inside });
    try {
      execFileSync(ipftext, ["--quiet", "--format", "html", "--out-dir", want, zip], { stdio: "ignore" });
    } catch (e) {
      if (e.status !== 3) throw e;  // the link, left out
    }
    await page.goto(base);
    await page.setInputFiles("#file", [zip]);
    await until(() => page.textContent("#status"), (t) => /1 archive is ready/.test(t));
    await page.click("#convert");
    await until(() => page.getAttribute("#status", "class"), (c) => /\b(done|warning|error)\b/.test(c));
    const said = await page.textContent("#status");
    const books = real ? 3 : 2;
    check(new RegExp(`^Done: a library of ${books} help files.*'link.inf': it is a symbolic link`).test(said),
      `library of a ZIP: "${said}"`);
    check(await sameTree(page, want, got), "library of a ZIP: its download is the program's --out-dir tree of the ZIP");
  }

  if (process.env.BIG) {
    const big = path.join(work, "big.inf");
    execFileSync(ipfgen, ["--size", process.env.BIG, big]);
    // Conversions in the page alternate with the native program on one
    // processor, from the file to its text in a file, so that both meet the
    // machine in the same phases; its speed wanders, so the medians come
    // with the fastest runs.
    const runs = Math.max(1, Number(process.env.BIG_RUNS || 3));
    // The page's own figures, in milliseconds, as it sets them on the body.
    const kinds = ["listing", "text", "utf8", "markup", "worker"];
    const measures = [...kinds, "answers", "native"];
    const seen = Object.fromEntries(measures.map((k) => [k, []]));
    let status = "";
    for (let run = 0; run < runs; ++run) {
      const t = Date.now();
      status = (await convert(page, big, {})).status;
      // The next frame comes once the page has laid out the text shown.
      await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => ok(true))));
      seen.answers.push(Date.now() - t);
      for (const kind of kinds) seen[kind].push(Number(await page.getAttribute("body", `data-${kind}-ms`)));
      const out = path.join(work, "big.txt");
      fs.rmSync(out, { force: true });
      const started = process.hrtime.bigint();
      execFileSync("taskset", ["-c", "0", ipftext, "--no-marker", big, out]);
      seen.native.push(Number(process.hrtime.bigint() - started) / 1e6);
    }
    const median = (v) => [...v].sort((a, b) => a - b)[Math.floor((v.length - 1) / 2)];
    const fastest = (v) => Math.min(...v);
    const [listing, text, utf8, html, worker, answers, oneThread] = measures.map((k) => median(seen[k]));
    console.log(`big: ${process.env.BIG} MB generated help file: "${status}"; medians of ${runs} runs`);
    console.log(`  in the worker: the text ${text.toFixed(0)} ms (conversion and copy out), the listing ` +
                `${listing.toFixed(0)} ms, the rewriting into UTF-8 ${utf8.toFixed(0)} ms, the HTML page ${html.toFixed(0)} ms`);
    console.log(`  native, taskset -c 0: ${oneThread.toFixed(0)} ms; the worker's text takes ${(text / oneThread).toFixed(2)}x that` +
                ` (fastest runs: ${fastest(seen.text).toFixed(0)} and ${fastest(seen.native).toFixed(0)} ms, ` +
                `${(fastest(seen.text) / fastest(seen.native)).toFixed(2)}x)`);
    console.log(`  the round trip to the worker ${worker.toFixed(0)} ms; from picking the file to a page that answers ` +
                `again ${answers} ms, of which showing (reading the file in, laying out the text and the page) ` +
                `${(answers - worker).toFixed(0)} ms`);
  }
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(`web: ${checks} checks, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
