"use strict";
// The page: picks the file, runs the conversion in a worker (or here, where
// the browser allows no worker), shows the help file as an HTML page (in a
// frame without scripts) or as text with its contents, and offers the
// downloads: the text, the HTML page, the Markdown and the e-book. Several
// files, or a folder, make a library: its pages link to each other, it is
// shown in the same frame, and the download is the site as one zip.

const $ = (id) => document.getElementById(id);
const SHOWN = 4 << 20;  // bytes of text shown at most; the downloads hold it all
const SHOWN_PAGE = 32 << 20;  // bytes of HTML shown at most, as a whole page or not at all

const state = { name: "", bytes: null, raw: null, utf8: null, html: null, listing: [], busy: false,
                books: null, site: null, zip: null, shown: "" };
const DOWNLOADS = ["download-html", "download-markdown", "download-epub", "download-raw", "download-utf8"];

// The code pages that the core decodes from, for the text shown and the
// UTF-8 download.
const CODE_PAGES = [
  [850, "CP850 (Western Europe, OS/2 default)"], [437, "CP437 (USA, original PC)"],
  [852, "CP852 (Central Europe)"], [855, "CP855 (Cyrillic)"], [857, "CP857 (Turkish)"],
  [860, "CP860 (Portuguese)"], [861, "CP861 (Icelandic)"], [862, "CP862 (Hebrew)"],
  [863, "CP863 (Canadian French)"], [864, "CP864 (Arabic)"], [865, "CP865 (Nordic)"],
  [866, "CP866 (Russian)"], [869, "CP869 (Greek)"], [874, "CP874 (Thai)"],
  [1250, "Windows-1250 (Central Europe)"], [1251, "Windows-1251 (Cyrillic)"], [1252, "Windows-1252 (Western)"],
  [932, "CP932 (Japanese)"], [936, "CP936 (Simplified Chinese)"], [942, "CP942 (Japanese, IBM)"],
  [943, "CP943 (Japanese, IBM)"], [949, "CP949 (Korean)"],
  [950, "CP950 (Traditional Chinese)"],
];
// The first choice: the code page that the file's words are written in
// (the one it names, or 850 when it names none that is known, unless its
// words read as another script), as the program takes it without
// --codepage.
const FILES_OWN = "The file's own (CP850 where it names none)";
CODE_PAGES.unshift([4294967295, FILES_OWN]);
for (const [number, label] of CODE_PAGES) {
  const o = document.createElement("option");
  o.value = String(number);
  o.textContent = label;
  $("codepage").append(o);
}

const utf8 = new TextDecoder("utf-8");

function setStatus(text, kind) {
  $("status").textContent = text;
  $("status").className = "status" + (kind ? " " + kind : "");
}

function megabytes(n) {
  return n < 1e6 ? Math.ceil(n / 1e3) + " KB" : (n / 1e6).toFixed(1) + " MB";
}

// A number field, as the command line takes a number: a whole number from
// 0 to 4294967295, or a negative one down to -2147483648, which counts as
// the very large number of the same 32 bits (-1 is 4294967295, "all").
// Anything else is refused with a message naming the field.
function number(id, fallback) {
  const field = $(id), text = field.value.trim();
  const name = field.labels[0].firstChild.textContent.trim();
  if (text === "" && !field.validity.badInput) return fallback;
  const v = /^[+-]?\d+$/.test(text) ? Number(text) : NaN;
  if (!(v >= -2147483648 && v <= 4294967295))
    throw new Error(name + " must be a whole number from 0 to 4294967295 (or negative, as on the command line: -1 is the largest), not \u201c" +
                    (field.validity.badInput ? "what was typed" : text) + "\u201d.");
  return v < 0 ? v + 4294967296 : v;
}

// A setting's default, as the settings' table gives it.
const defaultOf = (name) => ipftextSettingFields.find((f) => f.name === name).default;
for (const [id, name] of [["first", "firstHeading"], ["width", "width"], ["margin", "margin"]]) $(id).value = String(defaultOf(name));

