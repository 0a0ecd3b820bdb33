// ipftext for JavaScript: OS/2 INF/HLP help files to plain text, one HTML
// page, Markdown or an EPUB e-book, by the library's C interface compiled to WebAssembly.
// Every function is async only because the WebAssembly module loads once,
// on first use; each conversion then runs to its end on the calling thread.
"use strict";

const createCore = require("./ipftext-core.js");
// The fields of ipftext_settings, made by the build from the library's
// table of them.
const settingFields = require("./settings.js");

const statusCodes = [
  "OK", "MARGIN_TOO_WIDE", "WRITE_FAILED", "OUT_OF_MEMORY", "FAILED", "UNKNOWN_CODE_PAGE", "UNKNOWN_FORMAT",
  "BAD_SETTINGS", "NO_SUCH_HEADING", "BAD_ARGUMENT", "NAME_REFUSED",
];

/** A conversion that the library refused or could not finish. */
class IpftextError extends Error {
  constructor(status, message) {
    super(message);
    this.name = "IpftextError";
    this.status = status;
    this.code = statusCodes[status] || "UNKNOWN";
  }
}

// The names of a field of choices, by value.
const choicesOf = (name) => settingFields.find((f) => f.name === name).choices;
const most = 4294967295;

// How a setting's value becomes the number of its field.
function count(name, value) {
  if (value === Infinity) return most;
  if (!Number.isInteger(value) || value < 0 || value > most)
    throw new TypeError(`${name} must be a whole number from 0 to ${most}${name === "width" || name === "endHeading" ? " or Infinity" : ""}, not ${value}`);
  return value;
}
function flag(name, value) {
  if (typeof value !== "boolean") throw new TypeError(`${name} must be true or false, not ${value}`);
  return value ? 1 : 0;
}
function choice(names) {
  return (name, value) => {
    const at = typeof value === "string" ? names.indexOf(value) : -1;
    if (at < 0) throw new TypeError(`${name} must be ${names.map((k) => `"${k}"`).join(", ")}, not ${JSON.stringify(value)}`);
    return at;
  };
}
// The settings by name, each with its field's place after the size and how
// its value is read. Threads, a field of the library's own, is no setting
// here: one thread, as WebAssembly here has no others. With pictures
// "files", Document.convert returns them.
const fields = new Map();
settingFields.forEach((f, place) => {
  if (f.kind === "own") return;
  fields.set(f.name, { place, read: f.kind === "number" ? count : f.kind === "flag" ? flag : choice(f.choices) });
});
const placeOf = (name) => settingFields.findIndex((f) => f.name === name);
const threadsPlace = placeOf("threads"), codePagePlace = placeOf("codePage");
// IPFTEXT_CODE_PAGE_OF_FILE: the code page that the help file names, as the
// program reads it.
const codePageOfFile = most;
const settingsBytes = 4 * 64;

let loading = null;

// The module, and what every call shares: the write callback, which gathers
// the output of the conversion that runs, and room for the settings.
function core() {
  if (!loading) {
    loading = createCore().then((m) => {
      const shared = { m, pieces: null };
      shared.write = m.addFunction((user, data, size) => {
        shared.pieces.push(m.HEAPU8.slice(data, data + size));
        return 0;
      }, "iiii");
      // The entries of a conversion, each a file: to the taker of the
      // conversion that runs.
      shared.take = null;
      shared.entry = m.addFunction((user, kind, name, data, size) => {
        shared.take(kind, m.UTF8ToString(name), m.HEAPU8.slice(data, data + size));
        return 0;
      }, "iiiiii");
      // The settings block, which grows by fields at its end from release
      // to release: room for many more.
      shared.settings = m._malloc(settingsBytes);
      shared.word = m._malloc(8);
      return shared;
    });
  }
  return loading;
}

function fail(c, status) {
  throw new IpftextError(status, c.m.UTF8ToString(c.m._ipftext_status_name(status)));
}

