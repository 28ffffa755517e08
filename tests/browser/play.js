// Plays FLV addresses in headless Chromium, each in a page of its own with
// player.html, at once, and prints one JSON line per address: the pictures
// and sound bytes decoded while `seconds` of the stream played from its
// start ("played": how many did in the time allowed), its picture size, what
// mpegts.js read of the stream, the player's errors, how long its first
// picture was shown (or sound decoded) after the player asked for the stream
// (firstMs; askedMs: when it did, from the page's request) and the player's
// warnings about the stream's onMetaData (metadataWarnings).
// A screenshot of each page at the end is written to <shots>/<name>.png.
//
// node play.js CHROMIUM ORIGIN SECONDS SHOTS NAME=live|archive[+flvjs][+sound]=URL ...
// ORIGIN (http://127.0.0.1:PORT) is where the driver serves the pages: on
// loopback, as the server, which Chromium lets a page there reach. "+flvjs"
// plays with flv.js instead of mpegts.js; "+sound" is a stream without
// pictures, which starts at its first sound.
"use strict";
const fs = require("fs");
const http = require("http");
const path = require("path");
const { chromium } = require("playwright-core");

const [executable, origin, seconds, shots, ...streams] = process.argv.slice(2);
const files = {
  "/player.html": [path.join(__dirname, "player.html"), "text/html"],
  "/mpegts.js": [path.join(__dirname, "node_modules/mpegts.js/dist/mpegts.js"), "application/javascript"],
  "/flv.js": [path.join(__dirname, "node_modules/flv.js/dist/flv.js"), "application/javascript"],
};

function sleep(ms) { return new Promise(done => setTimeout(done, ms)); }

async function play(context, stream) {
  const [name, how, ...rest] = stream.split("=");
  const url = rest.join("=");
  const [kind, ...flags] = how.split("+");
  const sound = flags.includes("sound");
  const page = await context.newPage();
  const console_ = [];
  page.on("console", m => console_.push(m.text()));
  page.on("pageerror", e => console_.push("page error: " + e.message));
  const query = new URLSearchParams({src: url, live: kind === "live" ? "1" : "0",
                                     player: flags.includes("flvjs") ? "flvjs" : "mpegts"});
  await page.goto(origin + "/player.html?" + query);
  const stats = () => page.evaluate(() => window.stats());
  // Its first picture within 30 s, then `seconds` of play.
  let first = null, firstMs = -1, askedMs = -1;
  const deadline = Date.now() + 30000;
  while (Date.now() < deadline) {
    const s = await stats();
    const at = sound ? s.heard : s.shown;
    if (at !== null && (sound ? s.audioBytes > 0 : s.frames > 0)) {
      first = s;
      firstMs = Math.round(at);
      askedMs = Math.round(s.asked);
      break;
    }
    await sleep(100);
  }
  // Then until `seconds` of the stream have played (the player's clock), or
  // 20 s more than that have passed. The play and the pictures count from the
  // stream's start (where its first buffered range begins), not from this
  // first look: on a busy machine the look comes seconds into the play, and a
  // record only a little longer than `seconds` ends before `seconds` more
  // have played.
  let last = first;
  if (first) {
    const end = Date.now() + (Number(seconds) + 20) * 1000;
    do {
      await sleep(200);
      last = await stats();
    } while (last.time - first.start < Number(seconds) && Date.now() < end);
  } else {
    last = await stats();
    first = last;
  }
  fs.mkdirSync(shots, {recursive: true});
  await page.screenshot({path: path.join(shots, name + ".png")});
  return {name, kind, started: sound ? first.audioBytes > 0 : first.frames > 0, frames: last.frames,
          played: last.time - first.start, start: first.start, lookedAt: first.time, dropped: last.dropped,
          audioBytes: last.audioBytes, width: last.width, height: last.height,
          hasAudio: last.hasAudio, audioCodec: last.audioCodec, fps: last.fps, audioChannels: last.audioChannels,
          firstSound: last.firstSound, ahead: last.ahead, errors: last.errors, firstMs, askedMs,
          appended: last.appended,
          metadataWarnings: console_.filter(line => /another onMetaData/.test(line)).length,
          console: console_.slice(-20)};
}

(async () => {
  const pages = http.createServer((req, res) => {
    const file = files[new URL(req.url, origin).pathname];
    if (!file) {
      res.writeHead(404);
      return res.end("not found");
    }
    res.writeHead(200, {"Content-Type": file[1]});
    res.end(fs.readFileSync(file[0]));
  });
  await new Promise(done => pages.listen(Number(new URL(origin).port), "127.0.0.1", done));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--autoplay-policy=no-user-gesture-required",
                "--mute-audio"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const profile = fs.mkdtempSync(path.join(require("os").tmpdir(), "kv-chromium-"));
  // A home of its own too: Chromium keeps its crash reports' database and
  // settings under it whatever the profile, shared with any other Chromium
  // of the user started at the same time.
  const context = await chromium.launchPersistentContext(profile, {executablePath: executable, headless: true,
                                                                   args, ignoreDefaultArgs: ["--mute-audio"],
                                                                   env: {...process.env, HOME: profile}});
  const results = await Promise.all(streams.map(s => play(context, s).catch(e => ({name: s.split("=")[0],
                                                                                    failure: String(e)}))));
  for (const r of results) console.log(JSON.stringify(r));
  await context.close();
  fs.rmSync(profile, {recursive: true, force: true});
  pages.close();
})().catch(e => { console.error(e); process.exit(1); });
