-- What `waymark-host summary` totals, for every journal in journals/ and for
-- all of them together: one GROUPING SETS query, one pass, a row per total.
--   what      'event' (usage events), 'group' (data groups opened) or
--             'start' (starts of the improvement program)
--   journal   the file
--   category  an event's category
--   item      an event's action, a group's name
--   level     GROUPING(journal, category, item): a bit for each column
--             totalled over (NULL there means "all"): 4 journal, 2
--             category, 1 item. So 0 counts an event's action or a
--             group's name in one journal, 1 an event category, 3 a
--             journal's whole; 4, 5 and 7 the same over all the journals.
--   n         how many
-- A group or a start has no category (nor a start an item): those columns
-- are NULL throughout, and the totals of a coarser level repeat the finer.
WITH records AS (
    SELECT filename AS journal,
           CASE fn WHEN 'UTLogEvent' THEN 'event' WHEN 'UTNewDataGroup' THEN 'group' ELSE 'start' END AS what,
           CASE WHEN fn = 'UTLogEvent' THEN category END AS category,
           CASE fn WHEN 'UTLogEvent' THEN action WHEN 'UTNewDataGroup' THEN name END AS item
    FROM read_json('journals/*.jsonl', format = 'newline_delimited', filename = true,
                   columns = {lib: 'VARCHAR', fn: 'VARCHAR', category: 'VARCHAR', action: 'VARCHAR', name: 'VARCHAR'})
    WHERE lib = 'UsageJournal' AND fn IN ('UTLogEvent', 'UTNewDataGroup')
       OR lib = 'CorvanePIP' AND fn = 'CorvanePIPInitializeW'
)
SELECT what, journal, category, item, GROUPING(journal, category, item) AS level, count(*) AS n
FROM records
GROUP BY what, GROUPING SETS ((journal, category, item), (journal, category), (journal),
                              (category, item), (category), ())
ORDER BY what, level, journal, category, item;
