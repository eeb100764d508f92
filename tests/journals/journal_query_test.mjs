// The queries of "Journals from many users" (docs/journal.md) in DuckDB
// (npm @duckdb/node-api, installed into WORK by the fixture), held to the
// host's own readers on a directory of journals: two tours (two users, two
// catalogs) and the hand-made offending journals.
//   - totals.sql gives, for each journal and for all of them together, the
//     totals `waymark-host summary` prints: events by category and action,
//     data groups by name, starts of the improvement program;
//   - fixed_labels.sql finds exactly the events that `dictionary --check`
//     reports as "not one of its labels", journal by journal.
// Environment: WAYMARK_HOST, WAYMARK_SOURCE, WORK, TMPDIR.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const host = process.env.WAYMARK_HOST;
const source = process.env.WAYMARK_SOURCE;
const work = process.env.WORK;
for (const [name, value] of Object.entries({ WAYMARK_HOST: host, WAYMARK_SOURCE: source, WORK: work })) {
    if (!value) throw new Error(`${name} is not set`);
}
const { DuckDBInstance } = createRequire(path.join(work, 'package.json'))('@duckdb/node-api');
const here = path.join(source, 'tests', 'journals');
const offending = path.join(source, 'tests', 'fixtures', 'journals', 'offending');

// The directory the queries run in: journals/ and fixed_labels.jsonl.
const dir = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'journal-query-'));
after(() => fs.rmSync(dir, { recursive: true, force: true }));
const journals = path.join(dir, 'journals');
fs.mkdirSync(journals);
const hostRun = (args, options = {}) => execFileSync(host, args, { encoding: 'utf8', maxBuffer: 1 << 28, ...options });
for (const [user, images] of [['ann', 300], ['bo', 40]]) {
    const catalog = path.join(dir, `${user}.sqlite`);
    hostRun(['catalog', '--images', String(images), '--out', catalog]);
    fs.mkdirSync(path.join(dir, `${user}-profile`));
    hostRun(['run', path.join(source, 'examples', 'sessions', 'tour.lua'), '--profile', path.join(dir, `${user}-profile`),
        '--catalog', catalog, '--journal', path.join(journals, `tour-${user}.jsonl`)], { stdio: ['ignore', 'pipe', 'pipe'] });
}
for (const name of fs.readdirSync(offending)) fs.copyFileSync(path.join(offending, name), path.join(journals, name));
const files = fs.readdirSync(journals).filter((name) => name.endsWith('.jsonl')).sort();
assert.ok(files.length >= 9, `journals in ${journals}: ${files}`);
fs.writeFileSync(path.join(dir, 'fixed_labels.jsonl'),
    hostRun(['run', path.join(here, 'fixed_labels.lua'), '--no-journal']));

async function query(file) {
    const instance = await DuckDBInstance.create(':memory:');
    const connection = await instance.connect();
    const cwd = process.cwd();
    process.chdir(dir);
    try {
        return (await connection.runAndReadAll(fs.readFileSync(path.join(here, file), 'utf8'))).getRowObjects();
    } finally {
        process.chdir(cwd);
    }
}

// A text as summary shows it (journal_view's readableText) for the texts the
// fixtures hold; any other is a case this comparison cannot read, and fails.
function readable(text) {
    if (text === null) return '(absent)';
    if (text === '' || text.startsWith(' ') || text.endsWith(' ')) return JSON.stringify(text);
    assert.match(text, /^[\x20-\x7e]*$/, `a name the comparison cannot read as summary shows it: ${text}`);
    return text;
}

// summary's totals: the headline's, the events table's and the groups table's.
function summaryTotals(text) {
    const totals = { events: 0, categories: 0, groups: 0, names: 0, starts: 0, byCategory: {}, byAction: {}, byName: {} };
    const lines = text.split('\n');
    const headline = lines[1].match(/^  (\d+) usage events? in (\d+) categor(?:y|ies), (\d+) data groups? under (\d+) names?$/);
    assert.ok(headline, `summary's headline: ${lines[1]}`);
    [totals.events, totals.categories, totals.groups, totals.names] = headline.slice(1).map(Number);
    const started = lines[2].match(/^  improvement program: (?:not started|started (\d+) times?)/);
    assert.ok(started, `summary's line on the improvement program: ${lines[2]}`);
    totals.starts = Number(started[1] || 0);
    let table = null, category = null;
    for (const line of lines.slice(3)) {
        if (line.startsWith('Usage events ')) table = 'events';
        else if (line.startsWith('Data groups ')) table = 'groups';
        else if (line === '') table = null;  // a table ends at a blank line; notes may follow
        else if (line.startsWith('      ')) continue;  // a group's keys
        else if (table && line.startsWith('  ')) {
            const count = line.slice(40, 46);
            assert.match(count, /^ *\d+$/, `a row of summary's ${table} not in its columns: ${line}`);
            const nested = line.startsWith('    ');
            const name = line.slice(nested ? 4 : 2, 40).trimEnd();
            if (table === 'groups') totals.byName[name] = Number(count);
            else if (!nested) totals.byCategory[(category = name)] = Number(count);
            else totals.byAction[`${category} / ${name}`] = Number(count);
        }
    }
    return totals;
}