// The eight settings, as the command line takes them, then the format
// (0 text, 1 HTML, 2 Markdown, 3 e-book) and the code page that pages
// decode from, by the names of the settings' table.
function settings(mode, format = 0) {
  return {
    mode, firstHeading: number("first", defaultOf("firstHeading")), endHeading: number("end", defaultOf("endHeading")),
    width: number("width", defaultOf("width")), margin: number("margin", defaultOf("margin")),
    blankLines: Number($("blanks").value), expandLinks: $("xref").checked ? 1 : 0,
    childContinuation: $("child").checked ? 1 : 0, format, codePage: format === 0 ? 0 : Number($("codepage").value),
  };
}

function enableDownloads(on) {
  for (const id of DOWNLOADS) {
    $(id).disabled = !on || !!state.books;
    $(id).hidden = !!state.books;
  }
  $("download-site").disabled = !on || !state.books;
  $("download-site").hidden = !state.books;
}

// The page view or the text view.
function showView(page) {
  $("view-page").setAttribute("aria-pressed", String(page));
  $("view-text").setAttribute("aria-pressed", String(!page));
  $("page-pane").hidden = !page;
  $("text-pane").hidden = page;
}
$("view-page").addEventListener("click", () => showView(true));
$("view-text").addEventListener("click", () => showView(false));

// The HTML page in its frame: a document of its own, from a blob, so that
// its links to its headings stay inside it.
// The page is the frame's own document (srcdoc), in which no script runs.
// A link to one of its headings would resolve against this page's address
// (the base of such a document) and leave it: this page makes the move to
// the heading instead, inside the frame, the same from file:// as over
// http (where a blob:null/… address could not be loaded again).
// In a library, a link to another file of the site shows that file in the
// frame, at its heading; a link out of the site is not followed.
$("page").addEventListener("load", () => {
  const frame = $("page"), doc = frame.contentDocument;
  if (!doc) return;
  if (state.site) {
    // The search needs the page's script, which the frame does not run.
    const search = doc.querySelector(".search");
    if (search) search.remove();
    if (state.hash) frame.contentWindow.location.hash = state.hash;
  }
  doc.addEventListener("click", (e) => {
    const link = e.target instanceof doc.defaultView.Element ? e.target.closest("a[href]") : null;
    if (!link) return;
    const href = link.getAttribute("href");
    if (href.startsWith("#")) {
      e.preventDefault();
      frame.contentWindow.location.hash = href;
      return;
    }
    if (!state.site) return;
    e.preventDefault();
    const hash = href.indexOf("#");
    const target = siteName(state.shown, hash < 0 ? href : href.slice(0, hash));
    if (state.site.has(target)) showSiteFile(target, hash < 0 ? "" : href.slice(hash));
  });
});

// The name in the site of an address relative to the file `from`: its
// folder's, with ".." and "." resolved and the address's escapes undone.
function siteName(from, address) {
  const parts = from.split("/").slice(0, -1);
  for (const part of address.split("/")) {
    const p = decodeURIComponent(part);
    if (p === "..") parts.pop();
    else if (p !== "." && p !== "") parts.push(p);
  }
  return parts.join("/");
}

function base64(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

// A file of the library in the frame, its pictures (files of the site)
// as data: addresses, then at its heading.
function showSiteFile(name, hash) {
  state.shown = name;
  state.hash = hash;
  const html = utf8.decode(state.site.get(name)).replace(/(src|href)="([^"#:]+\.png)"/g, (whole, attribute, address) => {
    const picture = state.site.get(siteName(name, address));
    return picture ? `${attribute}="data:image/png;base64,${base64(picture)}"` : whole;
  });
  $("site-home").hidden = name === "index.html";
  $("page").srcdoc = html;
}

function showPage(html) {
  const note = $("page-note");
  if (!html || html.length > SHOWN_PAGE) {
    $("page").removeAttribute("srcdoc");
    note.hidden = !html;
    note.textContent = html ? "The page is " + megabytes(html.length) + ", too large to show here: the HTML download holds it, and the plain text view shows the text." : "";
    return;
  }
  note.hidden = true;
  $("page").srcdoc = utf8.decode(html);
}

