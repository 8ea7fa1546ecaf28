// Opens one page in headless Chromium and prints its figures as one JSON line:
// first contentful paint, first useful paint (an entry's link on screen), load event,
// browser memory (proportional set size of every Chromium process), and, for the
// catalogue template, a full sort by name and by size and a filter keystroke.
//   node measure.js FILE [--interactive] [--timeout SECONDS]
"use strict";
const fs = require("fs");
const path = require("path");
const { chromium } = require("playwright-core");

function pssKiB(marker) {
  let total = 0;
  for (const pid of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, "latin1");
      if (!cmd.includes(marker)) continue;
      const m = /^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, "latin1"));
      if (m) total += +m[1];
    } catch (e) { /* the process ended */ }
  }
  return total;
}

async function main() {
  const file = path.resolve(process.argv[2]);
  const interactive = process.argv.includes("--interactive");
  const t = process.argv.indexOf("--timeout");
  const timeout = (t > 0 ? +process.argv[t + 1] : 600) * 1000;
  const profile = fs.mkdtempSync("/tmp/folidex-browser-bench-");
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    viewport: { width: 1280, height: 900 },
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  const out = { page: file, bytes: fs.statSync(file).size, consoleErrors: 0 };
  try {
    const page = browser.pages()[0] || (await browser.newPage());
    page.on("console", (m) => { if (m.type() === "error") out.consoleErrors++; });
    page.on("pageerror", () => { out.consoleErrors++; });
    page.setDefaultTimeout(timeout);
    await page.goto("file://" + file, { waitUntil: "commit", timeout });
    // First useful paint: the first frame in which an entry's link is in the page.
    out.firstUsefulPaintMs = await page.evaluate(() => new Promise((resolve) => {
      // Checked at the start of every frame: the frame in which a link is first in the
      // page paints it.
      function check() {
        if (document.querySelector("a[href]")) resolve(performance.now());
        else requestAnimationFrame(check);
      }
      requestAnimationFrame(check);
    }));
    await page.waitForLoadState("load", { timeout });
    const nav = await page.evaluate(() => {
      const n = performance.getEntriesByType("navigation")[0];
      const fcp = performance.getEntriesByName("first-contentful-paint")[0];
      return { load: n ? n.loadEventEnd : 0, fcp: fcp ? fcp.startTime : null };
    });
    out.loadMs = nav.load;
    out.firstContentfulPaintMs = nav.fcp;
    await page.waitForTimeout(500);
    out.browserPssMiB = Math.round(pssKiB(profile) / 1024);
    if (interactive && (await page.evaluate(() => !!window.folidexCatalogue))) {
      // Every entry taken in (the first screenful is drawn from the start of the data).
      await page.waitForFunction(() => window.folidexCatalogue.readyAt() > 0, null, { timeout });
      out.allEntriesReadyMs = await page.evaluate(() => window.folidexCatalogue.readyAt());
      out.searchReadyWhenLoaded = await page.evaluate(() => window.folidexCatalogue.searchReady());
      // A full sort: click a column heading; the sort runs in the click and the rows are
      // drawn by the next frame. The first sort by a key builds its order.
      for (const key of ["name", "size"]) {
        out[`sort_${key}_ms`] = await page.evaluate(async (k) => {
          const b = document.querySelector(`.cols button[data-key="${k}"]`);
          const t0 = performance.now();
          b.click();
          await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
          return performance.now() - t0;
        }, key);
      }
      // Back to the folder order, then filter keystrokes as a user types them:
      // "a", "al", "alp" (the first builds the search texts).
      await page.evaluate(() => { const b = document.querySelector('.cols button[data-key="size"]');
                                  b.click(); b.click(); });
      for (const text of ["a", "al", "alp", "alpha 1"]) {
        out[`filter_${text.replace(/ /g, "_")}_ms`] = await page.evaluate(async (v) => {
          const f = document.getElementById("filter");
          f.value = v;
          const t0 = performance.now();
          window.folidexCatalogue.applyFilter();
          await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
          return performance.now() - t0;
        }, text);
      }
      out.rowsAfterFilter = await page.evaluate(() => window.folidexCatalogue.rows());
      out.browserPssAfterUseMiB = Math.round(pssKiB(profile) / 1024);
    }
  } catch (e) {
    out.error = String(e.message || e).split("\n")[0];
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(JSON.stringify(out));
}
main();
