// The library page's search under Node.js: lower-casing, ranking, the query
// of an address, and the page as the program writes it.
//   node search_test.js SEARCH_JS [IPFTEXT EXAMPLE_HELP_FILE]
// With the program, a library of one book is made, and its index.html must
// hold the script as it is, its search.js must be UTF-8 and its headings
// found.
"use strict";
const assert = require("assert");
const fs = require("fs");
const os = require("os");
const path = require("path");
const vm = require("vm");
const {execFileSync} = require("child_process");

const [scriptPath, program, example] = process.argv.slice(2);
const script = fs.readFileSync(scriptPath, "utf8");

// The script in a context of its own, with no page: only the search.
function load(extra) {
  const context = vm.createContext({...extra});
  vm.runInContext(script + "\n;this.IpftextSearch = IpftextSearch;", context);
  return context.IpftextSearch;
}
const search = load({});

function book(title, page, headings) {
  return [title, page, headings];
}
// Arrays of the script's context as this one's, to compare them.
function plain(value) {
  return JSON.parse(JSON.stringify(value));
}
function titlesFound(lib, text) {
  return plain(search.find(search.headings(lib), text).hits.map((x) => x.h.title));
}

// Capitals of every script the code pages hold, and what has no small form.
for (const [capital, small] of [
  ["DOSOPEN", "dosopen"], ["ÀÉÎÕÜÞ", "àéîõüþ"], ["×", "×"], ["ĀĂĄĆŁŃŒŠŽŸ", "āăąćłńœšžÿ"],
  ["İıĸŉſ", "İıĸŉſ"], ["ΑΒΓΩΆΈΉΊΌΎΏ", "αβγωάέήίόύώ"], ["Σ", "σ"],
  ["ОБЪЯСНЕНИЕ", "объяснение"], ["ЁЂЏ", "ёђџ"], ["Ґ", "ґ"], ["ẞ", "ẞ"],
  ["ĹĽŇ", "ĺľň"], ["ĸŊ", "ĸŋ"], ["ЀЃЍЎЏ", "ѐѓѝўџ"],
]) {
  assert.strictEqual(search.lower(capital), small, capital);
}

// Ranking: every word first, words in the title before words in the text,
// then the title that is the query, one that holds it whole, the shorter.
{
  const lib = {books: [
    book("Addendum", "addendum.html", [
      ["h1", "DosOpen notes", "", "dosopen notes"],
      ["h2", "Files", "", "files dosopen"],
    ]),
    book("Reference", "reference.html", [
      ["h1", "DosOpen", "", "dosopen"],
      ["h2", "Opening files with DosOpen and more", "", "dosopen opening files"],
      ["h3", "DosClose", "", "dosclose"],
    ]),
  ]};
  assert.deepStrictEqual(titlesFound(lib, "DosOpen"),
    ["DosOpen", "DosOpen notes", "Opening files with DosOpen and more", "Files"]);
  const both = search.find(search.headings(lib), "dosopen files");
  assert.strictEqual(both.complete, 2);
  assert.deepStrictEqual(plain(both.hits.map((x) => x.h.title).slice(0, 2)), ["Opening files with DosOpen and more", "Files"]);
  assert.deepStrictEqual(plain(search.find(search.headings(lib), " ,.; ").hits), []);
  assert.deepStrictEqual(plain(search.find(search.headings(lib), "").words), []);
  // (both words in the title outweigh one.)
  // A query in small letters finds the word in a capitalised title, which
  // ranks above the word in the text alone.
  const cased = {books: [book("Book", "book.html", [
    ["h1", "Notes", "", "notes dosopen"],
    ["h2", "DosOpenEx", "", "dosopenex"],
  ])]};
  assert.deepStrictEqual(titlesFound(cased, "dosopen"), ["DosOpenEx", "Notes"]);
  // A Cyrillic query in another case finds its heading.
  const russian = {books: [book("Книга", "kniga.html", [["h1", "Объяснение", "", "объяснение"]])]};
  assert.deepStrictEqual(titlesFound(russian, "ОБЪЯСНЕНИЕ"), ["Объяснение"]);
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

// The page as the program writes it.
if (program) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), "ipftext-search-"));
  try {
    execFileSync(program, ["--format", "html", "-q", "--out-dir", out, example], {stdio: "ignore"});
    const page = fs.readFileSync(path.join(out, "index.html"), "utf8");
    assert.ok(page.includes("<script>" + script + "</script>"), "index.html holds the script as it is");
    const bytes = fs.readFileSync(path.join(out, "search.js"));
    const index = new TextDecoder("utf-8", {fatal: true}).decode(bytes);
    const context = vm.createContext({});
    vm.runInContext(index, context);
    const lib = context.IPFTEXT_LIBRARY;
    assert.strictEqual(lib.books.length, 1);
    const heads = search.headings(lib);
    assert.ok(heads.length > 0);
    // Every heading is found by its own title, first or tied with one
    // whose title is the same.
    for (const h of heads) {
      if (!/[0-9A-Za-z]/.test(h.title)) continue;
      const first = search.find(heads, h.title).hits[0].h;
      assert.strictEqual(first.titled, h.titled, h.title);
    }
  } finally {
    fs.rmSync(out, {recursive: true, force: true});
  }
}
console.log("search: all cases pass");