// Runs the message's work (the jobs of one file, or the books of a
// library) in a worker made from the page's own scripts, so that no file is
// fetched (which file:// forbids); on the page, by `here`, when no worker
// can be made.
function inWorker(message, here, progress) {
  let worker = null;
  try {
    // The factory that Emscripten makes reads _scriptDir from around it.
    const source = "var _scriptDir;\nvar createIpftext = " + createIpftext.toString() + ";\n" +
                   "var ipftextSettingFields = " + JSON.stringify(ipftextSettingFields) + ";\n" +
                   runConversion.toString() + "\n" + runLibrary.toString() + "\n(" + workerMain.toString() + ")();";
    worker = new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })));
  } catch (e) {
    worker = null;
  }
  if (!worker) return here();
  return new Promise((resolve, reject) => {
    worker.onmessage = (e) => {
      if (e.data.type === "progress") progress(e.data.bytes);
      else {
        worker.terminate();
        if (e.data.type === "done") resolve(e.data.out);
        else reject(new Error(e.data.message));
      }
    };
    worker.onerror = (e) => {
      worker.terminate();
      reject(new Error(e.message || "the conversion stopped"));
    };
    worker.postMessage(message);
  });
}

function convertJobs(bytes, jobs, codepage, progress) {
  return inWorker({ bytes, jobs, codepage }, () => runConversion(createIpftext, bytes, jobs, codepage, progress), progress);
}

// Listing lines: a space, the number in six columns, "/", the level, the
// child mark, four spaces, the title.
function parseListing(text) {
  const out = [];
  for (const line of text.split("\r\n")) {
    const m = /^ ([ \d]{6})\/(.)(.)    (.*)$/s.exec(line);
    if (m) out.push({ number: Number(m[1]), levelChar: m[2], level: m[2].charCodeAt(0) - 48, mark: m[3], title: m[4] });
  }
  return out;
}

function showContents(listing, margin) {
  const toc = $("toc");
  toc.replaceChildren();
  for (const h of listing) {
    const li = document.createElement("li");
    li.style.paddingLeft = Math.max(0, h.level - 1) * 1.1 + "em";
    const a = document.createElement("a");
    a.href = "#h-" + h.number;
    a.textContent = h.number + "  " + (h.title || "(no title)");
    a.addEventListener("click", (e) => {
      e.preventDefault();
      const target = $("h-" + h.number);
      if (target) {
        // Only the text scrolls, not the page around it.
        const pre = $("output");
        pre.scrollTop += target.getBoundingClientRect().top - pre.getBoundingClientRect().top;
        target.focus({ preventScroll: true });
      } else {
        setStatus("Heading " + h.number + " is not in the text shown (outside the range, or past the part shown).");
      }
    });
    li.append(a);
    toc.append(li);
  }
  // Heading lines, as the conversion writes them, to find in the text.
  const lines = new Map();
  const pad = " ".repeat(margin);
  for (const h of listing) {
    const line = " " + pad + h.title + "    " + h.number + "/" + h.levelChar + h.mark;
    if (!lines.has(line)) lines.set(line, h.number);
  }
  return lines;
}

function showText(text, headingLines) {
  const pre = $("output");
  pre.replaceChildren();
  const frag = document.createDocumentFragment();
  let run = [];
  const placed = new Set();
  for (const line of text.split("\r\n")) {
    const n = headingLines.get(line);
    if (n !== undefined && !placed.has(n)) {
      if (run.length) frag.append(run.join("\n") + "\n");
      run = [];
      placed.add(n);
      const span = document.createElement("span");
      span.id = "h-" + n;
      span.className = "heading";
      span.tabIndex = -1;
      span.textContent = line + "\n";
      frag.append(span);
    } else {
      run.push(line);
    }
  }
  if (run.length) frag.append(run.join("\n"));
  pre.append(frag);
}

