// The library page's search under Node.js, over an index in parts:
// lower-casing, ranking, the query of an address, parts missing or damaged,
// and the index as the program writes it.
//   node search_test.js SEARCH_JS [IPFTEXT EXAMPLE_HELP_FILE [CORPUS]]
// With the program, libraries of the example (and of the corpus, where it
// is) are made; their parts must be UTF-8, and a search over them must give
// what a search of every heading's whole text gives (the reference below,
// which reads every heading as one record).
"use strict";
const assert = require("assert");
const fs = require("fs");
const os = require("os");
const path = require("path");
const vm = require("vm");
const {execFileSync} = require("child_process");

const [scriptPath, program, example, corpus] = process.argv.slice(2);
const script = fs.readFileSync(scriptPath, "utf8");

// The script in a context of its own, with no page, and its index over
// parts that read(name) gives as a part's code (or undefined, as missing).
function indexOf(table, read) {
  const context = vm.createContext({});
  vm.runInContext(script + "\n;this.IpftextSearch = IpftextSearch;", context);
  const load = (name) => {
    const code = read(name);
    if (code === undefined) return Promise.reject(new Error("no " + name));
    try {
      vm.runInContext(code, context);
    } catch (e) {
      // a damaged part runs no further, as in a page
    }
    return Promise.resolve();
  };
  return {search: context.IpftextSearch, index: new context.IpftextSearch.Index(table, load)};
}
function plain(value) {
  return JSON.parse(JSON.stringify(value));
}

// The index of books ([title, [pages], [[id, title, snippet, words]]]) in
// parts as the program writes them, in parts of `size` words or headings.
// Title words are found as the page's script finds them.
function written(books, size, lower) {
  const words = new Map(), lengths = [], headings = [];
  const word = (w) => {
    if (!words.has(w)) words.set(w, {text: w, inText: [], inTitle: []});
    return words.get(w);
  };
  const add = (list, h) => { if (list[list.length - 1] !== h) list.push(h); };
  books.forEach((book, b) => book[2].forEach((e) => {
    const h = headings.length;
    headings.push([b, e[0], e[1], e[2]]);
    lengths.push(e[1].length);
    for (const w of e[3].split(" ").filter(Boolean)) add(word(w).inText, h);
    for (const w of lower(e[1]).match(/[0-9a-z_\u0080-\uffff]+/g) || []) add(word(w).inTitle, h);
  }));
  const sorted = [...words.values()].sort((a, b) => (a.text < b.text ? -1 : a.text > b.text ? 1 : 0));
  const differences = (list) => list.map((h, k) => h - (k ? list[k - 1] : 0));
  const files = {}, table = {folder: "search/", words: sorted.length, headings: headings.length,
    wordParts: [], headingParts: []};
  const part = (name, data) => { files["search/" + name + ".js"] = "IPFTEXT_PART(" + JSON.stringify(name) + "," + JSON.stringify(data) + ");"; };
  part("words", {words: sorted.map((w) => w.text), lengths, books: books.map((b) => [b[0], b[1]])});
  for (let w = 0; w < sorted.length; w += size) {
    table.wordParts.push(w);
    part("w" + (table.wordParts.length - 1), sorted.slice(w, w + size).map((x) => [differences(x.inText), differences(x.inTitle)]));
  }
  for (let h = 0; h < headings.length; h += size) {
    table.headingParts.push(h);
    part("h" + (table.headingParts.length - 1), headings.slice(h, h + size));
  }
  return {table, files};
}

// The search as it was over one file of every heading's whole record: the
// model that a search over parts must agree with.
function reference(lower, heads, text, most) {
  const wordsOf = (s) => lower(s).match(/[0-9a-z_\u0080-\uffff]+/g) || [];
  const query = wordsOf(text).slice(0, 32), hits = [];
  if (query.length === 0) return {count: 0, complete: 0, shown: []};
  heads.forEach((h, i) => {
    let score = 0, all = true;
    for (const w of query) {
      const inTitle = h.titled.indexOf(w) >= 0;
      if (inTitle || h.words.indexOf(w) >= 0) score += (inTitle ? 20 : 1) + (h.words.indexOf(" " + w + " ") >= 0 ? 2 : 0);
      else all = false;
    }
    if (score > 0) hits.push({h, score: score + (all ? 10000 : 0), order: i});
  });
  const asked = query.join(" ");
  const closeness = (h) => {
    const t = wordsOf(h.titled).join(" ");
    return t === asked ? 2 : (" " + t + " ").indexOf(" " + asked + " ") >= 0 ? 1 : 0;
  };
  hits.forEach((x) => { x.close = closeness(x.h); });
  hits.sort((a, b) => b.score - a.score || b.close - a.close || a.h.title.length - b.h.title.length || a.order - b.order);
  return {count: hits.length, complete: hits.filter((x) => x.score >= 10000).length,
    shown: hits.slice(0, most).map((x) => x.h.title + "#" + x.h.id + "@" + x.h.book)};
}
async function found(index, text, most = 100) {
  return plain(await index.find(text, most));
}
const titles = (result) => result.shown.map((x) => x.title);

