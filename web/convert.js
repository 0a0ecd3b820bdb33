"use strict";
// The conversion itself, the same in a worker and on the page, through the
// library's C interface: the help file's bytes, jobs (each the settings of
// one conversion by the names of the settings' table: the eight of the
// command line, the format and, for pages, the code page) and a code page
// in; for each job the text as
// ipftext writes it and the same text in UTF-8 (as ipftext --encoding
// utf-8 writes it; HTML and Markdown are UTF-8 already), the batch-mode
// number and the status out.

async function runConversion(factory, bytes, jobs, asked, progress) {
  // The code page that stands for "the one that the help file names" (the
  // worker is made of this function's text alone: it is defined here).
  const CODE_PAGE_OF_FILE = 4294967295;
  // The place of a setting in the block, after its size.
  const place = (name) => 1 + ipftextSettingFields.findIndex((f) => f.name === name);
  const mod = await factory({});
  globalThis.ipftextProgress = progress;
  const file = mod._malloc(Math.max(bytes.length, 1));
  mod.HEAPU8.set(bytes, file);
  const fileCodePage = mod._ipf_file_code_page(file, bytes.length) >>> 0;
  const codepage = asked === CODE_PAGE_OF_FILE ? fileCodePage : asked;
  // An ipftext_settings block, with room for the fields that later
  // versions add at its end.
  const settingsBytes = 4 * 64;
  const settings = mod._malloc(settingsBytes);
  const results = [];
  // Milliseconds of the listing, of the text, of the HTML or Markdown and
  // of the rewriting into UTF-8: each the conversion and the copy of its
  // bytes out of the module's memory.
  const timing = { listing: 0, text: 0, markup: 0, utf8: 0 };
  // The pieces of the last conversion's text, copied into one array.
  const take = () => {
    const text = new Uint8Array(mod._ipf_text_size());
    for (let i = 0, at = 0, n = mod._ipf_piece_count(); i < n; ++i) {
      const p = mod._ipf_piece(i), size = mod._ipf_piece_size(i);
      text.set(mod.HEAPU8.subarray(p, p + size), at);
      at += size;
    }
    return text;
  };
  for (const job of jobs) {
    // The job's settings go to their fields by name (settings.js: the
    // fields after the block's size, in order). The view is taken again
    // after every call: memory may have grown.
    mod._ipftext_settings_init_size(settings, settingsBytes);
    const block = new Uint32Array(mod.HEAPU8.buffer, settings, 1 + ipftextSettingFields.length);
    // Pages decode from the code page; text stays in the file's bytes.
    for (const [name, value] of Object.entries(job)) if (name !== "codePage" || job.format !== 0) block[place(name)] = value;
    block[place("threads")] = 1;  // one thread: the page has no others
    const started = performance.now();
    const status = mod._ipf_convert(file, bytes.length, settings);
    const result = { status, next: mod._ipf_next(), text: take() };
    timing[job.format !== 0 ? "markup" : job.mode === 1 ? "listing" : "text"] += performance.now() - started;
    if (job.format !== 0) {
      // HTML and Markdown are UTF-8 already.
      result.utf8 = result.text;
    } else {
      const rewriting = performance.now();
      const recoded = status === 0 && mod._ipf_recode(codepage) === 0;
      result.utf8 = recoded ? take() : new Uint8Array(0);
      timing.utf8 += performance.now() - rewriting;
    }
    results.push(result);
    mod._ipf_release();
  }
  const helpFile = mod._ipf_looks_like_help_file(file, bytes.length) === 1;
  const whole = mod._ipf_tables_inside_file(file, bytes.length) === 1;
  mod._free(file);
  mod._free(settings);
  return { results, helpFile, whole, timing, fileCodePage };
}

// A library of several books, as ipftext --out-dir converts a folder: the
// books ({ name, bytes, searched }: searched for a file that a folder held,
// skipped when it is no help file), one job of settings as for
// runConversion and the code page in; the files of the site (by their
// paths in it), the site as one zip, what became of each book, and the
// names that could not be taken out.
async function runLibrary(factory, books, job) {
  const place = (name) => 1 + ipftextSettingFields.findIndex((f) => f.name === name);
  const mod = await factory({});
  const refused = [], added = [];
  let status = mod._ipf_library_begin();
  for (const book of books) {
    if (status !== 0) break;
    const name = new TextEncoder().encode(book.name + "\0");
    const at = mod._malloc(name.length + book.bytes.length);
    mod.HEAPU8.set(name, at);
    mod.HEAPU8.set(book.bytes, at + name.length);
    const took = mod._ipf_library_add(at, at + name.length, book.bytes.length, book.searched ? 1 : 0);
    mod._free(at);
    if (took === 0) added.push(book.name);
    else if (took === 10) refused.push(book.name);  // a name that is no relative path, or one taken
    else status = took;
  }
  const settingsBytes = 4 * 64;
  const settings = mod._malloc(settingsBytes);
  mod._ipftext_settings_init_size(settings, settingsBytes);
  const block = new Uint32Array(mod.HEAPU8.buffer, settings, 1 + ipftextSettingFields.length);
  for (const [name, value] of Object.entries(job)) block[place(name)] = value;
  block[place("pictures")] = 1;  // files of the site, as the program writes them
  block[place("threads")] = 1;
  if (status === 0) status = mod._ipf_library_convert(settings);
  mod._free(settings);
  const files = [], states = [];
  let zip = new Uint8Array(0);
  if (status === 0) {
    for (let k = 0, n = mod._ipf_library_book_count(); k < n; ++k) states.push({ state: mod._ipf_library_book_state(k) });
    for (let i = 0, n = mod._ipf_library_file_count(); i < n; ++i) {
      const at = mod._ipf_library_file_data(i);
      files.push({ name: mod.UTF8ToString(mod._ipf_library_file_name(i)),
                   bytes: mod.HEAPU8.slice(at, at + mod._ipf_library_file_size(i)) });
    }
    status = mod._ipf_library_zip();
    if (status === 0) {
      zip = new Uint8Array(mod._ipf_text_size());
      for (let i = 0, at = 0, n = mod._ipf_piece_count(); i < n; ++i) {
        const p = mod._ipf_piece(i), size = mod._ipf_piece_size(i);
        zip.set(mod.HEAPU8.subarray(p, p + size), at);
        at += size;
      }
    }
    mod._ipf_release();
  }
  const problems = [];
  for (let i = 0, n = mod._ipf_library_problem_count(); i < n; ++i) problems.push(mod.UTF8ToString(mod._ipf_library_problem(i)));
  return { status, files, zip, states, refused, problems };
}

// The worker's side: one message with the bytes and the jobs (or the books
// of a library), then progress messages and one with the results.
function workerMain() {
  onmessage = async (e) => {
    try {
      if (e.data.books) {
        const out = await runLibrary(createIpftext, e.data.books, e.data.job);
        postMessage({ type: "done", out }, [out.zip.buffer, ...out.files.map((f) => f.bytes.buffer)]);
        return;
      }
      const out = await runConversion(createIpftext, e.data.bytes, e.data.jobs, e.data.codepage,
                                      (n) => postMessage({ type: "progress", bytes: n }));
      postMessage({ type: "done", out }, [...new Set(out.results.flatMap((r) => [r.text.buffer, r.utf8.buffer]))]);
    } catch (err) {
      postMessage({ type: "failed", message: String(err && err.message || err) });
    }
  };
}
