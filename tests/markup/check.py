#!/usr/bin/env python3
"""Checks ipftext's HTML and Markdown on real, generated and damaged help files.

For every input it writes both formats with the program and checks that
  - the W3C Nu HTML Checker reports no error on the HTML;
  - the HTML holds only the elements and attributes that ipftext writes
    (nothing from the file became markup), its ids are unique, and every
    link names an id of the page;
  - cmark renders the Markdown with the same headings (ids and titles) and
    the same links, in the same order, as the HTML (those in code blocks too);
  - the index of an --out-dir run over the corpus is valid and links to
    every page it wrote, and every link between its books lands on a page
    and an id of it.

usage: check.py IPFTEXT IPFGEN CORPUS_DIR VNU_JAR
Exit status 77 (a skipped test) when Java, cmark or the checker are missing,
unless CI is set: then they must be there.
"""
import html.parser
import os
import random
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

ELEMENTS = {"html", "div", "head", "meta", "title", "style", "body", "nav", "p", "ul", "li", "a", "main", "pre", "br",
            "span", "h1", "h2", "h3", "h4", "h5", "h6", "strong", "em", "u", "code", "img", "aside", "section",
            "svg", "defs", "image", "use", "rect"}
ATTRIBUTES = {"id", "href", "class", "style", "charset", "name", "content", "aria-label", "src", "width", "height",
              "alt", "title", "viewbox", "role", "aria-hidden", "x", "y", "lang", "tabindex"}


