// The session report opened in Debian's chromium (headless), checked by
// reading the rendered page: the tour's counts against `waymark-host
// summary`, the reviewer filter against `waymark-host dictionary`, each data
// group's keys against the journal, and a crafted journal that must render
// without running or loading anything. A screenshot of the tour's report is
// kept in the build's test-artifacts.
//
// Run by ctest (tests/CMakeLists.txt) with: WAYMARK_HOST, WAYMARK_SOURCE,
// WORK (a directory of the build tree holding node_modules), CHROMIUM,
// ARTIFACTS. The browser's profile and the sockets it makes there go into a
// short temporary directory of their own, removed at the end: a Unix
// socket's path has room for little more than 100 bytes, which a build tree
// at a long path would pass.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};
const host = env('WAYMARK_HOST');
const source = env('WAYMARK_SOURCE');
const work = env('WORK');
const artifacts = env('ARTIFACTS');
const { chromium } = createRequire(path.join(work, 'package.json'))('playwright-core');

const runDir = path.join(work, 'run');

// The system's temporary directory, or /tmp when that is at a path too long
// to hold a socket below it.
const shortTemporary = fs.mkdtempSync(path.join(os.tmpdir().length <= 40 ? os.tmpdir() : '/tmp', 'waymark-browser-'));
const waymark = (...args) =>
  execFileSync(host, args, { encoding: 'utf8', maxBuffer: 64 << 20, stdio: ['ignore', 'pipe', 'pipe'] });

// ---------------------------------------------------------------------------
// What the other commands say of the tour: the oracles
// ---------------------------------------------------------------------------

// `waymark-host summary`, read back into counts.
function parseSummary(text) {
  const counts = { categories: new Map(), actions: new Map(), groupNames: new Map(), keys: new Map() };
  const totals = text.match(/(\d+) usage events? in (\d+) categor(?:y|ies), (\d+) data groups? under (\d+) names?/);
  counts.totals = totals.slice(1).map(Number);
  const lines = text.split('\n');
  let section = null, category = null, group = null, keyText = null;
  const flushKeys = () => {
    if (keyText === null) return;
    for (const item of keyText.split(/, ?/).map((s) => s.trim()).filter(Boolean)) {
      if (item === '(none)') continue;
      const m = item.match(/^(.*) \(in (\d+)\)$/);
      const [key, n] = m ? [m[1], Number(m[2])] : [item, counts.groupNames.get(group)];
      counts.keys.set(`${group}\u0000${key}`, n);
    }
    keyText = null;
  };
  for (const line of lines) {
    if (line.startsWith('Usage events')) section = 'events';
    else if (line.startsWith('Data groups')) section = 'groups';
    else if (section === 'events') {
      let m;
      if ((m = line.match(/^ {4}(\S.*?) +(\d+)  /))) counts.actions.set(`${category}\u0000${m[1]}`, Number(m[2]));
      else if ((m = line.match(/^ {2}(\S.*?) +(\d+)$/))) counts.categories.set((category = m[1]), Number(m[2]));
    } else if (section === 'groups') {
      let m;
      if ((m = line.match(/^ {6}keys (.*)$/))) keyText = m[1];
      else if (keyText !== null && (m = line.match(/^ {11}(\S.*)$/))) keyText += ' ' + m[1];
      else if ((m = line.match(/^ {2}(\S.*?) +(\d+)  /))) {
        flushKeys();
        counts.groupNames.set((group = m[1]), Number(m[2]));
      } else flushKeys();
    }
  }
  flushKeys();
  return counts;
}

