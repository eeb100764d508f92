// The totals of `waymark-host summary` in DuckDB, as an analyst would get
// them: node starts, DuckDB (npm @duckdb/node-api, installed into WORK by
// the same step as the tests' own) opens an in-memory database and runs
// the tests' query over one journal, and every row it gives is printed.
//   node duckdb_totals.mjs WORK QUERY JOURNAL THREADS [--start-only]
//     WORK      the directory the package is installed in (its package.json)
//     QUERY     the query file (tests/journals/totals.sql): it reads
//               'journals/*.jsonl', and that pattern alone is replaced by
//               JOURNAL, so the query run is the tested one
//     THREADS   a number (`SET threads = N` first) or "all" (DuckDB's
//               default: every CPU the process may use)
//     --start-only  node and DuckDB started, the connection made, no query:
//               what every run pays before reading anything
// Prints one JSON object a row. Exit status 0, or 2 with one line on stderr.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const usage = 'usage: node duckdb_totals.mjs WORK QUERY JOURNAL THREADS [--start-only]';
const [work, queryFile, journal, threads, mode, ...extra] = process.argv.slice(2);
function fail(message) {
    process.stderr.write(`duckdb_totals: ${message}\n`);
    process.exit(2);
}
if (!threads || extra.length > 0 || (mode !== undefined && mode !== '--start-only')) fail(usage);
if (threads !== 'all' && !/^[1-9][0-9]*$/.test(threads)) fail(`THREADS is a number or "all", not ${threads}`);

// The tests' query reads the journals of a directory; here it reads one.
const source = "read_json('journals/*.jsonl'";
const text = fs.readFileSync(queryFile, 'utf8');
const found = text.split(source).length - 1;
if (found !== 1) fail(`${queryFile} holds ${source} ${found} times, not once: the query to run is unknown`);
const literal = `'${journal.replaceAll("'", "''")}'`;
const query = text.replace(source, `read_json(${literal}`);

let DuckDBInstance;
try {
    ({ DuckDBInstance } = createRequire(path.resolve(work, 'package.json'))('@duckdb/node-api'));
} catch (error) {
    fail(`DuckDB is not installed in ${work} (make bench installs it): ${error.message}`);
}
try {
    const instance = await DuckDBInstance.create(':memory:');
    const connection = await instance.connect();
    if (threads !== 'all') await connection.run(`SET threads = ${threads}`);
    if (mode !== '--start-only') {
        const reader = await connection.runAndReadAll(query);
        const lines = reader.getRowObjects().map((row) =>
            JSON.stringify(row, (_, value) => (typeof value === 'bigint' ? Number(value) : value)));
        process.stdout.write(lines.length > 0 ? `${lines.join('\n')}\n` : '');
    }
    connection.closeSync();
    instance.closeSync();
} catch (error) {
    fail(error.message.split('\n')[0]);
}