// The books of a library converted into its site, shown from its library
// page.
async function convertLibrary() {
  let job;
  try {
    job = settings(Number($("mode").value) === 1 ? 0 : Number($("mode").value), 1);
  } catch (err) {
    setStatus(err.message, "error");
    return;
  }
  state.busy = true;
  $("convert").disabled = true;
  enableDownloads(false);
  setStatus("Converting " + state.books.length + " help files into a library…", "busy");
  const started = performance.now();
  try {
    const books = state.books;
    const out = await inWorker({ books, job }, () => runLibrary(createIpftext, books, job), () => {});
    if (out.status !== 0) {
      setStatus(out.status === 3 ? "The browser ran out of memory converting these files." : "The conversion failed (status " + out.status + ").", "error");
      return;
    }
    state.site = new Map(out.files.map((f) => [f.name, f.bytes]));
    state.zip = out.zip;
    const count = (s) => out.states.filter((b) => b.state === s).length;
    const converted = count(0), skipped = count(1), failed = count(2);
    if (!state.site.has("index.html")) {
      setStatus("None of the " + state.books.length + " files could be converted: they are not help files.", "error");
      return;
    }
    $("site-note").hidden = false;
    showView(true);
    $("view-text").disabled = true;
    showSiteFile("index.html", "");
    enableDownloads(true);
    $("results").hidden = false;
    const seconds = ((performance.now() - started) / 1000).toFixed(2);
    let message = "Done: a library of " + converted + " help " + (converted === 1 ? "file" : "files") + " in " + seconds + " s.";
    if (skipped) message += skipped === 1 ? " 1 file was skipped: it is not a help file." : " " + skipped + " files were skipped: they are not help files.";
    if (failed) message += " " + failed + (failed === 1 ? " file" : " files") + " could not be converted.";
    if (out.refused.length) message += " Left out, as two files of one name or a name that is no path: " + out.refused.join(", ") + ".";
    if (out.problems.length) message += " Not read from the archives: " + out.problems.join("; ") + ".";
    setStatus(message, skipped || failed || out.refused.length || out.problems.length ? "warning" : "done");
  } catch (err) {
    setStatus("The conversion stopped: " + err.message, "error");
  } finally {
    state.busy = false;
    $("convert").disabled = false;
  }
}

async function convert() {
  if (state.books) return convertLibrary();
  if (!state.bytes || state.busy) return;
  if (state.bytes.length === 0) {
    setStatus("The file " + state.name + " is empty: there is nothing to convert.", "error");
    return;
  }
  const mode = Number($("mode").value);
  let jobs;
  try {
    // The listing for the contents of the text view, the text, the page.
    jobs = [settings(1)];
    if (mode !== 1) jobs.push(settings(mode));
    jobs.push(settings(mode, 1));
    state.markdownJob = settings(mode, 2);
    state.ebookJob = settings(mode, 3);
  } catch (err) {
    setStatus(err.message, "error");
    return;
  }
  const margin = jobs[0].margin;
  if (margin > 1000000) {
    setStatus("The margin can be at most 1000000 spaces.", "error");
    return;
  }
  state.busy = true;
  $("convert").disabled = true;
  enableDownloads(false);
  setStatus("Converting " + state.name + "…", "busy");
  const started = performance.now();
  try {
    const out = await convertJobs(state.bytes, jobs, Number($("codepage").value),
                                  (n) => setStatus("Converting " + state.name + "… " + megabytes(n) + " of text so far", "busy"));
    const [list, text, page] = [out.results[0], out.results[jobs.length - 2], out.results[jobs.length - 1]];
    const failed = [text, page].find((r) => r.status !== 0);
    if (failed) {
      setStatus(failed.status === 3 ? "The browser ran out of memory converting this file." : "The conversion failed (status " + failed.status + ").", "error");
      return;
    }
    state.raw = text.text;
    state.utf8 = text.utf8;
    // The first choice names what the file said.
    $("codepage").options[0].textContent = "The file's own (CP" + out.fileCodePage + ")";
    state.html = page.text;
    // For measuring: milliseconds of the conversions in the worker (see
    // runConversion), and of the whole round trip to it.
    for (const [kind, ms] of Object.entries(out.timing)) document.body.dataset[kind + "Ms"] = ms.toFixed(1);
    document.body.dataset.workerMs = (performance.now() - started).toFixed(1);
    showPage(state.html);
    state.listing = parseListing(utf8.decode(list.utf8));
    const headingLines = showContents(state.listing, mode === 1 ? 0 : margin);
    // A long text is shown up to a line end near the limit, so that no
    // character is cut.
    const cut = state.utf8.length > SHOWN ? state.utf8.lastIndexOf(10, SHOWN) + 1 : state.utf8.length;
    const shown = state.utf8.subarray(0, cut > 0 ? cut : SHOWN);
    showText(utf8.decode(shown), mode === 1 ? new Map() : headingLines);
    $("note").hidden = shown.length === state.utf8.length;
    $("note").textContent = shown.length === state.utf8.length ? "" : "Showing the first " + megabytes(shown.length) + " of " + megabytes(state.utf8.length) + "; the downloads hold the whole text.";
    enableDownloads(true);
    $("results").hidden = false;
    const seconds = ((performance.now() - started) / 1000).toFixed(2);
    let message = "Done: " + state.listing.length + " headings, " + megabytes(state.raw.length) + " of text in " + seconds + " s.";
    let kind = "done";
    if (!out.helpFile) {
      message = "Warning: " + state.name + " does not begin with \"HSP\", so it does not look like an OS/2 help file. It was converted anyway. " + message;
      kind = "warning";
    }
    else if (!out.whole) {
      message = "Warning: " + state.name + " seems cut short or damaged: parts that its header points to lie past its end. What it holds was converted. " + message;
      kind = "warning";
    }
    if (state.listing.length === 0 && state.raw.length === 0) {
      message += " No headings and no text could be read: the file may be damaged, or not a help file.";
      kind = "warning";
    }
    setStatus(message, kind);
  } catch (err) {
    setStatus("The conversion stopped: " + err.message, "error");
  } finally {
    state.busy = false;
    $("convert").disabled = false;
  }
}

