// The library page's search, over the index that search.js tables
// (window.IPFTEXT_SEARCH) and whose parts, in search/, are loaded by
// <script> elements as a query needs them: each part hands its data to
// IPFTEXT_PART. Every word of the query is looked for in a heading's words
// or title, Latin, Greek and Cyrillic letters in any case; the headings
// with all of them come first, and among them those that have them in
// their title. A query in the address (#search=WORDS) runs when the page
// opens.
//
// The search itself (IpftextSearch) touches no page, so that it runs under
// Node.js too, given a way to load a part; the part below it joins it to
// the page.
var IPFTEXT_PARTS = {};
function IPFTEXT_PART(name, data) {
  IPFTEXT_PARTS[name] = data;
}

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
  // The words of a query searched; the rest are left out.
  var longest = 32;

  // The part of a list of first numbers that holds number n.
  function partOf(firsts, n) {
    var low = 0, high = firsts.length - 1;
    while (low < high) {
      var mid = (low + high + 1) >> 1;
      if (firsts[mid] <= n) low = mid; else high = mid - 1;
    }
    return low;
  }
  function isArray(x) {
    return Array.isArray(x);
  }
  // The count of numbers that a part of firsts holds, of total.
  function partSize(firsts, p, total) {
    return (p + 1 < firsts.length ? firsts[p + 1] : total) - firsts[p];
  }

  // The index of a table (IPFTEXT_SEARCH), whose parts load(path) loads:
  // it returns a promise, settled once the part's script has run.
  function Index(table, load) {
    this.table = table;
    this.load = load;
    this.parts = {};  // name: a promise of its data, null when missing or damaged
  }
  Index.prototype.part = function (name, valid) {
    var parts = this.parts;
    if (!parts[name]) {
      var found = function () {
        var data = Object.prototype.hasOwnProperty.call(IPFTEXT_PARTS, name) ? IPFTEXT_PARTS[name] : undefined;
        return data !== undefined && valid(data) ? data : null;
      };
      parts[name] = this.load(this.table.folder + name + ".js").then(found, found);
    }
    return parts[name];
  };
  Index.prototype.words = function () {
    var t = this.table;
    return this.part("words", function (d) {
      return d && isArray(d.words) && d.words.length === t.words && isArray(d.lengths) &&
        d.lengths.length === t.headings && isArray(d.books);
    });
  };
  Index.prototype.wordPart = function (p) {
    var count = partSize(this.table.wordParts, p, this.table.words);
    return this.part("w" + p, function (d) {
      return isArray(d) && d.length === count && d.every(function (x) {
        return isArray(x) && x.length === 2 && isArray(x[0]) && isArray(x[1]);
      });
    });
  };
  Index.prototype.headingPart = function (p) {
    var count = partSize(this.table.headingParts, p, this.table.headings);
    return this.part("h" + p, function (d) {
      return isArray(d) && d.length === count && d.every(function (x) {
        return isArray(x) && (x.length === 4 || (x.length === 5 && isArray(x[4])));
      });
    });
  };
  // The parts of the numbers given (words' or headings'), loaded: a
  // promise of an object of part number to data (null when missing), with
  // the missing parts' names added to missing.
  Index.prototype.partsOf = function (numbers, firsts, one, prefix, missing) {
    var self = this, seen = {}, list = [];
    numbers.forEach(function (n) {
      var p = partOf(firsts, n);
      if (!seen[p]) {
        seen[p] = true;
        list.push(p);
      }
    });
    return Promise.all(list.map(function (p) { return one.call(self, p); })).then(function (data) {
      var byPart = {};
      list.forEach(function (p, k) {
        byPart[p] = data[k];
        if (!data[k]) missing.push(self.table.folder + prefix + p + ".js");
      });
      return byPart;
    });
  };

  // The headings that hold any word of the text, best first: a promise of
  // {words: the words searched, cut: whether the text had more, count:
  // the headings found, complete: those with every word, shown: the first
  // most of them ({title, id, snippet, book: [title, pages]}, the pages of
  // every book that holds the heading as it is), missing: the parts that
  // could not be read}.
  Index.prototype.find = function (text, most) {
    var self = this, table = this.table, query = wordsOf(text), missing = [];
    var result = {words: query, cut: query.length > longest, count: 0, complete: 0, shown: [], missing: missing};
    if (result.cut) query = result.words = query.slice(0, longest);
    if (query.length === 0) return Promise.resolve(result);
    var dict, distinct = [], times = new Map(), n = table.headings;
    var score = new Float64Array(n), have = new Uint16Array(n), titled = new Uint16Array(n);
    var hits = [], close = new Uint8Array(n), lengths;
    return this.words().then(function (d) {
      if (!d) {
        missing.push(table.folder + "words.js");
        return null;
      }
      dict = d;
      lengths = d.lengths;
      query.forEach(function (w) {
        if (!times.has(w)) distinct.push(w);
        times.set(w, (times.get(w) || 0) + 1);
      });
      // The index's words that hold each word of the query.
      var matched = distinct.map(function (w) {
        var found = [], words = d.words;
        for (var i = 0; i < words.length; i++) if (words[i].indexOf(w) >= 0) found.push(i);
        return found;
      });
      var all = [].concat.apply([], matched);
      return self.partsOf(all, table.wordParts, self.wordPart, "w", missing).then(function (byPart) {
        return scoreWords(matched, byPart);
      });
    }).then(function () {
      if (!dict) return null;
      for (var h = 0; h < n; h++) {
        if (have[h] === 0) continue;
        if (have[h] === distinct.length) {
          score[h] += 10000;
          result.complete++;
        }
        hits.push(h);
      }
      result.count = hits.length;
      var plain = function (a, b) { return score[b] - score[a] || lengths[a] - lengths[b] || a - b; };
      hits.sort(plain);
      // Ties: the heading whose title is the query, then one whose title
      // holds it whole; only a title with every word whole can be either,
      // and only those that may stand among the first most are read.
      var least = hits.length > most ? score[hits[most - 1]] : -Infinity;
      var reach = 0;
      while (reach < hits.length && score[hits[reach]] >= least) reach++;
      var near = hits.slice(0, reach).filter(function (h) { return titled[h] === distinct.length; });
      return self.partsOf(near, table.headingParts, self.headingPart, "h", missing).then(function (byPart) {
        var asked = query.join(" ");
        near.forEach(function (h) {
          var row = rowOf(byPart, h);
          if (!row) return;
          var t = wordsOf(String(row[2])).join(" ");
          close[h] = t === asked ? 2 : (" " + t + " ").indexOf(" " + asked + " ") >= 0 ? 1 : 0;
        });
        var first = hits.slice(0, reach).sort(function (a, b) {
          return score[b] - score[a] || close[b] - close[a] || lengths[a] - lengths[b] || a - b;
        }).slice(0, most);
        return self.partsOf(first, table.headingParts, self.headingPart, "h", missing).then(function (byPart) {
          first.forEach(function (h) {
            var row = rowOf(byPart, h), book = row && dict.books[row[0]], pages = [];
            if (!row || !isArray(book)) return;
            // The pages of its book's copies, then of the other books that
            // hold the heading as it is.
            [row[0]].concat(row[4] || []).forEach(function (b) {
              var other = dict.books[b];
              if (isArray(other) && isArray(other[1])) pages = pages.concat(other[1].map(String));
            });
            if (pages.length === 0) return;
            result.shown.push({title: String(row[2]), id: String(row[1]), snippet: String(row[3]),
              book: [String(book[0]), pages]});
          });
        });
      });
    }).then(function () {
      result.missing = missing.filter(function (name, k) { return missing.indexOf(name) === k; });
      return result;
    });

    // Each query word's score in each heading: in its title 20, in its
    // text 1, and 2 more where a word of its text is the query word.
    function scoreWords(matched, byPart) {
      var flags = new Uint8Array(n);
      distinct.forEach(function (w, q) {
        var touched = [];
        var mark = function (deltas, bits) {
          var h = 0;
          for (var k = 0; k < deltas.length; k++) {
            h += deltas[k];
            if (!(h >= 0 && h < n)) return;
            if (flags[h] === 0) touched.push(h);
            flags[h] |= bits;
          }
        };
        matched[q].forEach(function (i) {
          var p = partOf(table.wordParts, i), data = byPart[p];
          if (!data) return;
          var lists = data[i - table.wordParts[p]], exact = dict.words[i] === w;
          mark(lists[0], exact ? 5 : 1);
          mark(lists[1], exact ? 10 : 2);
        });
        var m = times.get(w);
        touched.forEach(function (h) {
          var f = flags[h];
          score[h] += m * ((f & 2 ? 20 : 1) + (f & 4 ? 2 : 0));
          have[h]++;
          if (f & 8) titled[h]++;
          flags[h] = 0;
        });
      });
    }
    function rowOf(byPart, h) {
      var p = partOf(table.headingParts, h), data = byPart[p];
      return data ? data[h - table.headingParts[p]] : null;
    }
  };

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
  return {lower: lower, Index: Index, longest: longest, shownPath: shownPath, queryOf: queryOf};
})();