// The descriptions of the rows `waymark-host dictionary` marks as received,
// in its tables of usage events and of data-group keys.
// The rows of the dictionary a reviewer must look at: those marked as
// received, and every one whose kind is no fixed label (free text, an
// identifier, a number).
function forReviewInDictionary(markdown) {
  const descriptions = new Set();
  let section = null;
  for (const line of markdown.split('\n')) {
    if (line.startsWith('## ')) section = line.slice(3);
    if (!line.startsWith('| ') || (section !== 'Usage events' && section !== 'Data groups')) continue;
    const cells = line.slice(2, -2).split(/ (?<!\\)\| /).map((c) => c.replace(/\\\|/g, '|').replace(/\*\*/g, ''));
    // The mark stands in the kind of the value, or in how the value is made
    // when a varying part of the name leaves as received.
    const kind = section === 'Usage events' ? 2 : 1;
    if (cells[kind] === 'Kind of value' || cells[kind].startsWith('---')) continue;  // a table's head
    const kinds = cells[kind].split(' / ').map((k) => k.replace(/^⚠ as received · /, ''));
    if (cells.slice(kind, kind + 2).some((c) => c.includes('⚠ as received')) ||
        kinds.some((k) => k !== 'fixed label' && k !== 'bucketed count')) descriptions.add(cells[kind + 1]);
  }
  return descriptions;
}

// The journal's data groups, each with its keys in the order they arrived:
// an id names the group last opened with it since the usage-log library
// was last loaded; a key for an id not open makes a group of its own.
function groupsOfJournal(file) {
  const groups = [];
  let open = new Map();
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (!line.trim()) continue;
    const r = JSON.parse(line);
    if (r.lib === 'UsageJournal' && r.fn === 'load') open = new Map();
    if (r.lib !== 'UsageJournal' || (r.fn !== 'UTNewDataGroup' && r.fn !== 'UTAddToGroup')) continue;
    const id = JSON.stringify(r.group ?? null);
    if (r.fn === 'UTNewDataGroup' || !open.has(id)) {
      const opening = r.fn === 'UTNewDataGroup';
      open.set(id, { names: opening ? [r.category, r.subcategory, r.name] : null, keys: [] });
      groups.push(open.get(id));
    }
    if (r.fn === 'UTAddToGroup') open.get(id).keys.push(typeof r.key === 'string' ? r.key : JSON.stringify(r.key));
  }
  return groups;
}

// The journal's data groups as the report lists them: those of one kind
// (the same names, the same keys in order) as one, with their count, at the
// place of the first.
function kindsOfGroups(groups) {
  const kinds = new Map();
  for (const g of groups) {
    const kind = JSON.stringify([g.names, g.keys]);
    if (!kinds.has(kind)) kinds.set(kind, { ...g, count: 0 });
    kinds.get(kind).count += 1;
  }
  return [...kinds.values()];
}

// ---------------------------------------------------------------------------
// A crafted journal: texts that would run, load or break something if the
// page let them be markup
// ---------------------------------------------------------------------------

const hostileTexts = [
  '<script>window.__ran = "script"</script>',
  '"><img src=x onerror="window.__ran = \'img\'">',
  "'><svg onload=\"window.__ran = 'svg'\">",
  'javascript:window.__ran = "link"',
  '<a href="javascript:window.__ran = \'a\'">click</a>',
  '<link rel="stylesheet" href="http://127.0.0.1:9/x.css"><style>body { display: none }</style>',
  '<iframe src="http://127.0.0.1:9/"></iframe><meta http-equiv="refresh" content="0;url=http://127.0.0.1:9/">',
  '</textarea></title></style></script><!-- ]]> {{ constructor.constructor("window.__ran = 1")() }}',
  'line\u2028separator\u2029paragraph',
  '\u202Eright to left\u202C and \u0000 nul and \u001b[2J escape',
];