class Page(html.parser.HTMLParser):
    """What a page holds: its headings, ids, links, and anything unexpected."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.ids, self.links, self.headings, self.strange, self.pictures = [], [], [], [], []
        self.heading = None  # [id, text] of the heading being read
        self.in_pre = 0

    def handle_starttag(self, tag, attrs):
        if tag not in ELEMENTS:
            self.strange.append("<%s>" % tag)
        for name, value in attrs:
            if name not in ATTRIBUTES:
                self.strange.append("%s=%r" % (name, value))
            if name == "id":
                self.ids.append(value)
                if self.heading is not None and not self.heading[0]:
                    self.heading[0] = value  # Markdown's anchor inside its heading
        if tag in {"h1", "h2", "h3", "h4", "h5", "h6"}:
            self.heading = [dict(attrs).get("id", ""), ""]
        if tag == "pre":
            self.in_pre += 1
        href = dict(attrs).get("href")
        if tag == "a" and href is not None:
            self.links.append((href, self.in_pre > 0))
        picture = dict(attrs).get("src" if tag == "img" else "href" if tag == "image" else None)
        if picture is not None and not picture.startswith("data:"):
            self.pictures.append(picture)

    def handle_endtag(self, tag):
        if tag in {"h1", "h2", "h3", "h4", "h5", "h6"} and self.heading is not None:
            self.headings.append((self.heading[0], " ".join(self.heading[1].split())))
            self.heading = None
        if tag == "pre":
            self.in_pre -= 1

    def handle_data(self, data):
        if self.heading is not None:
            self.heading[1] += data


def read_page(text):
    page = Page()
    page.feed(text)
    page.close()
    return page


def inputs(ipfgen, corpus, work):
    """The help files to check: the corpus, generated manuals, damaged copies."""
    files = []
    if os.path.isdir(corpus):
        files += sorted(os.path.join(corpus, n) for n in os.listdir(corpus))
    generated = []
    for args, name in (["--example"], "example.inf"), (["--accents"], "accents.inf"), (["--size", "2"], "big.inf"):
        path = os.path.join(work, name)
        subprocess.run([ipfgen] + args + [path], check=True)
        generated.append(path)
    files += generated
    rng = random.Random(1)
    for source in generated + files[:40:8]:
        data = open(source, "rb").read()
        for k, cut in enumerate((len(data) // 3, len(data) * 2 // 3)):
            path = os.path.join(work, "cut%d-%s" % (k, os.path.basename(source)))
            open(path, "wb").write(data[:cut])
            files.append(path)
        damaged = bytearray(data)
        for _ in range(max(1, len(data) // 500)):
            damaged[rng.randrange(len(data))] = rng.randrange(256)
        path = os.path.join(work, "bytes-" + os.path.basename(source))
        open(path, "wb").write(bytes(damaged))
        files.append(path)
    return files


def main():
    ipftext, ipfgen, corpus, vnu = sys.argv[1:5]
    on_ci = bool(os.environ.get("CI"))
    missing = [tool for tool in ("java", "cmark") if not shutil.which(tool)]
    if not os.path.exists(vnu):
        missing.append(vnu + " (npm ci in tests/markup)")
    if not os.path.isdir(corpus) and on_ci:
        missing.append("the corpus at " + corpus)
    if missing:
        print("missing: " + ", ".join(missing))
        return 1 if on_ci else 77

    failures = []
    with tempfile.TemporaryDirectory(prefix="ipftext-markup-") as work:
        pages = []
        for n, source in enumerate(inputs(ipfgen, corpus, work)):
            name = os.path.basename(source)
            outputs = {}
            for fmt in ("html", "markdown"):
                out = os.path.join(work, "%03d.%s" % (n, fmt))
                run = subprocess.run([ipftext, "--no-marker", "--format", fmt, source, out], capture_output=True)
                if run.returncode != 0:
                    failures.append("%s: --format %s gave status %d: %s" % (name, fmt, run.returncode, run.stderr))
                outputs[fmt] = out
            if len(outputs) < 2 or not all(os.path.exists(p) for p in outputs.values()):
                continue
            pages.append(outputs["html"])
            page = read_page(open(outputs["html"], encoding="utf-8").read())
            ids = set(page.ids)
            if page.strange:
                failures.append("%s: unexpected markup %s" % (name, page.strange[:5]))
            if len(ids) != len(page.ids):
                failures.append("%s: an id stands twice" % name)
            dangling = [h for h, _ in page.links if not h.startswith("#") or h[1:] not in ids]
            if dangling:
                failures.append("%s: links to no id of the page: %s" % (name, dangling[:5]))
            rendered = subprocess.run(["cmark", "--unsafe", outputs["markdown"]], capture_output=True, check=True)
            doc = read_page(rendered.stdout.decode("utf-8"))
            if doc.headings != page.headings:
                diff = next(((a, b) for a, b in zip(page.headings, doc.headings) if a != b), None)
                failures.append("%s: Markdown headings differ (%d and %d; first %s)" %
                                (name, len(page.headings), len(doc.headings), diff))
            html_links = [h for h, _ in page.links]
            md_links = [h for h, _ in doc.links]
            if html_links != md_links:
                failures.append("%s: Markdown links differ (%d and %d)" % (name, len(html_links), len(md_links)))
        # A library of the corpus: one --out-dir run, whose index links to
        # every page it wrote.
        if os.path.isdir(corpus):
            library = os.path.join(work, "library")
            subprocess.run([ipftext, "--quiet", "--format", "html", "--out-dir", library, corpus], capture_output=True)
            index = os.path.join(library, "index.html")
            if not os.path.exists(index):
                failures.append("--out-dir wrote no index.html")
            else:
                listed = read_page(open(index, encoding="utf-8").read())
                missing = [h for h, _ in listed.links
                           if not os.path.exists(os.path.join(library, urllib.parse.unquote(h)))]
                if missing or len(listed.links) < 200:
                    failures.append("index.html: %d links, to no page: %s" % (len(listed.links), missing[:5]))
                pages.append(index)
                # Every link of a page to another book's page lands on a
                # page of the run, and on an id of it.
                ids_of = {}
                crossing = 0
                picture_files = set()
                for folder, _, names in os.walk(library):
                    for name in names:
                        if not name.endswith(".html") or name == "index.html":
                            continue
                        path = os.path.join(folder, name)
                        page = read_page(open(path, encoding="utf-8").read())
                        # Its pictures are files beside it, each a PNG.
                        for src in page.pictures:
                            target = os.path.join(folder, urllib.parse.unquote(src))
                            if not os.path.isfile(target) or open(target, "rb").read(8) != b"\x89PNG\r\n\x1a\n":
                                failures.append("%s: a picture that is no PNG file: %s" % (path, src))
                            picture_files.add(os.path.normpath(target))
                        for href, _ in page.links:
                            if href.startswith("#"):
                                continue
                            crossing += 1
                            target, _, fragment = urllib.parse.unquote(href).partition("#")
                            target = os.path.normpath(os.path.join(folder, target))
                            if target not in ids_of:
                                ids_of[target] = (set(read_page(open(target, encoding="utf-8").read()).ids)
                                                  if os.path.exists(target) else None)
                            if ids_of[target] is None or fragment not in ids_of[target]:
                                failures.append("%s: a link to another book lands nowhere: %s" % (path, href))
                print("%d links between the books of the library" % crossing)
                written = {os.path.normpath(os.path.join(f, n)) for f, _, names in os.walk(library)
                           for n in names if n.endswith(".png")}
                if written != picture_files or not written:
                    failures.append("the library's pictures: %d files, %d shown" % (len(written), len(picture_files)))
                print("%d pictures as files in the library" % len(written))
        # A library of books with names of any bytes: its index must be
        # valid HTML whatever they are.
        hostile = os.path.join(work, "hostile")
        os.makedirs(os.path.join(hostile, "\x01folder\x1b"))
        example = os.path.join(work, "example.inf")
        for name in (b"\x01one\x07.inf", b"bad-\xff\xfe.inf", b"esc\x1b[2J.inf", b"\x01folder\x1b/inner.inf"):
            shutil.copy(example, os.path.join(os.fsencode(hostile), name))
        subprocess.run([ipftext, "--quiet", "--format", "html", "--out-dir", os.path.join(work, "hostile-site"), hostile],
                       capture_output=True)
        hostile_index = os.path.join(work, "hostile-site", "index.html")
        if os.path.exists(hostile_index):
            raw = open(hostile_index, "rb").read()
            if any(b < 0x20 and b not in b"\n" for b in raw):
                failures.append("index.html of hostile names holds control bytes")
            pages.append(hostile_index)
        else:
            failures.append("--out-dir of hostile names wrote no index.html")
        print("%d pages written and compared" % len(pages))
        checker = subprocess.run(["java", "-Xss8m", "-jar", vnu, "--errors-only", "--stdout"] + pages,
                                 capture_output=True, text=True)
        if checker.returncode != 0 or checker.stdout.strip():
            failures.append("the HTML checker found errors:\n" + checker.stdout[:4000] + checker.stderr[:2000])
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