if (typeof document !== "undefined") (function () {
  var table = window.IPFTEXT_SEARCH, box = document.getElementById("search");
  var list = document.getElementById("results"), found = document.getElementById("found");
  if (!table || typeof table.folder !== "string" || !Array.isArray(table.wordParts) ||
      !Array.isArray(table.headingParts)) {
    box.disabled = true;
    found.textContent = "The search index (search.js) is not beside this page.";
    return;
  }
  function load(path) {
    return new Promise(function (resolve, reject) {
      var script = document.createElement("script");
      script.src = path;
      script.onload = resolve;
      script.onerror = reject;
      document.head.appendChild(script);
    });
  }
  var index = new IpftextSearch.Index(table, load), most = 100, asked = 0;
  function link(page, id, text) {
    var a = document.createElement("a");
    a.href = page + "#" + id;
    a.textContent = text;
    return a;
  }
  function show(result) {
    var count = result.count, complete = result.complete;
    list.textContent = "";
    if (result.words.length === 0) {
      found.textContent = "";
      return;
    }
    found.textContent = complete + (complete === 1 ? " heading has" : " headings have") +
      " every word" + (count > complete ? ", " + (count - complete) + " more some of them" : "") +
      (count > most ? "; the first " + most + " are shown" : "") + "." +
      (result.cut ? " Only the first " + IpftextSearch.longest + " words are searched." : "") +
      (result.missing.length ? " Part of the index is missing (" + result.missing.join(", ") +
        "): what it holds is not found." : "");
    result.shown.forEach(function (x) {
      var pages = x.book[1], li = document.createElement("li");
      var from = document.createElement("span");
      from.className = "book";
      from.textContent = " \u2014 " + x.book[0] + " (" + IpftextSearch.shownPath(pages[0]) + ")";
      // The same book elsewhere on the shelf.
      pages.slice(1).forEach(function (page, k) {
        from.appendChild(document.createTextNode(k === 0 ? ", also " : ", "));
        from.appendChild(link(page, x.id, IpftextSearch.shownPath(page)));
      });
      var p = document.createElement("p");
      p.textContent = x.snippet;
      li.appendChild(link(pages[0], x.id, x.title || x.id));
      li.appendChild(from);
      li.appendChild(p);
      list.appendChild(li);
    });
  }
  function run() {
    var mine = ++asked;
    found.textContent = "Searching\u2026";
    index.find(box.value, most).then(function (result) {
      if (mine === asked) show(result);
    });
  }
  box.addEventListener("input", run);
  // A search asked in the address: index.html#search=WORDS.
  function fromAddress() {
    var query = IpftextSearch.queryOf(location.hash);
    if (query === null) return;
    box.value = query;
    run();
  }
  window.addEventListener("hashchange", fromAddress);
  fromAddress();
  if (box.value && !asked) run();
})();
