// The live page served at / by --http. Everything a job printed is put on
// the page as text (textContent), never as markup: a receipt's text is the
// client's, not ours.
#include "serve/http_view.h"

namespace zkvp {

// Holds the live view's markup, style and script in one raw string, whose text must not contain
// the sequence that closes it. On load the script fetches the printer's status and the jobs since
// 0; after that, each "job" event on the event stream starts another refresh. `last` keeps the
// highest job id seen, so after job 7 the next request is since=7, and addJob() skips an id that
// already has a card. Refreshes are chained on `pending`, so each one reads the `last` its
// predecessor left. The status boxes are bits 0 to 3: paper out with cover open sends 1 + 8 = 9.
const char kLivePage[] = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Zekora virtual printer</title>
<style>
  body { font: 14px/1.4 system-ui, sans-serif; margin: 0; background: #e4e4e4; color: #111; }
  header { position: sticky; top: 0; background: #222; color: #eee; padding: 8px 16px; display: flex;
           flex-wrap: wrap; gap: 16px; align-items: center; z-index: 1; }
  header h1 { font-size: 16px; margin: 0; }
  header label { white-space: nowrap; }
  header button, header select { font: inherit; }
  #jobs { padding: 16px; display: flex; flex-direction: column; gap: 16px; }
  .job { background: #f8f8f8; border-radius: 6px; padding: 12px; box-shadow: 0 1px 3px #0003; }
  .job h2 { font-size: 14px; margin: 0 0 8px; font-weight: 600; }
  .nothing { margin: 0; color: #555; }
  .pages { display: flex; flex-wrap: wrap; gap: 12px; align-items: flex-start; }
  .pages img { background: #fff; image-rendering: pixelated; box-shadow: 0 0 0 1px #bbb; }
  .printed { margin: 8px 0 0; padding-left: 18px; font-family: ui-monospace, monospace; font-size: 12px; }
  pre { font-size: 11px; overflow-x: auto; background: #fff; padding: 8px; }
  #empty { color: #555; }
</style>
</head>
<body>
<header>
  <h1>Zekora virtual printer</h1>
  <span id="printers"></span>
  <span>status:
    <label><input type="checkbox" data-bit="0"> paper out</label>
    <label><input type="checkbox" data-bit="1"> busy</label>
    <label><input type="checkbox" data-bit="2"> buffer full</label>
    <label><input type="checkbox" data-bit="3"> cover open / error</label>
    <code id="status-byte"></code>
  </span>
  <label>zoom <select id="zoom"><option value="0.5">50%</option><option value="1" selected>100%</option>
    <option value="2">200%</option></select></label>
  <button id="clear">clear</button>
</header>
<main id="jobs"><p id="empty">No job yet: print to the printer and it appears here.</p></main>
<script>
"use strict";
const jobs = document.getElementById("jobs");
let last = 0;
let zoom = 1;

function el(tag, attrs, text) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

function sized(img) {
  img.style.width = (Number(img.dataset.width) * zoom) + "px";
}

function addJob(job) {
  if (document.getElementById("job-" + job.id)) return;
  document.getElementById("empty")?.remove();
  const card = el("article", { class: "job", id: "job-" + job.id });
  const when = new Date(job.ended_ms).toLocaleTimeString();
  card.append(el("h2", {}, "#" + job.id + " " + job.printer + " \u2014 " + job.dialect + ", profile " +
                 job.profile + " \u2014 " + when + " \u2014 " + job.title));
  const pages = el("div", { class: "pages" });
  for (const p of job.pages) {
    const img = el("img", { src: p.png, alt: p.kind + " " + (p.index + 1), "data-width": p.width,
                            "data-height": p.height, class: "page" });
    sized(img);
    pages.append(img);
  }
  card.append(pages);
  if (job.pages.length === 0) card.append(el("p", { class: "nothing" }, "nothing printed (" + job.bytes + " bytes)"));
  const printed = el("ul", { class: "printed" });
  for (const t of job.text) printed.append(el("li", { class: "text" }, t));
  for (const b of job.barcodes) printed.append(el("li", { class: "barcode" }, b.symbology + ": " + b.payload));
  for (const q of job.qr_codes) printed.append(el("li", { class: "qr" }, "QR: " + q.payload));
  for (const q of job.symbols) printed.append(el("li", { class: "symbol" }, q.symbology + ": " + q.payload));
  card.append(printed);
  const details = el("details", { class: "transcript" });
  details.append(el("summary", {}, "transcript"));
  const pre = el("pre");
  details.append(pre);
  details.addEventListener("toggle", async () => {
    if (!details.open || pre.textContent) return;
    const r = await fetch("/api/jobs/" + job.id);
    if (r.ok) pre.textContent = (await r.json()).transcript.join("\n");
  });
  card.append(details);
  jobs.prepend(card);
}

// One refresh at a time: events that come together fetch once each, in turn.
let pending = Promise.resolve();
function refresh() {
  pending = pending.then(async () => {
    const r = await fetch("/api/jobs?since=" + last);
    if (!r.ok) return;
    const data = await r.json();
    for (const job of data.jobs) {
      addJob(job);
      last = Math.max(last, job.id);
    }
  }).catch(() => {});
  return pending;
}

async function showStatus() {
  const r = await fetch("/api/printer");
  if (!r.ok) return;
  const p = await r.json();
  document.getElementById("printers").textContent = p.printers.join(", ");
  for (const box of document.querySelectorAll("input[data-bit]"))
    box.checked = (p.status >> Number(box.dataset.bit)) & 1;
  document.getElementById("status-byte").textContent = "0x" + p.status.toString(16).padStart(2, "0");
}

for (const box of document.querySelectorAll("input[data-bit]")) {
  box.addEventListener("change", async () => {
    let status = 0;
    for (const b of document.querySelectorAll("input[data-bit]")) if (b.checked) status |= 1 << Number(b.dataset.bit);
    await fetch("/api/status", { method: "PUT", headers: { "Content-Type": "application/json" },
                                 body: JSON.stringify({ status }) });
    showStatus();
  });
}
document.getElementById("zoom").addEventListener("change", (e) => {
  zoom = Number(e.target.value);
  for (const img of document.querySelectorAll("img.page")) sized(img);
});
document.getElementById("clear").addEventListener("click", async () => {
  await fetch("/api/jobs", { method: "DELETE" });
  for (const card of document.querySelectorAll(".job")) card.remove();
});

showStatus();
refresh();
const events = new EventSource("/api/events");
events.addEventListener("job", refresh);
</script>
</body>
</html>
)PAGE";

} // namespace zkvp
