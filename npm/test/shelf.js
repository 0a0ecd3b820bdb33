// A folder's help files as a shelf of the library, written into a folder:
//   node shelf.js ROOT OUT FORMAT [PICTURES]
// as `ipftext --out-dir OUT --format FORMAT [--pictures PICTURES] ROOT`
// writes them (run where the package is installed).
"use strict";
const ipftext = require("ipftext"), fs = require("fs"), path = require("path");
const [root, out, format, pictures] = process.argv.slice(2);
const books = [];
(function walk(folder) {
  for (const e of fs.readdirSync(folder, { withFileTypes: true })) {
    const p = path.join(folder, e.name);
    if (e.isDirectory()) walk(p);
    else if (/\.(inf|hlp|zip|tar\.gz)$/i.test(e.name))  // archives: their help files are books too
      books.push({ name: path.relative(root, p).split(path.sep).join("/"), bytes: fs.readFileSync(p), helpFilesOnly: true });
  }
})(root);
const settings = { format };
if (pictures) settings.pictures = pictures;
ipftext.convertShelf(books, settings).then(({ files, books: outcomes }) => {
  for (const f of files) {
    fs.mkdirSync(path.dirname(path.join(out, f.name)), { recursive: true });
    fs.writeFileSync(path.join(out, f.name), f.bytes);
  }
  const failed = outcomes.filter((b) => b.state === "failed");
  if (failed.length) throw new Error("failed: " + JSON.stringify(failed));
});