async function cases() {
  const {search} = indexOf({}, () => undefined);
  // Capitals of every script the code pages hold, and what has no small form.
  for (const [capital, small] of [
    ["DOSOPEN", "dosopen"], ["ÀÉÎÕÜÞ", "àéîõüþ"], ["×", "×"], ["ĀĂĄĆŁŃŒŠŽŸ", "āăąćłńœšžÿ"],
    ["İıĸŉſ", "İıĸŉſ"], ["ΑΒΓΩΆΈΉΊΌΎΏ", "αβγωάέήίόύώ"], ["Σ", "σ"],
    ["ОБЪЯСНЕНИЕ", "объяснение"], ["ЁЂЏ", "ёђџ"], ["Ґ", "ґ"], ["ẞ", "ẞ"],
    ["ĹĽŇ", "ĺľň"], ["ĸŊ", "ĸŋ"], ["ЀЃЍЎЏ", "ѐѓѝўџ"],
  ]) {
    assert.strictEqual(search.lower(capital), small, capital);
  }
  const over = (books, size = 2) => {
    const {table, files} = written(books, size, search.lower);
    return indexOf(table, (name) => files[name]).index;
  };

  // Ranking: every word first, words in the title before words in the text,
  // then the title that is the query, one that holds it whole, the shorter;
  // over parts of two words or headings each.
  const books = [
    ["Addendum", ["addendum.html"], [
      ["h1", "DosOpen notes", "", "dosopen notes"],
      ["h2", "Files", "", "files dosopen"],
    ]],
    ["Reference", ["reference.html", "copy/reference.html"], [
      ["h1", "DosOpen", "About opening", "dosopen"],
      ["h2", "Opening files with DosOpen and more", "", "dosopen opening files"],
      ["h3", "DosClose", "", "dosclose"],
    ]],
  ];
  const index = over(books);
  assert.deepStrictEqual(titles(await found(index, "DosOpen")),
    ["DosOpen", "DosOpen notes", "Opening files with DosOpen and more", "Files"]);
  const both = await found(index, "dosopen files");
  assert.strictEqual(both.complete, 2);
  assert.deepStrictEqual(titles(both).slice(0, 2), ["Opening files with DosOpen and more", "Files"]);
  assert.deepStrictEqual((await found(index, " ,.; ")).shown, []);
  assert.deepStrictEqual((await found(index, "")).words, []);
  // A result: its heading, its book and every page of the book's copies.
  assert.deepStrictEqual((await found(index, "dosopen", 1)).shown,
    [{title: "DosOpen", id: "h1", snippet: "About opening", book: ["Reference", ["reference.html", "copy/reference.html"]]}]);
  assert.strictEqual((await found(index, "dosopen", 1)).count, 4);
  // A query in small letters finds the word in a capitalised title, which
  // ranks above the word in the text alone.
  const cased = over([["Book", ["book.html"], [
    ["h1", "Notes", "", "notes dosopen"],
    ["h2", "DosOpenEx", "", "dosopenex"],
  ]]]);
  assert.deepStrictEqual(titles(await found(cased, "dosopen")), ["DosOpenEx", "Notes"]);
  // A Cyrillic query in another case finds its heading.
  const russian = over([["Книга", ["kniga.html"], [["h1", "Объяснение", "", "объяснение"]]]]);
  assert.deepStrictEqual(titles(await found(russian, "ОБЪЯСНЕНИЕ")), ["Объяснение"]);
  // A query of thousands of words searches the first 32 of them.
  const long = await found(index, "files ".repeat(3000));
  assert.strictEqual(long.cut, true);
  assert.strictEqual(long.words.length, 32);
  assert.deepStrictEqual(titles(long).slice(0, 2), ["Files", "Opening files with DosOpen and more"]);

  // A part missing or damaged is named, and what the others hold is found.
  {
    const {table, files} = written(books, 2, search.lower);
    for (const broken of ["search/w0.js", "search/h0.js"]) {
      for (const code of [undefined, "IPFTEXT_PART(\"w0\", [1, 2", "IPFTEXT_PART(\"h0\", 7);"]) {
        const parts = {...files, [broken]: code};
        const r = await found(indexOf(table, (name) => parts[name]).index, "dosopen dosclose");
        assert.deepStrictEqual(r.missing, [broken], broken + " " + code);
        assert.ok(r.shown.length > 0 && r.shown.length < 5, broken);
      }
    }
    const none = {...files, "search/words.js": undefined};
    const r = await found(indexOf(table, (name) => none[name]).index, "dosopen");
    assert.deepStrictEqual([r.missing, r.shown], [["search/words.js"], []]);
  }

  // The query of an address: escapes and + undone; a broken escape kept.
  for (const [hash, query] of [
    ["#search=DosOpen", "DosOpen"], ["#search=video%20overlay", "video overlay"], ["#search=a+b", "a b"],
    ["#search=%D0%9E%D0%B1", "Об"], ["#search=%E0%A4", "%E0%A4"], ["#h12", null], ["", null],
  ]) {
    assert.strictEqual(search.queryOf(hash), query, hash);
  }
  assert.strictEqual(search.shownPath("a%20b/c.html"), "a b/c.html");
  assert.strictEqual(search.shownPath("bad%FF.html"), "bad%FF.html");
}