function writeCraftedJournal(file) {
  const records = [
    { lib: 'CorvanePIP', fn: 'CorvanePIPInitializeW', args: hostileTexts.slice(0, 15) },
    { lib: 'UsageJournal', fn: 'load' },
  ];
  for (const [i, text] of hostileTexts.entries()) {
    records.push({ lib: 'UsageJournal', fn: 'UTLogEvent', handle: 1, category: text, action: text, value: text });
    records.push({ lib: 'UsageJournal', fn: 'UTLogEvent', handle: 1, category: 'ModuleChange', action: text, value: hostileTexts[(i + 1) % hostileTexts.length] });
    records.push({ lib: 'host', fn: i % 2 ? 'error' : 'dialog', title: text, message: text });
  }
  // Three of them in one event stay under the longest line the journal
  // reader takes (2 MiB).
  const long = 'x'.repeat(600_000);
  records.push({ lib: 'UsageJournal', fn: 'UTLogEvent', handle: 1, category: long, action: long, value: long });
  records.push({ lib: 'UsageJournal', fn: 'UTNewDataGroup', handle: 1, category: hostileTexts[0], subcategory: hostileTexts[1], name: hostileTexts[2], group: 1 });
  for (const [i, text] of hostileTexts.entries()) records.push({ lib: 'UsageJournal', fn: 'UTAddToGroup', handle: 1, group: 1, key: text, value: hostileTexts[hostileTexts.length - 1 - i] });
  records.push({ lib: 'UsageJournal', fn: 'UTAddToGroup', handle: 1, group: 1, key: long, value: long });
  records.push({ lib: 'UsageJournal', fn: 'UTNewDataGroup', handle: 1, category: 'Crafted', subcategory: 'Crafted', name: 'TenThousandKeys', group: 2 });
  for (let i = 0; i < 10_000; ++i) {
    records.push({ lib: 'UsageJournal', fn: 'UTAddToGroup', handle: 1, group: 2, key: `key${String(i).padStart(5, '0')}<b>`, value: `<i>${i}</i>` });
  }
  records.push({ lib: 'CorvanePIP', fn: 'CorvanePIPTerminate' });
  fs.writeFileSync(file, records.map((r) => JSON.stringify(r)).join('\n') + '\n');
}

// ---------------------------------------------------------------------------
// The browser
// ---------------------------------------------------------------------------

let browser;

// Opens a report in a fresh context and records everything that would show
// that the page ran or loaded something it should not: console errors and
// warnings (a refused inline script or resource is one), script errors,
// and every request but the page's own.
async function openReport(file) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const url = pathToFileURL(file).href;
  const problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') problems.push(`console ${m.type()}: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`script error: ${e.message}`));
  page.on('request', (r) => { if (r.url() !== url) problems.push(`request: ${r.url().slice(0, 200)}`); });
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url().slice(0, 200)}`));
  // Nothing leaves the machine even if the page misbehaved.
  await context.route(/^(?!file:)/, (route) => route.abort());
  await page.goto(url, { waitUntil: 'load' });
  return { page, context, problems };
}

// The rows of a table as arrays of cell texts (a journal text's own span,
// without the note of its size), with the row's classes.
const tableRows = (page, id) => page.$$eval(`#${id} tbody tr`, (rows) => rows.map((row) => ({
  cells: Array.from(row.cells, (cell) => {
    const text = cell.querySelector('.t, .none');
    return cell.dataset.n !== undefined ? Number(cell.dataset.n) : text ? text.textContent : cell.textContent;
  }),
  asReceived: row.classList.contains('as-received'),
})));

