// The browser terminal end to end: the real quindora serving the demo mall,
// a real headless Chromium on its page. Logs in, walks to a shop, resizes
// the window and sees the page length follow; at 1280x800 and on a 390x844
// touch screen it checks the page with axe-core, the screen-reader mode
// (remembered over a reload), the row of keys, at least 40 columns, and the
// reconnect button after the connection ends, with screenshots of each; a
// second server over TLS checks that the page and its socket work over
// https and wss, and a WebSocket from another origin is refused. Every wait
// is for text on the screen or an event, never for time.
//
//   node browser_terminal.mjs --binary QUINDORA --out BUILD/web-e2e
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import readline from 'node:readline';
import { chromium } from 'playwright-core';

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, a, i, all) => {
    if (a.startsWith('--')) pairs.push([a.slice(2), all[i + 1]]);
    return pairs;
  }, []),
);
const binary = args.binary;
const out = args.out;
// Generous: a 2-core machine running the sanitizer build beside us is slow.
const WAIT = 60000;

function fail(why) {
  console.error('FAIL: ' + why);
  process.exitCode = 1;
  throw new Error(why);
}

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const file = path.join(dir, name);
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return file;
    } catch {}
  }
  return null;
}

function run(argv, input) {
  return execFileSync(argv[0], argv.slice(1), { input: input ?? '', encoding: 'utf8' });
}

// Starts `quindora serve` and resolves with the process and its web port
// once it has said where it listens.
function serve(data) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['serve', '--data', data, '--port', '0', '--ssh-port', '0', '--web-port', '0'], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    const lines = readline.createInterface({ input: child.stdout });
    lines.on('line', (line) => {
      const m = /^listening on (\S+):(\d+) \(web\)$/.exec(line);
      if (m) resolve({ child, host: m[1], port: Number(m[2]) });
    });
    child.on('exit', (code) => reject(new Error('quindora serve exited with ' + code)));
  });
}

function stop(server) {
  return new Promise((resolve) => {
    if (server.child.exitCode !== null) return resolve(server.child.exitCode);
    server.child.removeAllListeners('exit');
    server.child.on('exit', (code) => resolve(code));
    server.child.kill('SIGTERM');
  });
}

async function screen(page) {
  return page.evaluate(() => window.quindoraScreen());
}

// Waits until the screen shows `text` (a string, or a RegExp) after what
// it showed before; returns the screen.
async function waitFor(page, text, what) {
  try {
    await page.waitForFunction(
      ([source, flags]) => {
        if (typeof window.quindoraScreen !== 'function') return false;
        return new RegExp(source, flags).test(window.quindoraScreen());
      },
      text instanceof RegExp ? [text.source, text.flags] : [escape(text), ''],
      { timeout: WAIT, polling: 50 },
    );
  } catch (e) {
    fail((what || 'waiting for ' + text) + '\n--- screen ---\n' + (await screen(page)));
  }
  return screen(page);
}

function escape(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// Counts how often `text` is on the screen.
function count(haystack, text) {
  return haystack.split(text).length - 1;
}

// Types a line and waits for what follows it: `expect` appearing once
// more than before.
async function say(page, line, expect) {
  const before = count(await screen(page), expect);
  await page.keyboard.type(line);
  await page.keyboard.press('Enter');
  try {
    await page.waitForFunction(
      ([text, n]) => window.quindoraScreen().split(text).length - 1 > n,
      [expect, before],
      { timeout: WAIT, polling: 50 },
    );
  } catch (e) {
    fail('after "' + line + '", waiting for "' + expect + '"\n--- screen ---\n' + (await screen(page)));
  }
  return screen(page);
}

// Runs axe-core on the page as it stands; any violation fails the test.
async function checkAccessibility(page, what) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => v.id + ': ' + v.help + ' at ' + v.nodes.map((n) => n.target.join(' ')).join(', '));
  });
  if (violations.length > 0) fail('axe-core on the ' + what + ':\n' + violations.join('\n'));
  console.log(`axe-core: no violations on the ${what}`);
}

// Taps one of the page's keys and waits for `expect` once more than before.
async function tap(page, label, expect) {
  const before = count(await screen(page), expect);
  await page.tap(`#keys button[aria-label="${label}"]`);
  try {
    await page.waitForFunction(
      ([text, n]) => window.quindoraScreen().split(text).length - 1 > n,
      [expect, before],
      { timeout: WAIT, polling: 50 },
    );
  } catch (e) {
    fail('after the key "' + label + '", waiting for "' + expect + '"\n--- screen ---\n' + (await screen(page)));
  }
  return screen(page);
}

async function rows(page) {
  return page.evaluate(() => document.querySelector('.xterm-rows').childElementCount);
}