// A library as the program writes it, searched over its parts and by the
// reference over every heading read back from them.
async function library(inputs, queriesOf) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), "ipftext-search-"));
  try {
    execFileSync(program, ["--format", "html", "-q", "--out-dir", out, ...inputs], {stdio: "ignore"});
    const page = fs.readFileSync(path.join(out, "index.html"), "utf8");
    assert.ok(page.includes("<script>" + script + "</script>"), "index.html holds the script as it is");
    const utf8 = new TextDecoder("utf-8", {fatal: true});
    const read = (name) => {
      const file = path.join(out, name);
      return fs.existsSync(file) ? utf8.decode(fs.readFileSync(file)) : undefined;
    };
    const context = vm.createContext({});
    vm.runInContext(read("search.js"), context);
    const table = plain(context.IPFTEXT_SEARCH);
    const {search, index} = indexOf(table, read);

    // Every heading, whole, from the parts.
    const parts = vm.createContext({IPFTEXT_PART: (name, data) => { parts[name] = data; }});
    for (const name of fs.readdirSync(path.join(out, "search"))) vm.runInContext(read("search/" + name), parts);
    const dict = parts.words, heads = [];
    table.headingParts.forEach((first, p) => parts["h" + p].forEach((row, k) => {
      heads.push({book: row[0], id: row[1], title: row[2], titled: search.lower(row[2]), words: [], number: first + k});
    }));
    assert.strictEqual(heads.length, table.headings);
    table.wordParts.forEach((first, p) => parts["w" + p].forEach((lists, k) => {
      let h = 0;
      for (const d of lists[0]) heads[h += d].words.push(dict.words[first + k]);
    }));
    for (const h of heads) h.words = " " + h.words.join(" ") + " ";

    const queries = queriesOf(heads, dict.words);
    for (const text of queries) {
      const r = await index.find(text, 100);
      const model = reference(search.lower, heads, text, 100);
      assert.deepStrictEqual(plain([r.count, r.complete, r.shown.map((x) => x.title + "#" + x.id + "@" +
        dict.books.findIndex((b) => b[1][0] === x.book[1][0]))]), [model.count, model.complete, model.shown], text);
      assert.deepStrictEqual(plain(r.missing), []);
    }
    return {table, dict, queries: queries.length};
  } finally {
    fs.rmSync(out, {recursive: true, force: true});
  }
}

// Queries: headings' titles, words of the index and pieces of them, pairs,
// and a query longer than is searched.
function queriesOf(heads, words) {
  const every = (list, n) => list.filter((x, k) => k % n === 0);
  const step = Math.max(1, Math.floor(heads.length / 150));
  const wordStep = Math.max(1, Math.floor(words.length / 150));
  return [
    ...every(heads, step).map((h) => h.title),
    ...every(words, wordStep),
    ...every(words, wordStep).map((w) => w.slice(0, 3)),
    ...every(words, wordStep * 3).map((w, k, list) => w + " " + list[(k * 7) % list.length]),
    "a", "e", "dosopen", "file system", "WINDOW", words.join(" ").slice(0, 4000),
  ];
}

(async () => {
  await cases();
  if (program) {
    const one = await library([example], queriesOf);
    console.log("the example's library: " + one.queries + " queries as the reference finds them");
    if (corpus && fs.existsSync(corpus)) {
      const all = await library([corpus], queriesOf);
      console.log("the corpus's library (" + all.table.headings + " headings, " + all.dict.books.length +
        " books indexed): " + all.queries + " queries as the reference finds them");
    }
  }
  console.log("search: all cases pass");
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