// The same totals from totals.sql's rows of one journal (null: all of them).
function queryTotals(rows, journal) {
    const totals = { events: 0, categories: 0, groups: 0, names: 0, starts: 0, byCategory: {}, byAction: {}, byName: {} };
    const all = journal === null ? 4 : 0;
    for (const r of rows.filter((row) => (Number(row.level) & 4) === all && row.journal === journal)) {
        const level = Number(r.level) & 3, n = Number(r.n);
        if (r.what === 'start' && level === 3) totals.starts = n;
        else if (r.what === 'event' && level === 3) totals.events = n;
        else if (r.what === 'event' && level === 1) totals.byCategory[readable(r.category)] = n;
        else if (r.what === 'event' && level === 0) totals.byAction[`${readable(r.category)} / ${readable(r.item)}`] = n;
        else if (r.what === 'group' && level === 3) totals.groups = n;
        else if (r.what === 'group' && level === 0) totals.byName[readable(r.item)] = n;
    }
    totals.categories = Object.keys(totals.byCategory).length;
    totals.names = Object.keys(totals.byName).length;
    return totals;
}

test('the totals query gives summary\'s totals for each journal and for all together', async () => {
    const rows = await query('totals.sql');
    for (const file of files) {
        const summary = summaryTotals(hostRun(['summary', path.join(journals, file)], { env: { ...process.env, NO_COLOR: '1' } }));
        assert.deepEqual(queryTotals(rows, `journals/${file}`), summary, file);
    }
    const all = files.map((file) => fs.readFileSync(path.join(journals, file), 'utf8')).join('');
    const summary = summaryTotals(hostRun(['summary', '-'], { input: all, env: { ...process.env, NO_COLOR: '1' } }));
    assert.deepEqual(queryTotals(rows, null), summary, 'all the journals together');
    assert.ok(summary.events > 200 && summary.groups > 200, 'the tours sent events and groups');
});

test('the fixed-label query finds what dictionary --check calls "not one of its labels"', async () => {
    const rows = await query('fixed_labels.sql');
    let findings = 0;
    for (const file of files) {
        const run = spawnSync(host, ['dictionary', path.join(journals, file), '--check'], { encoding: 'utf8' });
        assert.ok(run.status === 0 || run.status === 1, `dictionary --check ${file}: ${run.stderr}`);
        const checked = [];
        for (const line of run.stdout.split('\n')) {
            const m = line.match(/^.*:\d+: event "(.*)" \/ "(.*)": the value "(.*)" is not one of its labels \(/);
            if (m) checked.push(m.slice(1).join(' / '));
        }
        assert.doesNotMatch(run.stdout, /more findings|findings not listed/, `${file}: every finding listed`);
        const queried = rows.filter((r) => r.journal === `journals/${file}`)
            .map((r) => [r.category, r.action, r.value].join(' / '));
        assert.deepEqual(queried.sort(), checked.sort(), file);
        findings += checked.length;
    }
    assert.ok(findings >= 1, 'the offending journals hold a label outside its list');
});

// The benchmarks' DuckDB rows (bench/duckdb_totals.mjs) run totals.sql over one
// journal, its pattern of files replaced: the same totals as summary, on one
// thread and on every core, and a query without that pattern is refused
// rather than run over some other set of files.
test('the bench\'s DuckDB runner gives summary\'s totals of one journal', () => {
    const runner = path.join(source, 'bench', 'duckdb_totals.mjs');
    const file = files.find((name) => name.startsWith('tour-'));
    const summary = summaryTotals(hostRun(['summary', path.join(journals, file)], { env: { ...process.env, NO_COLOR: '1' } }));
    for (const threads of ['1', 'all']) {
        const printed = execFileSync(process.execPath, [runner, work, path.join(here, 'totals.sql'), path.join(journals, file), threads],
            { encoding: 'utf8' });
        const rows = printed.trimEnd().split('\n').map((line) => JSON.parse(line));
        assert.deepEqual(queryTotals(rows, null), summary, `${file} on ${threads} threads`);
    }
    const other = path.join(dir, 'other.sql');
    fs.writeFileSync(other, "SELECT count(*) FROM read_json('other/*.jsonl');\n");
    const refused = spawnSync(process.execPath, [runner, work, other, path.join(journals, file), 'all'], { encoding: 'utf8' });
    assert.equal(refused.status, 2, refused.stderr);
    assert.match(refused.stderr, /^duckdb_totals: .*other\.sql holds read_json\('journals\/\*\.jsonl' 0 times, not once/);
    assert.equal(refused.stdout, '');
});