async function main() {
  const chromiumPath = onPath('chromium');
  if (!chromiumPath) fail('chromium is not on PATH (scripts/install-deps.sh installs it)');
  fs.mkdirSync(out, { recursive: true });
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'quindora-web-'));
  const data = path.join(root, 'data');
  const started = Date.now();

  const demo = run([binary, 'demo', '--data', data]);
  const m = /^\s+shopper\s+(\S+)/m.exec(demo);
  if (!m) fail('the demo printed no password for shopper:\n' + demo);
  const password = m[1];

  const flags = [
    '--headless',
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
  ];
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  // A browser of its own profile: each keeps its idle page connections, and
  // the server counts them against the address's limit.
  const launch = (options) =>
    chromium.launchPersistentContext(fs.mkdtempSync(path.join(root, 'profile-')), {
      executablePath: chromiumPath,
      headless: true,
      args: flags,
      ignoreHTTPSErrors: true,
      ...options,
    });
  let browser = await launch({ viewport: { width: 1000, height: 1100 } });

  let server = await serve(data);
  try {
    const base = `http://${server.host}:${server.port}`;
    const page = browser.pages()[0] ?? (await browser.newPage());
    await page.goto(base + '/');
    await waitFor(page, 'User id (or NEW to sign up): ', 'the log-in prompt');
    await page.click('#terminal');
    await say(page, 'shopper', 'Password: ');
    // The password is not echoed.
    await say(page, password, 'Your choice: ');
    if ((await screen(page)).includes(password)) fail('the password was echoed');

    // A tall window: the whole guide on one page.
    const tall = await rows(page);
    if (tall < 40) fail('a 1100-pixel window has only ' + tall + ' rows');
    await say(page, 'M', 'Your choice: ');
    let text = await say(page, 'G', 'Main menu (');
    if (text.includes('-- More')) fail('a ' + tall + '-row window paged the guide:\n' + text);

    // To a shop: the first department, its first shop.
    await say(page, 'L', 'department number');
    await say(page, '1', 'shop number');
    text = await say(page, '1', '): ');
    if (!text.includes('Welcome to Harbour Books!')) fail('no shop after choosing one:\n' + text);
    await page.screenshot({ path: path.join(out, 'shop.png') });
    await say(page, 'X', 'Main menu');

    // A short window: the guide now stops after a page.
    await page.setViewportSize({ width: 1000, height: 420 });
    await page.waitForFunction((n) => document.querySelector('.xterm-rows').childElementCount < n,
      tall, { timeout: WAIT, polling: 50 });
    const short = await rows(page);
    text = await say(page, 'G', '-- More');
    await page.screenshot({ path: path.join(out, 'guide-short-window.png') });
    await say(page, 'S', 'Main menu (');
    console.log(`page length followed the window: ${tall} rows, then ${short}`);

    // A WebSocket opened by another origin's page is refused.
    const refused = await page.evaluate(
      (url) =>
        new Promise((resolve) => {
          const ws = new WebSocket(url);
          ws.onopen = () => resolve('opened');
          ws.onerror = () => resolve('refused');
        }),
      `ws://${server.host}:${server.port}/terminal`,
    );
    if (refused !== 'opened') fail('our own origin could not open a second socket: ' + refused);
    const other = await browser.newPage();
    await other.goto('data:text/html,<title>elsewhere</title>');
    const foreign = await other.evaluate(
      (url) =>
        new Promise((resolve) => {
          const ws = new WebSocket(url);
          ws.onopen = () => resolve('opened');
          ws.onerror = () => resolve('refused');
        }),
      `ws://${server.host}:${server.port}/terminal`,
    );
    if (foreign !== 'refused') fail('a socket from another origin was ' + foreign);
    await other.close();

    // A desktop window: no row of keys, the page passes axe-core, and the
    // screen-reader mode is a toggle the page remembers over a reload.
    await page.setViewportSize({ width: 1280, height: 800 });
    if (await page.isVisible('#keys')) fail('the row of keys shows on a desktop window');
    await checkAccessibility(page, 'page at 1280x800');
    await page.screenshot({ path: path.join(out, 'desktop-1280x800.png') });
    if (await page.$('.xterm-accessibility-tree')) fail('screen-reader mode is on before it was asked for');
    await page.click('#reader');
    await page.waitForSelector('.xterm-accessibility-tree', { state: 'attached', timeout: WAIT });
    await page.reload();
    await waitFor(page, 'User id (or NEW to sign up): ', 'the log-in prompt after a reload');
    if ((await page.getAttribute('#reader', 'aria-pressed')) !== 'true') fail('screen-reader mode was not remembered');
    await page.waitForSelector('.xterm-accessibility-tree', { state: 'attached', timeout: WAIT });
    await checkAccessibility(page, 'page in screen-reader mode');
    await page.click('#reader');
    if (await page.$('.xterm-accessibility-tree')) fail('screen-reader mode did not turn off');
    await browser.close();

    // A phone: 40 columns or more, the row of keys, axe-core, and a way back
    // in after the connection has ended.
    const phone = await launch({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    try {
      const p = phone.pages()[0] ?? (await phone.newPage());
      const missing = [];
      p.on('response', (r) => {
        if (r.status() >= 400) missing.push(r.status() + ' ' + r.url());
      });
      await p.goto(base + '/');
      await waitFor(p, 'User id (or NEW to sign up): ', 'the log-in prompt on a phone');
      const size = await p.evaluate(() => window.quindoraSize());
      if (size.cols < 40) fail('the phone screen has ' + size.cols + ' columns at ' + size.fontSize + ' px');
      if (!(await p.isVisible('#keys'))) fail('no row of keys on a touch screen');
      // A narrower phone: the font shrinks so that 40 columns still fit.
      await p.setViewportSize({ width: 320, height: 640 });
      await p.waitForFunction((px) => window.quindoraSize().fontSize < px, size.fontSize,
        { timeout: WAIT, polling: 50 });
      const narrow = await p.evaluate(() => window.quindoraSize());
      if (narrow.cols < 40) fail('a 320-pixel screen has ' + narrow.cols + ' columns at ' + narrow.fontSize + ' px');
      await p.setViewportSize({ width: 390, height: 844 });
      await p.tap('#terminal');
      await p.keyboard.type('shopper');
      await tap(p, 'Enter', 'Password: ');
      await p.keyboard.type(password);
      await tap(p, 'Enter', 'Your choice: ');
      await p.keyboard.type('M');
      await tap(p, 'Enter', 'MALL MAIN MENU');
      await p.tap('#keys button[aria-label="? (help)"]');
      await tap(p, 'Enter', 'Your choice: ');
      await p.keyboard.type('I');
      await tap(p, 'Enter', 'Search for items');
      // A word of a name, mistyped and mended with the Backspace key.
      await p.keyboard.type('teapox');
      await p.tap('#keys button[aria-label="Backspace"]');
      await waitFor(p, /teapo *$/m, 'the Backspace key');
      await p.keyboard.type('t');
      await tap(p, 'Enter', 'Stoneware Teapot');
      await p.screenshot({ path: path.join(out, 'phone-390x844.png') });
      await checkAccessibility(p, 'page at 390x844');
      for (const expect of ['Main menu (', 'Your choice: ']) {
        await p.tap('#keys button[aria-label="X (back)"]');
        await tap(p, 'Enter', expect);
      }
      await p.keyboard.type('G');
      await tap(p, 'Enter', '[The connection has ended.]');
      await p.waitForSelector('#reconnect', { state: 'visible', timeout: WAIT });
      await p.screenshot({ path: path.join(out, 'phone-ended.png') });
      await checkAccessibility(p, 'page after the connection ended');
      const prompts = count(await screen(p), 'User id (or NEW to sign up): ');
      await p.tap('#reconnect');
      await p.waitForFunction(
        (n) => window.quindoraScreen().split('User id (or NEW to sign up): ').length - 1 > n - 1 &&
          document.getElementById('reconnect').hidden,
        prompts, { timeout: WAIT, polling: 50 });
      await waitFor(p, 'User id (or NEW to sign up): ', 'the log-in prompt after reconnecting');
      if (missing.length > 0) fail('the page asked for what is not there:\n' + missing.join('\n'));
      console.log(`phone: ${size.cols} columns at ${size.fontSize} px (${narrow.cols} at ${narrow.fontSize} px on 320), keys, reconnect`);
    } finally {
      await phone.close();
    }
  } finally {
    const code = await stop(server);
    if (code !== 0) fail('quindora serve stopped with ' + code);
  }

  // Over TLS with a certificate made here.
  const key = path.join(data, 'web.key');
  const cert = path.join(data, 'web.crt');
  execFileSync('openssl', [ 'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
    '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=localhost'], { stdio: 'ignore' });
  const settings = path.join(data, 'quindora.toml');
  const toml = fs.readFileSync(settings, 'utf8')
    .replace(/^certificate = .*$/m, 'certificate = "web.crt"')
    .replace(/^key = .*$/m, 'key = "web.key"');
  fs.writeFileSync(settings, toml);
  server = await serve(data);
  browser = await launch({ viewport: { width: 1000, height: 1100 } });
  try {
    const page = browser.pages()[0] ?? (await browser.newPage());
    await page.goto(`https://${server.host}:${server.port}/`);
    await waitFor(page, 'User id (or NEW to sign up): ', 'the log-in prompt over https');
    await page.click('#terminal');
    await say(page, 'shopper', 'Password: ');
    await say(page, password, 'Your choice: ');
    await page.screenshot({ path: path.join(out, 'tls.png') });
    const plain = await fetch(`http://${server.host}:${server.port}/`).then(
      () => 'answered',
      () => 'refused',
    );
    if (plain !== 'refused') fail('plain http was ' + plain + ' on the TLS listener');
    await page.close();
  } finally {
    const code = await stop(server);
    if (code !== 0) fail('quindora serve over TLS stopped with ' + code);
  }

  await browser.close();
  fs.rmSync(root, { recursive: true, force: true });
  console.log(`browser terminal passed in ${((Date.now() - started) / 1000).toFixed(1)} s`);
}

main().catch((e) => {
  if (!process.exitCode) console.error(e);
  // Exit now: the browser left open on a failure would keep node waiting
  // until the test's time-out (the browser is closed on the way out).
  process.exit(1);
});