before(async () => {
  fs.rmSync(runDir, { recursive: true, force: true });
  fs.mkdirSync(path.join(runDir, 'profile'), { recursive: true });
  fs.mkdirSync(artifacts, { recursive: true });
  waymark('run', path.join(source, 'examples/sessions/tour.lua'), '--profile', path.join(runDir, 'profile'),
          '--journal', path.join(runDir, 'journal.jsonl'));
  waymark('report', path.join(runDir, 'journal.jsonl'), '--out', path.join(runDir, 'tour.html'));
  writeCraftedJournal(path.join(runDir, 'crafted.jsonl'));
  waymark('report', path.join(runDir, 'crafted.jsonl'), '--out', path.join(runDir, 'crafted.html'));
  // The browser's home, where it keeps crash-report settings and the
  // desktop's databases, is in the build tree too.
  const home = path.join(work, 'home');
  fs.mkdirSync(home, { recursive: true });
  // The profile playwright makes for the browser goes under os.tmpdir().
  process.env.TMPDIR = shortTemporary;
  browser = await chromium.launch({
    executablePath: env('CHROMIUM'),
    headless: true,
    env: { ...process.env, TMPDIR: shortTemporary, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'),
           XDG_CACHE_HOME: path.join(home, '.cache'), XDG_DATA_HOME: path.join(home, '.local/share') },
    // The sandbox needs user namespaces that root does not get.
    chromiumSandbox: process.getuid() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  if (browser) await browser.close();
  fs.rmSync(shortTemporary, { recursive: true, force: true });
});

describe("the tour's report", () => {
  let page, context, problems;
  before(async () => ({ page, context, problems } = await openReport(path.join(runDir, 'tour.html'))));
  after(async () => context.close());

  test('runs its own script under its policy, and nothing else', async () => {
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('js')), true);
    assert.equal(await page.isVisible('#reviewer-only'), true);
    assert.deepEqual(problems, []);
  });

  test("counts what summary counts", async () => {
    const summary = parseSummary(waymark('summary', path.join(runDir, 'journal.jsonl')));
    const totals = await page.textContent('#totals');
    const [events, categories, groups, names] = summary.totals;
    assert.match(totals, new RegExp(`^${events} usage events in ${categories} categories, ${groups} data groups under ${names} names`));
    const map = (rows, key, value) => new Map(rows.map((r) => [key(r.cells), r.cells[value]]));
    assert.deepEqual(map(await tableRows(page, 'categories'), (c) => c[0], 1), summary.categories);
    assert.deepEqual(map(await tableRows(page, 'actions'), (c) => `${c[0]}\u0000${c[1]}`, 2), summary.actions);
    assert.deepEqual(map(await tableRows(page, 'group-names'), (c) => c[0], 2), summary.groupNames);
    assert.deepEqual(map(await tableRows(page, 'group-keys'), (c) => `${c[0]}\u0000${c[1]}`, 2), summary.keys);
    assert.ok(summary.actions.size > 50 && summary.keys.size > 100, 'the summary was read');
  });

  test('draws module visits as bands, and start, stop, errors and dialogs as marks on their lines', async () => {
    const lines = fs.readFileSync(path.join(runDir, 'journal.jsonl'), 'utf8').replace(/\n$/, '').split('\n');
    const records = lines.map((l, i) => ({ line: i + 1, ...(l.trim() ? JSON.parse(l) : {}) }));
    const visits = [];
    for (const r of records.filter((r) => r.fn === 'UTLogEvent' && r.category === 'ModuleChange')) {
      if (!visits.length) visits.push({ module: r.action, first: 1 });
      visits.at(-1).last = r.line - 1;
      visits.push({ module: r.value, first: r.line });
    }
    visits.at(-1).last = lines.length;
    assert.ok(visits.length > 3, 'the tour changes modules');
    const number = (text) => Number(text.replace(/,/g, ''));
    const bands = await page.$$eval('svg.lane.bands rect title', (ts) => ts.map((t) => t.textContent));
    assert.deepEqual(bands.map((b) => {
      const [, module, first, last] = b.match(/^(.*), lines? ([\d,]+)(?:–([\d,]+))?$/);
      return { module, first: number(first), last: number(last ?? first) };
    }), visits);

    const marked = (lane) => page.$$eval(`svg.lane.${lane} rect title`, (ts) => ts.map((t) => t.textContent))
      .then((ts) => ts.map((t) => number(t.match(/^line ([\d,]+) · /)[1])));
    const linesOf = (test) => records.filter(test).map((r) => r.line);
    assert.deepEqual(await marked('program'), linesOf((r) =>
      (r.lib === 'CorvanePIP' && (r.fn === 'CorvanePIPInitializeW' || r.fn === 'CorvanePIPTerminate')) ||
      (r.lib === 'UsageJournal' && (r.fn === 'load' || r.fn === 'unload'))));
    assert.deepEqual(await marked('dialog'), linesOf((r) => r.lib === 'host' && r.fn === 'dialog'));
    assert.deepEqual(await marked('error'), linesOf((r) => r.lib === 'host' && r.fn === 'error'));
    assert.ok((await marked('dialog')).length > 0, 'the tour shows a dialog');
  });

  test('fits each column heading in its column', async () => {
    const overflowing = await page.$$eval('thead th', (ths) => ths.filter((th) => {
      const cell = th.getBoundingClientRect();
      return Array.from(th.children).some((c) => c.getBoundingClientRect().right > cell.right + 0.5);
    }).map((th) => `${th.closest('table').id}: ${th.textContent}`));
    assert.deepEqual(overflowing, []);
  });

  test('sorts a table by a column', async () => {
    await page.click('#actions thead th:nth-child(3) button');
    const counts = (await tableRows(page, 'actions')).map((r) => r.cells[2]);
    assert.deepEqual(counts, [...counts].sort((a, b) => b - a));
    await page.click('#actions thead th:nth-child(3) button');
    const ascending = (await tableRows(page, 'actions')).map((r) => r.cells[2]);
    assert.deepEqual(ascending, [...counts].sort((a, b) => a - b));
  });

  test('the reviewer filter shows exactly the values that left as received or are no fixed label', async () => {
    await page.click('#expand-all');
    // A part of a description that several rows share is its number, the
    // part itself in its title.
    const visibleRows = () => page.$$eval('tr.value', (rows) => rows.map((r) => ({
      visible: r.checkVisibility(),
      asReceived: r.classList.contains('as-received'),
      review: r.classList.contains('review'),
      table: r.closest('table').id,
      description: Array.from(r.querySelector('.description').childNodes,
                              (n) => (n.nodeType === Node.TEXT_NODE ? n.textContent : n.title || n.textContent)).join(''),
    })));
    const before = await visibleRows();
    assert.ok(before.every((r) => r.visible), 'every value row shows without the filter');
    await page.check('#reviewer-only');
    const filtered = await visibleRows();
    assert.ok(filtered.some((r) => r.asReceived));
    assert.ok(filtered.some((r) => r.review && !r.asReceived), 'an identifier or a number is shown too');
    for (const r of filtered) {
      assert.equal(r.visible, r.review, `${r.table}: ${r.description}`);
      if (r.asReceived) assert.ok(r.review, `${r.table}: ${r.description}`);
    }
    const shown = new Set(filtered.filter((r) => r.visible && (r.table === 'actions' || r.table === 'group-keys'))
      .map((r) => r.description));
    const dictionary = forReviewInDictionary(waymark('dictionary', path.join(runDir, 'journal.jsonl')));
    assert.deepEqual([...shown].sort(), [...dictionary].sort());
    assert.equal(await page.isVisible('#categories'), false);
    await page.uncheck('#reviewer-only');
    assert.ok((await visibleRows()).every((r) => r.visible));
    await page.click('#collapse-all');
  });

  test('each data group holds its keys in the order they arrived, those of one kind as one', async () => {
    const expected = kindsOfGroups(groupsOfJournal(path.join(runDir, 'journal.jsonl')));
    const listed = await page.$$eval('details.group', (groups) => groups.map((g) => ({
      keys: Array.from(g.querySelectorAll('tbody td.key > .t, tbody td.key > .none'), (k) => k.textContent),
      count: Number(g.dataset.groups),
    })));
    assert.equal(listed.length, expected.length);
    listed.forEach((g, i) => {
      assert.deepEqual(g.keys, expected[i].keys, `group ${i + 1}`);
      assert.equal(g.count, expected[i].count, `group ${i + 1}`);
    });
    // The tour's cameras are one entry, each key with its distinct values.
    const cameras = expected.findIndex((g) => g.names && g.names[2] === 'CatalogCameraInfo');
    assert.ok(expected[cameras].count > 50, 'the tour sends a group per camera');
    const entry = page.locator('details.group').nth(cameras);
    assert.match(await entry.locator('summary').textContent(), new RegExp(`^${expected[cameras].count} groups CatalogCameraInfo`));
    const journal = fs.readFileSync(path.join(runDir, 'journal.jsonl'), 'utf8').split('\n').filter((l) => l.trim())
      .map((l) => JSON.parse(l));
    const cameraIds = new Set(journal.filter((r) => r.fn === 'UTNewDataGroup' && r.name === 'CatalogCameraInfo')
      .map((r) => r.group));
    const models = new Set(journal.filter((r) => r.fn === 'UTAddToGroup' && r.key === 'Camera' && cameraIds.has(r.group))
      .map((r) => r.value));
    const cell = entry.locator('tbody tr').first().locator('td.value-text');
    assert.match(await cell.textContent(), new RegExp(`^${models.size} distinct values:`));
    assert.deepEqual(new Set(await cell.locator('.t').allTextContents()), models);

    await page.click('#collapse-all');
    const index = expected.findIndex((g) => g.keys.length >= 5);
    const group = page.locator('details.group').nth(index);
    assert.equal(await group.locator('tbody').isVisible(), false);
    await group.locator('summary').click();
    assert.equal(await group.locator('tbody').isVisible(), true);
    assert.deepEqual(await group.locator('tbody td.key > .t').allTextContents(), expected[index].keys);
  });

  test('writes a part of descriptions that several rows share once under its table', async () => {
    for (const table of ['actions', 'group-keys']) {
      const parts = await page.$$eval(`#${table}-parts li`, (items) => items.map((i) => i.textContent));
      assert.ok(parts.length > 0, `${table} shares parts`);
      const refs = await page.$$eval(`#${table} a.part`, (as) => as.map((a) => ({ n: a.textContent, title: a.title })));
      for (const r of refs) assert.equal(parts[Number(r.n.slice(1, -1)) - 1], r.title);
      for (const [i, part] of parts.entries()) {
        assert.ok(refs.filter((r) => r.title === part).length >= 2, `${table} part ${i + 1} is shared`);
      }
    }
  });

  test('the search box keeps in every table the rows that hold its text', async () => {
    const visible = () => page.$$eval('main table tbody tr', (rows) => rows.map((r) => ({
      visible: !r.closest('.search-miss') && !r.classList.contains('search-miss'),
      text: (r.textContent + Array.from(r.querySelectorAll('a.part'), (a) => ' ' + a.title).join('')).toLowerCase(),
      table: r.closest('table').id || r.closest('details')?.id,
    })));
    assert.equal(await page.isVisible('#search'), true);
    for (const query of ['Canon', 'as received', 'Develop']) {
      await page.fill('#search', query);
      const rows = await visible();
      const hits = rows.filter((r) => r.visible);
      assert.ok(hits.length > 0, query);
      for (const r of rows) assert.equal(r.visible, r.text.includes(query.toLowerCase()), `${query}: ${r.table}`);
      assert.match(await page.textContent('#search-count'), new RegExp(`^${hits.length} rows? match`));
    }
    // A text in no table leaves no row, nor any data group.
    await page.fill('#search', 'no such text anywhere');
    assert.equal((await visible()).filter((r) => r.visible).length, 0);
    assert.equal(await page.$$eval('details.group:not(.search-miss)', (gs) => gs.length), 0);
    await page.fill('#search', '');
    assert.ok((await visible()).every((r) => r.visible));
    await page.click('#collapse-all');
  });

  test('shows consent in its header and as a lane', async () => {
    const lines = fs.readFileSync(path.join(runDir, 'journal.jsonl'), 'utf8').replace(/\n$/, '').split('\n');
    const records = lines.map((l, i) => ({ line: i + 1, ...(l.trim() ? JSON.parse(l) : {}) }));
    const start = records.find((r) => r.fn === 'CorvanePIPInitializeW');
    const dialog = records.find((r) => r.fn === 'dialog' && r.line > start.line);
    assert.match(await page.textContent('#consent-participation'), new RegExp(`^${start.args[9]}: `));
    assert.match(await page.textContent('#consent-policy'), new RegExp(`^${start.args[5]}: `));
    assert.equal(await page.textContent('#consent-notice'),
      `scheduled at the start, line ${start.line}; shown line ${dialog.line} (the first dialog after it: ${dialog.title})`);
    const marks = await page.$$eval('svg.lane.consent rect title', (ts) => ts.map((t) => t.textContent));
    assert.deepEqual(marks.map((t) => Number(t.match(/^line (\d+) · /)[1])), records.filter((r) =>
      (r.lib === 'CorvanePIP' && ['load', 'CorvanePIPIsKestrelNoticeShowed', 'CorvanePIPInitializeW'].includes(r.fn)) ||
      r === dialog).map((r) => r.line));
    assert.match(await page.textContent('.lead'), /what leaves the machine is the improvement program's decision/);
  });

  test('is kept as a screenshot', async () => {
    const file = path.join(artifacts, 'session-report-tour.png');
    await page.screenshot({ path: file, fullPage: true });
    assert.ok(fs.statSync(file).size > 10_000);
    assert.deepEqual(problems, []);
  });
});

describe('a crafted journal', () => {
  let page, context, problems;
  before(async () => ({ page, context, problems } = await openReport(path.join(runDir, 'crafted.html'))));
  after(async () => context.close());

  test('renders its texts as text, running and loading nothing', async () => {
    const dom = await page.evaluate(() => ({
      ran: window.__ran,
      scripts: document.scripts.length,
      styles: document.querySelectorAll('style, link').length,
      loaders: document.querySelectorAll('img, iframe, object, embed, video, audio, source, meta[http-equiv="refresh"], base, form').length,
      handlers: Array.from(document.querySelectorAll('*')).filter((e) => Array.from(e.attributes).some((a) => a.name.startsWith('on'))).length,
      links: Array.from(document.querySelectorAll('a'), (a) => a.getAttribute('href')).filter((h) => !h.startsWith('#')),
      text: document.body.textContent,
      js: document.documentElement.classList.contains('js'),
    }));
    assert.equal(dom.ran, undefined);
    assert.equal(dom.scripts, 1);
    assert.equal(dom.styles, 1);
    assert.equal(dom.loaders, 0);
    assert.equal(dom.handlers, 0);
    assert.deepEqual(dom.links, []);
    assert.equal(dom.js, true);
    for (const text of hostileTexts.slice(0, 8)) assert.ok(dom.text.includes(text), text);
    assert.ok(dom.text.includes('line\\u{2028}separator\\u{2029}paragraph'));
    assert.ok(dom.text.includes('\\u{202E}right to left\\u{202C} and \\x00 nul and \\e[2J escape'));
    assert.ok(dom.text.includes('600,000 bytes in all'));
    assert.ok((await page.textContent('#categories')).includes('600,000 bytes in all'), 'the long event was read');
    assert.deepEqual(problems, []);
  });

  test('keeps its layout: nothing wider than the window', async () => {
    const widths = await page.evaluate(() => ({ page: document.documentElement.scrollWidth, window: window.innerWidth }));
    assert.ok(widths.page <= widths.window, `${widths.page} > ${widths.window}`);
  });

  test('stays usable: filter, sort and a group of 10,000 keys', async () => {
    await page.check('#reviewer-only');
    assert.equal(await page.isVisible('#categories'), false);
    await page.uncheck('#reviewer-only');
    const unsorted = (await tableRows(page, 'group-keys')).map((r) => r.cells[1]);
    await page.click('#group-keys thead th:nth-child(2) button');
    const sorted = (await tableRows(page, 'group-keys')).map((r) => r.cells[1]);
    assert.equal(sorted.length, unsorted.length);
    assert.notEqual(sorted[0], unsorted[0]);
    const numbered = sorted.filter((k) => /^key\d{5}<b>$/.test(k));
    assert.deepEqual(numbered, [...numbered].sort());
    assert.match(await page.textContent('#group-keys tfoot'), /more keys found no row: the table is full/);
    const group = page.locator('details.group').last();
    await group.locator('summary').click();
    const keys = await group.locator('tbody td.key > .t').allTextContents();
    assert.ok(keys.length >= 100, `${keys.length} keys listed`);
    keys.forEach((k, i) => assert.equal(k, `key${String(i).padStart(5, '0')}<b>`));
    assert.match(await group.textContent(), new RegExp(`${(10_000 - keys.length).toLocaleString('en')} more keys not listed`));
    await page.screenshot({ path: path.join(artifacts, 'session-report-crafted.png') });
    assert.deepEqual(problems, []);
  });
});
