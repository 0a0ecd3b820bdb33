// A small user of the ipftext npm package:
//
//   node ipftext_example.mjs FILE             the whole text of FILE, as ipftext FILE - writes it
//   node ipftext_example.mjs FILE --headings  one line per heading: number, level, title
//   node ipftext_example.mjs FILE N           the text of heading N alone
import ipftext from "ipftext";
import { readFileSync, writeSync } from "node:fs";

const [file, which, ...rest] = process.argv.slice(2);
if (!file || rest.length > 0) {
  console.error("usage: node ipftext_example.mjs FILE [--headings | N]");
  process.exit(64);
}
const out = (bytes) => {
  for (let at = 0; at < bytes.length; ) at += writeSync(1, bytes, at);
};

try {
  const doc = await ipftext.open(readFileSync(file));
  if (which === undefined) {
    out(doc.convert().output);
  } else if (which === "--headings") {
    for (const h of doc.headings())
      out(Buffer.concat([Buffer.from(`${h.number} ${h.level} `), h.titleBytes, Buffer.from("\n")]));
  } else {
    out(doc.convertHeading(Number(which), { width: 72 }));
  }
  doc.close();
} catch (e) {
  console.error(`${file}: ${e.message}`);
  process.exit(1);
}