// Fills the shared settings block from an object of settings by name.
function settingsBlock(c, settings) {
  if (settings !== undefined && (settings === null || typeof settings !== "object"))
    throw new TypeError("settings must be an object");
  const m = c.m;
  m._ipftext_settings_init_size(c.settings, settingsBytes);
  const at = c.settings >> 2;
  m.HEAPU32[at + 1 + codePagePlace] = codePageOfFile;
  for (const name of Object.keys(settings || {})) {
    const field = fields.get(name);
    if (!field) throw new TypeError(`unknown setting "${name}"; the settings are ${[...fields.keys()].join(", ")}`);
    if (settings[name] !== undefined) m.HEAPU32[at + 1 + field.place] = field.read(name, settings[name]);
  }
  m.HEAPU32[at + 1 + threadsPlace] = 1;
  return c.settings;
}

// Runs a conversion call, gathering what it writes into one array.
function gather(c, call) {
  const pieces = (c.pieces = []);
  let status;
  try {
    status = call(c.write);
  } finally {
    c.pieces = null;
  }
  if (status !== 0) fail(c, status);
  let size = 0;
  for (const p of pieces) size += p.length;
  const out = new Uint8Array(size);
  let at = 0;
  for (const p of pieces) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

function bytesOf(file) {
  if (file instanceof Uint8Array) return file;
  if (file instanceof ArrayBuffer) return new Uint8Array(file);
  if (ArrayBuffer.isView(file)) return new Uint8Array(file.buffer, file.byteOffset, file.byteLength);
  throw new TypeError("the help file must be a Uint8Array, a Buffer or an ArrayBuffer");
}

const closer = typeof FinalizationRegistry === "function" ? new FinalizationRegistry((free) => free()) : null;

/** A help file opened once: its headings, and conversions of it whole or
 * of one heading at a time. close() gives its memory back at once. */
class Document {
  constructor(c, file, codePage = undefined) {
    this._c = c;
    const m = c.m;
    // The library borrows the bytes, kept here until close().
    const bytes = m._malloc(file.length || 1);
    m.HEAPU8.set(file, bytes);
    const status = m._ipftext_open(bytes, file.length, 0, c.word);
    if (status !== 0) {
      m._free(bytes);
      fail(c, status);
    }
    const handle = m.HEAPU32[c.word >> 2];
    this._handle = handle;
    this._codePage = codePage === undefined ? m._ipftext_document_code_page(handle) : codePage;
    this._free = () => {
      m._ipftext_close(handle);
      m._free(bytes);
    };
    if (closer) closer.register(this, this._free, this);
  }

  _open() {
    if (!this._handle) throw new Error("the document is closed");
    return this._handle;
  }

  /** The language of its text, as its words say ("en", "ru", ...; "und"
   * where they do not decide). */
  get language() {
    return this._c.m.UTF8ToString(this._c.m._ipftext_document_language(this._open()));
  }

  /** The number of headings. */
  get headingCount() {
    return this._c.m._ipftext_heading_count(this._open());
  }

  /** Every heading: its number, title (decoded from the document's code
   * page), title bytes as the file has them, level, whether headings are
   * nested under it, and the number of its sections. */
  headings() {
    const c = this._c, m = c.m, handle = this._open();
    const all = [];
    for (let h = 0, n = m._ipftext_heading_count(handle); h < n; ++h) {
      const at = m._ipftext_heading_title(handle, h, c.word);
      const titleBytes = m.HEAPU8.slice(at, at + m.HEAPU32[c.word >> 2]);
      const utf8 = gather(c, (write) => m._ipftext_to_utf8(at, titleBytes.length, this._codePage, write, 0));
      all.push({
        number: h,
        title: new TextDecoder().decode(utf8),
        titleBytes,
        level: m._ipftext_heading_level(handle, h),
        hasChildren: m._ipftext_heading_has_children(handle, h) === 1,
        sections: m._ipftext_heading_section_count(handle, h),
      });
    }
    return all;
  }

  /** Converts as the settings ask: the output, in batch mode the next
   * heading still to be written (the heading count + 1 when none is left),
   * and with pictures "files" the pictures, each a PNG file that the page
   * refers to by its name ("picture-1.png", ...). */
  convert(settings) {
    const c = this._c, m = c.m, handle = this._open();
    const block = settingsBlock(c, settings);
    const files = [];
    const wanted = settings && settings.pictures === "files";
    c.take = (kind, name, bytes) => files.push({ name, bytes });
    let output;
    try {
      output = wanted
        ? gather(c, (write) => m._ipftext_convert_with_entries(handle, block, write, 0, c.entry, 0, 0, c.word))
        : gather(c, (write) => m._ipftext_convert(handle, block, write, 0, c.word));
    } finally {
      c.take = null;
    }
    return wanted ? { output, nextHeading: m.HEAPU32[c.word >> 2], files } : { output, nextHeading: m.HEAPU32[c.word >> 2] };
  }

  /** The text of one heading alone, with the settings' format, width,
   * margin, blank lines, encoding, line ends and link expansion. */
  convertHeading(heading, settings) {
    const c = this._c, m = c.m, handle = this._open();
    const block = settingsBlock(c, settings);
    return gather(c, (write) => m._ipftext_convert_heading(handle, count("heading", heading), block, write, 0));
  }

  close() {
    if (!this._handle) return;
    if (closer) closer.unregister(this);
    this._free();
    this._handle = 0;
  }
}

/** Opens help-file bytes as a Document. codePage (default: the one that the
 * file names, as the program reads it) is the one that heading titles are
 * decoded from. */
async function open(file, { codePage } = {}) {
  const c = await core();
  if (codePage !== undefined && !c.m._ipftext_code_page_known(count("codePage", codePage)))
    fail(c, statusCodes.indexOf("UNKNOWN_CODE_PAGE"));
  return new Document(c, bytesOf(file), codePage);
}

// A document for one call, closed after it.
async function withDocument(file, options, use) {
  const doc = await open(file, options);
  try {
    return use(doc);
  } finally {
    doc.close();
  }
}

/** Converts help-file bytes as the settings ask, to bytes: by default the
 * plain text that `ipftext FILE OUT` writes. */
function convert(file, settings) {
  if (settings && settings.pictures === "files")
    throw new TypeError('pictures "files" gives files beside the output: open() the file and use Document.convert, which returns them');
  return withDocument(file, undefined, (doc) => doc.convert(settings).output);
}

/** The listing: one line per heading, with its number, level and title. */
function listing(file, settings) {
  return withDocument(file, undefined, (doc) => doc.convert({ ...settings, mode: "listing" }).output);
}

/** The headings of help-file bytes (see Document.headings). */
function headings(file, options) {
  return withDocument(file, options, (doc) => doc.headings());
}

// What the shelf calls its files and its books' states, by number.
const entryKinds = ["picture", "ebook-part", "page", "ebook", "library-page", "search-index"];
const bookStates = ["converted", "skipped", "failed", "not-converted"];

/** Converts several help files together into one tree, as
 * `ipftext --out-dir` converts a folder: books is an array of
 * { name, bytes, helpFilesOnly }, each name a relative path with '/'
 * between its folders (no empty, "." or ".." part, no backslash or ':'),
 * helpFilesOnly (default false) skipping bytes that are no help file, as
 * the program's search does. Pages link to each other; an HTML shelf has
 * a library page, index.html, with a search of every heading. Returns the
 * files of the tree, { name, kind, bytes } by their paths in it (kind:
 * "page", "picture", "ebook", "library-page" or "search-index"), and what
 * became of each book, { name, state, status } (state: "converted",
 * "skipped" or "failed"; status: the IpftextError code of a failure). */
// Archives and disc images, whose help files a shelf takes as books.
const archiveName = /\.(zip|7z|lzh|lha|tar|tgz|tar\.gz|tbz|tbz2|tar\.bz2|txz|tar\.xz|cab|iso|exe)$/i;

async function convertShelf(books, settings) {
  if (!Array.isArray(books)) throw new TypeError("books must be an array of { name, bytes }");
  const c = await core(), m = c.m;
  const block = settingsBlock(c, settings);
  const status = m._ipftext_shelf_new(c.word);
  if (status !== 0) fail(c, status);
  const shelf = m.HEAPU32[c.word >> 2];
  const held = [];  // what the shelf borrows, given back at the end
  const files = new Map();
  const names = [], problems = [];  // the shelf's books, and what archives held that could not be read
  // Bytes in the module's memory, with a name before them.
  const place = (name, file) => {
    const text = new TextEncoder().encode(name + "\0");
    const at = m._malloc(text.length + file.length);
    if (!at) fail(c, statusCodes.indexOf("OUT_OF_MEMORY"));
    m.HEAPU8.set(text, at);
    m.HEAPU8.set(file, at + text.length);
    return [at, at + text.length];
  };
  const add = (name, at, bytesAt, size, flags) => {
    const added = m._ipftext_shelf_add(shelf, at, bytesAt, size, flags);
    if (added !== 0)
      throw new IpftextError(added, `${JSON.stringify(name)}: ${m.UTF8ToString(m._ipftext_status_name(added))}`);
    names.push(name);
  };
  try {
    for (const book of books) {
      if (!book || typeof book.name !== "string") throw new TypeError("each book must have a name, a string");
      const file = bytesOf(book.bytes);
      const [at, bytesAt] = place(book.name, file);
      held.push(at);
      // An archive (by its name, when its bytes are no help file): its
      // help files, each a book below its name.
      if (archiveName.test(book.name) && !m._ipftext_looks_like_help_file(bytesAt, file.length)) {
        const count = m._ipf_archive_open(at, bytesAt, file.length);
        for (let i = 0, n = m._ipf_archive_problem_count(); i < n; ++i) problems.push(m.UTF8ToString(m._ipf_archive_problem(i)));
        for (let i = 0; i < count; ++i) {
          const inner = m.UTF8ToString(m._ipf_archive_book_name(i));
          const data = m.HEAPU8.slice(m._ipf_archive_book_data(i), m._ipf_archive_book_data(i) + m._ipf_archive_book_size(i));
          const [innerAt, innerBytesAt] = place(inner, data);
          held.push(innerAt);
          add(inner, innerAt, innerBytesAt, data.length, 2);
        }
        m._ipf_archive_close();
        continue;
      }
      add(book.name, at, bytesAt, file.length, book.helpFilesOnly ? 2 : 0);
    }
    // A file that comes again (a page written again without a link to a
    // book that failed) replaces the one before.
    c.take = (kind, name, bytes) => files.set(name, { name, kind: entryKinds[kind], bytes });
    let converted;
    try {
      converted = m._ipftext_shelf_convert(shelf, block, c.entry, 0);
    } finally {
      c.take = null;
    }
    if (converted !== 0) fail(c, converted);
    const outcomes = names.map((name, k) => {
      const state = m._ipftext_shelf_book_state(shelf, k, c.word);
      const why = m.HEAPU32[c.word >> 2];
      return state === 2 ? { name, state: bookStates[state], status: statusCodes[why] || "UNKNOWN" }
        : { name, state: bookStates[state] };
    });
    return { files: [...files.values()], books: outcomes, problems };
  } finally {
    m._ipftext_shelf_free(shelf);
    for (const at of held) m._free(at);
  }
}

/** The library's version, as "1.4.0". */
async function version() {
  const c = await core();
  return c.m.UTF8ToString(c.m._ipftext_version());
}

/** Whether the bytes begin as a help file does; only a hint. */
async function looksLikeHelpFile(file) {
  const c = await core();
  const head = bytesOf(file).subarray(0, 8);
  c.m.HEAPU8.set(head, c.word);
  return c.m._ipftext_looks_like_help_file(c.word, head.length) === 1;
}

module.exports = {
  open, convert, convertShelf, listing, headings, version, looksLikeHelpFile, Document, IpftextError,
  modes: choicesOf("mode"), formats: choicesOf("format"), encodings: choicesOf("encoding"),
  lineEnds: choicesOf("lineEnds"), pictures: choicesOf("pictures"),
};
