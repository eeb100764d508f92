-- The usage events of every journal in journals/ whose value is none of the
-- labels that the toolkit's definitions give its category and action
-- (fixed_labels.jsonl, printed by fixed_labels.lua): what `waymark-host
-- dictionary JOURNAL --check` reports as "the value ... is not one of its
-- labels". One row per such event.
WITH events AS (
    SELECT filename AS journal, category, action, value
    FROM read_json('journals/*.jsonl', format = 'newline_delimited', filename = true,
                   columns = {lib: 'VARCHAR', fn: 'VARCHAR', category: 'VARCHAR', action: 'VARCHAR', value: 'VARCHAR'})
    WHERE lib = 'UsageJournal' AND fn = 'UTLogEvent'
),
definitions AS (
    SELECT category, action, labels, absent
    FROM read_json('fixed_labels.jsonl', format = 'newline_delimited',
                   columns = {category: 'VARCHAR', action: 'VARCHAR', labels: 'VARCHAR[]', absent: 'BOOLEAN'})
)
SELECT e.journal, e.category, e.action, e.value
FROM events e JOIN definitions d ON e.category = d.category AND e.action = d.action
WHERE CASE WHEN e.value IS NULL THEN NOT d.absent ELSE NOT list_contains(d.labels, e.value) END
ORDER BY e.journal, e.category, e.action, e.value;
