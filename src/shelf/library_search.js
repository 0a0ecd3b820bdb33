// The library page's search, over the index that search.js holds
// (window.IPFTEXT_LIBRARY: books of [title, page, headings], a heading
// [id, title, snippet, words]). Every word of the query is looked for in a
// heading's words or title, Latin, Greek and Cyrillic letters in any case;
// the headings with all of them come first, and among them those that have
// them in their title. A query in the address (#search=WORDS) runs when the
// page opens.
//
// The search itself (IpftextSearch) touches no page, so that it runs under
// Node.js too; the part below it joins it to the page.
var IpftextSearch = (function () {
  // Capitals to small letters, as the index was written: Latin (Latin-1
  // and Latin Extended-A), Greek and Cyrillic.
  function small(c) {
    if ((c >= 65 && c <= 90) || (c >= 0xC0 && c <= 0xDE && c !== 0xD7)) return c + 32;
    if (c >= 0x100 && c <= 0x17F) {
      if (c === 0x130 || c === 0x131 || c === 0x138 || c === 0x149 || c === 0x17F) return c;
      if (c === 0x178) return 0xFF;
      var odd = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
      return (c % 2 === 1) === odd ? c + 1 : c;
    }
    if (c === 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 0x25;
    if (c === 0x38C) return 0x3CC;
    if (c === 0x38E || c === 0x38F) return c + 0x3F;
    if (c >= 0x391 && c <= 0x3AB && c !== 0x3A2) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c === 0x490) return 0x491;
    return c;
  }
  function lower(s) {
    return s.replace(/[A-Z\u00C0-\u00DE\u0100-\u017F\u0386-\u03AB\u0400-\u042F\u0490]/g, function (c) {
      return String.fromCharCode(small(c.charCodeAt(0)));
    });
  }
  function wordsOf(s) {
    return lower(s).match(/[0-9a-z_\u0080-\uffff]+/g) || [];
  }
  // Every heading of every book, in the order of the books.
  function headings(lib) {
    var heads = [];
    lib.books.forEach(function (book, b) {
      book[2].forEach(function (h) {
        heads.push({book: b, id: h[0], title: h[1], snippet: h[2], words: " " + h[3] + " ", titled: lower(h[1])});
      });
    });
    return heads;
  }
  // The headings that hold any word of the text, best first; "complete"
  // counts those that hold all of them, "words" are the text's words.
  function find(heads, text) {
    var query = wordsOf(text), hits = [];
    if (query.length === 0) return {words: query, hits: hits, complete: 0};
    for (var i = 0; i < heads.length; i++) {
      var h = heads[i], score = 0, all = true;
      for (var k = 0; k < query.length; k++) {
        var w = query[k], inTitle = h.titled.indexOf(w) >= 0;
        if (inTitle || h.words.indexOf(w) >= 0) {
          score += (inTitle ? 20 : 1) + (h.words.indexOf(" " + w + " ") >= 0 ? 2 : 0);
        } else {
          all = false;
        }
      }
      if (score > 0) hits.push({h: h, score: score + (all ? 10000 : 0), order: i});
    }
    // Ties: the heading whose title is the query, then one whose title
    // holds it whole, then the shorter title, then the order of the books.
    var asked = query.join(" ");
    function closeness(h) {
      var t = wordsOf(h.titled).join(" ");
      return t === asked ? 2 : (" " + t + " ").indexOf(" " + asked + " ") >= 0 ? 1 : 0;
    }
    hits.forEach(function (x) { x.close = closeness(x.h); });
    hits.sort(function (a, b) {
      return b.score - a.score || b.close - a.close || a.h.title.length - b.h.title.length || a.order - b.order;
    });
    var complete = hits.filter(function (x) { return x.score >= 10000; }).length;
    return {words: query, hits: hits, complete: complete};
  }
  // A page's address as the file's name: its escapes undone, but for a
  // name that is not UTF-8, which stays escaped.
  function shownPath(url) {
    try {
      return decodeURIComponent(url);
    } catch (e) {
      return url;
    }
  }
  // The query of an address's "#search=WORDS", or null.
  function queryOf(hash) {
    var m = /^#search=(.*)$/.exec(hash);
    if (!m) return null;
    try {
      return decodeURIComponent(m[1].replace(/\+/g, " "));
    } catch (e) {
      return m[1];
    }
  }
  return {lower: lower, headings: headings, find: find, shownPath: shownPath, queryOf: queryOf};
})();

if (typeof document !== "undefined") (function () {
  var lib = window.IPFTEXT_LIBRARY, box = document.getElementById("search");
  var list = document.getElementById("results"), found = document.getElementById("found");
  if (!lib) {
    box.disabled = true;
    found.textContent = "The search index (search.js) is not beside this page.";
    return;
  }
  var heads = IpftextSearch.headings(lib), most = 100;
  function run() {
    var result = IpftextSearch.find(heads, box.value), hits = result.hits, complete = result.complete;
    list.textContent = "";
    if (result.words.length === 0) {
      found.textContent = "";
      return;
    }
    found.textContent = complete + (complete === 1 ? " heading has" : " headings have") +
      " every word" + (hits.length > complete ? ", " + (hits.length - complete) + " more some of them" : "") +
      (hits.length > most ? "; the first " + most + " are shown" : "") + ".";
    hits.slice(0, most).forEach(function (x) {
      var book = lib.books[x.h.book], li = document.createElement("li"), a = document.createElement("a");
      a.href = book[1] + "#" + x.h.id;
      a.textContent = x.h.title || x.h.id;
      var from = document.createElement("span");
      from.className = "book";
      from.textContent = " \u2014 " + book[0] + " (" + IpftextSearch.shownPath(book[1]) + ")";
      var p = document.createElement("p");
      p.textContent = x.h.snippet;
      li.appendChild(a);
      li.appendChild(from);
      li.appendChild(p);
      list.appendChild(li);
    });
  }
  box.addEventListener("input", run);
  // A search asked in the address: index.html#search=WORDS.
  function fromAddress() {
    var asked = IpftextSearch.queryOf(location.hash);
    if (asked === null) return;
    box.value = asked;
    run();
  }
  window.addEventListener("hashchange", fromAddress);
  fromAddress();
  if (box.value) run();
})();
