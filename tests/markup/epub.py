#!/usr/bin/env python3
"""E-books read back: the package of every file given (the generated
examples, damaged copies of them, and a sample of the corpus) opened as a
reader opens it, and its text compared with the HTML page's; EPUBCheck on a
few of them, where Java and Debian's epubcheck are installed.

    epub.py IPFTEXT IPFGEN CORPUS [EPUBCHECK_JAR]

Checked in each package: mimetype first, stored, without an extra field;
every file but mimetype and the container named in the manifest and every
item of the manifest in the zip; every XHTML file well-formed XML; every
link and picture of the documents and the navigation leading to a file of
the package and an id that it holds; the documents' text, in the order of
the spine, equal to the text of the HTML page; the same bytes from two
runs. Exit status 77 when there is nothing to check."""

import concurrent.futures
import html.parser
import os
import re
import struct
import subprocess
import sys
import tempfile
import urllib.parse
import xml.etree.ElementTree as ET
import zipfile

XHTML = "{http://www.w3.org/1999/xhtml}"
SVG = "{http://www.w3.org/2000/svg}"
XLINK = "{http://www.w3.org/1999/xlink}href"
OPF = "{http://www.idpf.org/2007/opf}"
NCX = "{http://www.daisy.org/z3986/2005/ncx/}"


def words(text):
    return " ".join(text.split())


BLOCKS = ("p", "li", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "br", "aside")