function download(blob, name) {
  const a = document.createElement("a");
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}

function baseName() {
  return state.name.replace(/\.[^.]*$/, "") || "help";
}

$("download-html").addEventListener("click", () => download(new Blob([state.html], { type: "text/html;charset=utf-8" }), baseName() + ".html"));
// Markdown and the e-book are made when they are asked for, with the
// settings of the last conversion.
function downloadMade(button, job, what, type, extension) {
  $(button).addEventListener("click", async () => {
    if (state.busy) return;
    state.busy = true;
    try {
      const out = await convertJobs(state.bytes, [state[job]], 0, () => {});
      const made = out.results[0];
      if (made.status === 0) download(new Blob([made.text], { type }), baseName() + extension);
      else setStatus("The " + what + " could not be made (status " + made.status + ").", "error");
    } catch (err) {
      setStatus("The " + what + " could not be made: " + err.message, "error");
    } finally {
      state.busy = false;
    }
  });
}
downloadMade("download-markdown", "markdownJob", "Markdown", "text/markdown;charset=utf-8", ".md");
downloadMade("download-epub", "ebookJob", "e-book", "application/epub+zip", ".epub");
$("download-site").addEventListener("click", () => download(new Blob([state.zip], { type: "application/zip" }), "library.zip"));
$("site-home").addEventListener("click", () => showSiteFile("index.html", ""));
$("download-raw").addEventListener("click", () => download(new Blob([state.raw], { type: "application/octet-stream" }), baseName() + ".txt"));
$("download-utf8").addEventListener("click", () => download(new Blob([state.utf8], { type: "text/plain;charset=utf-8" }), baseName() + ".utf8.txt"));

// Forgets the last file or library, and what it showed.
function clearResults() {
  state.raw = state.utf8 = state.html = null;
  state.site = state.zip = null;
  $("site-note").hidden = true;
  $("view-text").disabled = false;
  $("toc").replaceChildren();
  $("output").replaceChildren();
  $("note").hidden = true;
  showPage(null);
  $("results").hidden = true;
  // What the last file named is not this one's.
  $("codepage").options[0].textContent = FILES_OWN;
}

