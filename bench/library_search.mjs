// Opens a library's page from the disk in headless Chromium, as a reader
// does, and prints how long it takes to show the library, to answer a
// search asked in the address, and the script heap after the search.
//   node bench/library_search.mjs SITE [QUERY [REPETITIONS]]
// Needs Chromium and web/test's npm packages (playwright-core).
import { createRequire } from "node:module";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "..", "web", "test", "package.json"));
const { chromium } = require("playwright-core");

const [site, query = "DosOpen", repetitions = "3"] = process.argv.slice(2);
const chromiumPath = ["/usr/bin/chromium", "/usr/bin/chromium-browser"].find((p) => fs.existsSync(p));
const browser = await chromium.launch({ executablePath: chromiumPath, args: ["--disable-gpu", "--no-first-run"] });
const page = pathToFileURL(path.join(site, "index.html")).href;
const median = (list) => list.slice().sort((a, b) => a - b)[Math.floor(list.length / 2)];
const opened = [], answered = [], heaps = [];
let said = "";
for (let k = 0; k < Number(repetitions); k++) {
  const context = await browser.newContext();
  const tab = await context.newPage();
  // The library shown: the page's load event, its scripts run.
  let start = Date.now();
  await tab.goto(page, { waitUntil: "load" });
  opened.push(Date.now() - start);
  await tab.close();
  // A search in the address, from opening to its results.
  const asked = await context.newPage();
  start = Date.now();
  await asked.goto(page + "#search=" + encodeURIComponent(query), { waitUntil: "commit" });
  for (;;) {
    said = (await asked.textContent("#found").catch(() => "")) || "";
    if (said !== "" && !said.startsWith("Searching")) break;
    await new Promise((r) => setTimeout(r, 5));
  }
  answered.push(Date.now() - start);
  const cdp = await context.newCDPSession(asked);
  await cdp.send("HeapProfiler.collectGarbage");
  heaps.push((await cdp.send("Runtime.getHeapUsage")).usedSize);
  await context.close();
}
await browser.close();
console.log(`library shown in ${(median(opened) / 1000).toFixed(2)} s; ` +
  `#search=${query} answered in ${(median(answered) / 1000).toFixed(2)} s ("${said.slice(0, 60)}"); ` +
  `script heap ${(median(heaps) / 1e6).toFixed(0)} MB (medians of ${repetitions})`);