class PageText(html.parser.HTMLParser):
    """The text of an HTML page's <main> but its footnotes, and each
    footnote's text (an e-book moves them to the document that refers to
    them)."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.inside = 0
        self.parts = []
        self.footnotes = []
        self.in_footnote = 0
        self.last_tag = None
        self.in_name = False  # in a picture's own name: not text of the page

    def handle_starttag(self, tag, attrs):
        self.in_name = tag == "title" and self.last_tag == "svg"
        self.last_tag = tag
        if tag == "main":
            self.inside += 1
        if tag == "aside":
            self.in_footnote += 1
            if self.in_footnote == 1:
                self.footnotes.append([])
        if tag in BLOCKS and self.inside:
            self.target().append(" ")

    def handle_endtag(self, tag):
        self.in_name = False
        if tag == "main":
            self.inside -= 1
        if tag == "aside":
            self.in_footnote -= 1

    def target(self):
        return self.footnotes[-1] if self.in_footnote else self.parts

    def handle_data(self, data):
        if self.inside and not self.in_name:
            self.target().append(data)

    def texts(self):
        return words("".join(self.parts)), sorted(words("".join(f)) for f in self.footnotes)


def element_text(element, parts, footnotes):
    """The text of an XHTML element, as the HTML parser above sees it."""
    tag = element.tag.replace(XHTML, "")
    if tag == "aside":
        footnotes.append([])
        inner = footnotes[-1]
        inner.append(" ")
        inner.append(element.text or "")
        for child in element:
            element_text(child, inner, footnotes)
        parts.append(element.tail or "")
        return
    if tag in BLOCKS:
        parts.append(" ")
    if element.tag.startswith(SVG):
        # An SVG picture: the titles of its areas are the text of the page's
        # too; its own (its first child) names the picture.
        for t in element.iter(SVG + "title"):
            if t is not element[0]:
                parts.append(t.text or "")
        parts.append(element.tail or "")
        return
    parts.append(element.text or "")
    for child in element:
        element_text(child, parts, footnotes)
    parts.append(element.tail or "")


def ids_of(tree):
    return {e.get("id") for e in tree.iter() if e.get("id") is not None}


def check_package(path, page_text):
    """The problems of the e-book at path, as a list of strings."""
    problems = []
    with open(path, "rb") as f:
        head = f.read(64)
    # The first local header: "mimetype", stored, no extra field, then its text.
    if head[:4] != b"PK\x03\x04" or struct.unpack_from("<H", head, 8)[0] != 0:
        problems.append("the first entry is not stored")
    name_length, extra_length = struct.unpack_from("<HH", head, 26)
    if head[30:30 + name_length] != b"mimetype" or extra_length != 0:
        problems.append("the first entry is not mimetype alone")
    if head[30 + name_length:30 + name_length + 20] != b"application/epub+zip":
        problems.append("mimetype does not say application/epub+zip")
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        if z.testzip() is not None:
            problems.append("an entry's CRC is wrong")
        if len(set(names)) != len(names):
            problems.append("an entry is there twice")
        container = ET.fromstring(z.read("META-INF/container.xml"))
        roots = [r.get("full-path") for r in container.iter("{urn:oasis:names:tc:opendocument:xmlns:container}rootfile")]
        if roots != ["EPUB/package.opf"]:
            return problems + ["the container names %r" % roots]
        opf = ET.fromstring(z.read("EPUB/package.opf"))
        items = {i.get("id"): i for i in opf.iter(OPF + "item")}
        listed = {"EPUB/" + i.get("href") for i in items.values()}
        for n in names:
            if n not in ("mimetype", "META-INF/container.xml", "EPUB/package.opf") and n not in listed:
                problems.append("%s is not in the manifest" % n)
        for n in listed:
            if n not in names:
                problems.append("the manifest's %s is not in the zip" % n)
        trees = {}
        for item in items.values():
            if item.get("media-type") == "application/xhtml+xml":
                name = item.get("href")
                try:
                    trees[name] = ET.fromstring(z.read("EPUB/" + name))
                except ET.ParseError as e:
                    problems.append("%s is not well-formed: %s" % (name, e))
        if problems:
            return problems
        ids = {name: ids_of(tree) for name, tree in trees.items()}

        def resolve(source, address, what):
            if re.match(r"^[a-z]+:", address):
                problems.append("%s %s leads outside the book: %s" % (source, what, address))
                return
            file, _, fragment = address.partition("#")
            file = urllib.parse.unquote(file) or source
            if "EPUB/" + file not in names:
                problems.append("%s %s leads to no file: %s" % (source, what, address))
            elif fragment and fragment not in ids.get(file, set()):
                problems.append("%s %s leads to no id: %s" % (source, what, address))

        for name, tree in trees.items():
            for e in tree.iter():
                for attribute in ("href", XLINK, "src"):
                    value = e.get(attribute)
                    if value is not None and not (e.tag == XHTML + "link" and value == "style.css"):
                        resolve(name, value, e.tag.split("}")[-1])
        ncx = ET.fromstring(z.read("EPUB/toc.ncx"))
        for c in ncx.iter(NCX + "content"):
            resolve("toc.ncx", c.get("src"), "navPoint")
        spine = [items[r.get("idref")].get("href") for r in opf.iter(OPF + "itemref")]
        # The title page comes first, with the package's title; the text
        # follows it.
        title_page = trees.get(spine[0]) if spine else None
        shown_title = title_page.find(XHTML + "body/" + XHTML + "h1") if title_page is not None else None
        package_title = opf.find(".//{http://purl.org/dc/elements/1.1/}title")
        if spine[:1] != ["title.xhtml"] or shown_title is None or shown_title.text != package_title.text:
            problems.append("the title page is not first with the package's title")
        spine = spine[1:]
        parts, footnotes = [], []
        for name in spine:
            element_text(trees[name].find(XHTML + "body"), parts, footnotes)
        text = words("".join(parts))
        notes = sorted(words("".join(f)) for f in footnotes)
        page_text, page_notes = page_text
        # A term's gap to its description is a space that text taken from
        # the book keeps, as a reader's text-to-speech takes it.
        glued = [name for name in spine for e in trees[name].iter(XHTML + "span") if e.get("class") == "term" and
                 not "".join(e.itertext())[-1:].isspace() and not (e.tail or "")[:1].isspace()]
        if glued:
            problems.append("%d terms run into their descriptions, in %s" % (len(glued), glued[0]))
        if notes != page_notes:
            problems.append("the footnotes differ from the page's: %d against %d" % (len(notes), len(page_notes)))
        if text != page_text:
            at = next((k for k in range(min(len(text), len(page_text))) if text[k] != page_text[k]),
                      min(len(text), len(page_text)))
            problems.append("the text differs from the page's at %d: %r against %r" %
                            (at, text[max(0, at - 40):at + 40], page_text[max(0, at - 40):at + 40]))
    return problems


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    program, generator, corpus = sys.argv[1:4]
    jar = sys.argv[4] if len(sys.argv) > 4 else ""
    work = tempfile.mkdtemp(prefix="ipftext-epub-")
    books = []
    for kind in ("--example", "--accents", "--rich"):
        path = os.path.join(work, kind[2:] + ".inf")
        subprocess.run([generator, kind, path], check=True)
        books.append(path)
    generated = os.path.join(work, "large.inf")
    subprocess.run([generator, "--size", "2", generated], check=True)
    books.append(generated)
    # Damaged copies: cut short, and with bytes overwritten.
    with open(generated, "rb") as f:
        whole = f.read()
    for k, cut in enumerate((200, len(whole) // 3, len(whole) - 1)):
        path = os.path.join(work, "cut-%d.inf" % k)
        with open(path, "wb") as f:
            f.write(whole[:cut])
        books.append(path)
    for k in range(3):
        damaged = bytearray(whole)
        for at in range(1000 + k * 977, len(damaged), 4099 + k):
            damaged[at] = (damaged[at] * 7 + k) & 0xFF
        path = os.path.join(work, "damaged-%d.inf" % k)
        with open(path, "wb") as f:
            f.write(damaged)
        books.append(path)
    examples = list(books)
    if os.path.isdir(corpus):
        files = sorted(f for f in os.listdir(corpus) if f.lower().endswith((".inf", ".hlp")))
        books += [os.path.join(corpus, f) for f in files]

    def convert(book):
        base = os.path.join(work, os.path.basename(book))
        out, again, page = base + ".epub", base + ".again.epub", base + ".html"
        for target, form in ((out, "epub"), (again, "epub"), (page, "html")):
            subprocess.run([program, "--no-marker", "--format", form, book, target],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        problems = []
        with open(out, "rb") as a, open(again, "rb") as b:
            if a.read() != b.read():
                problems.append("two runs differ")
        reader = PageText()
        with open(page, encoding="utf-8") as f:
            reader.feed(f.read())
        problems += check_package(out, reader.texts())
        return book, out, problems

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        results = list(pool.map(convert, books))
    for book, _, problems in results:
        for p in problems[:5]:
            print("%s: %s" % (os.path.basename(book), p))
        failed += bool(problems)
    print("%d e-books read back, %d with problems" % (len(results), failed))

    # EPUBCheck, which takes seconds a book: the examples, and the corpus
    # books richest in what an e-book holds.
    if jar and os.path.exists(jar) and subprocess.run(["java", "-version"], capture_output=True).returncode == 0:
        wanted = ("MMPROG.INF", "DRAWIT.INF", "CT.HLP", "iwftech.inf", "kzr.INF", "clockgr.HLP")
        checked = [out for book, out, _ in results if book in examples or book.endswith(wanted)]

        def epubcheck(out):
            r = subprocess.run(["java", "-jar", jar, "-q", out], capture_output=True, text=True)
            report = (r.stdout + r.stderr).strip()
            return out, r.returncode, report

        with concurrent.futures.ThreadPoolExecutor(max(1, (os.cpu_count() or 2) // 2)) as pool:
            for out, status, report in pool.map(epubcheck, checked):
                if status != 0 or "WARNING" in report or "ERROR" in report:
                    failed += 1
                    print("EPUBCheck, %s:\n%s" % (os.path.basename(out), report[:3000]))
        print("EPUBCheck: %d e-books" % len(checked))
    else:
        print("EPUBCheck: not run (no Java, or no %s)" % (jar or "jar named"))
        # CI has them: their absence there is a fault of the set-up.
        if os.environ.get("CI") == "true":
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