// Several help files for a library, each { name, file, searched } (searched:
// found in a folder, skipped when it is no help file).
async function takeBooks(found) {
  state.books = [];
  for (const b of found) state.books.push({ name: b.name, bytes: new Uint8Array(await b.file.arrayBuffer()), searched: b.searched });
  state.bytes = null;
  clearResults();
  $("convert").disabled = state.books.length === 0;
  enableDownloads(false);
  const archives = state.books.filter((b) => archiveName.test(b.name) && !helpFileName.test(b.name)).length;
  if (state.books.length === 0) setStatus("No help file (*.inf, *.hlp) or archive was found in what was chosen.", "error");
  else if (archives === state.books.length) setStatus((archives === 1 ? "1 archive is" : archives + " archives are") + " ready: convert the help files inside into a library of linked pages.");
  else setStatus(state.books.length + (archives ? " help files and archives are" : " help files are") +
                 " ready: convert them into a library of linked pages.");
}

const helpFileName = /\.(inf|hlp)$/i;
// Archives and disc images, whose help files make a library.
const archiveName = /\.(zip|7z|lzh|lha|tar|tgz|tar\.gz|tbz|tbz2|tar\.bz2|txz|tar\.xz|cab|iso|exe)$/i;
const bookName = (name) => helpFileName.test(name) || archiveName.test(name);

// The files chosen: one converts alone, several make a library.
function takeFiles(files) {
  if (files.length === 1 && !archiveName.test(files[0].name)) return take(files[0]);
  return takeBooks([...files].map((file) => ({ name: file.name, file, searched: false })));
}

// A folder chosen: its help files, by their paths inside it.
function takeFolder(files) {
  return takeBooks([...files].filter((f) => bookName(f.name))
    .map((file) => ({ name: file.webkitRelativePath.split("/").slice(1).join("/") || file.name, file, searched: true })));
}

// What was dropped: files, and the help files of folders, each folder's by
// its path inside it.
async function dropped(items) {
  const found = [];
  const children = async (folder, prefix) => {
    const reader = folder.createReader();
    for (;;) {
      const batch = await new Promise((ok, no) => reader.readEntries(ok, no));
      if (batch.length === 0) return;
      for (const e of batch) {
        if (e.isDirectory) await children(e, prefix + e.name + "/");
        else if (bookName(e.name))
          found.push({ name: prefix + e.name, file: await new Promise((ok, no) => e.file(ok, no)), searched: true });
      }
    }
  };
  // The entries are read while the drop is handled; their contents after.
  const entries = [...items].map((i) => (i.webkitGetAsEntry ? i.webkitGetAsEntry() : null)).filter((e) => e);
  for (const e of entries) {
    if (e.isDirectory) await children(e, "");
    else found.push({ name: e.name, file: await new Promise((ok, no) => e.file(ok, no)), searched: false });
  }
  if (found.length === 1 && !found[0].searched && !archiveName.test(found[0].name)) return take(found[0].file);
  return takeBooks(found);
}

async function take(file) {
  state.name = file.name;
  state.bytes = new Uint8Array(await file.arrayBuffer());
  state.books = null;
  clearResults();
  $("convert").disabled = false;
  enableDownloads(false);
  setStatus(file.name + " (" + megabytes(state.bytes.length) + ") is ready: choose the settings and convert.");
}

$("file").addEventListener("change", () => {
  if ($("file").files.length) takeFiles($("file").files);
});
$("folder").addEventListener("change", () => {
  if ($("folder").files.length) takeFolder($("folder").files);
});
$("settings").addEventListener("submit", (e) => {
  e.preventDefault();
  convert();
});
const drop = $("drop");
drop.addEventListener("dragover", (e) => {
  e.preventDefault();
  drop.classList.add("over");
});
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", (e) => {
  e.preventDefault();
  drop.classList.remove("over");
  if (e.dataTransfer.items && e.dataTransfer.items.length) dropped(e.dataTransfer.items);
  else if (e.dataTransfer.files.length) takeFiles(e.dataTransfer.files);
});
