// The session report's only script (the page's Content-Security-Policy
// allows it by its hash and nothing else). It reads the page and changes
// classes and order; it never turns a text of the page into markup, never
// builds a URL and never loads anything, so a text from the journal stays
// a text. The page is complete without it: sorting, the reviewer filter and
// expanding every group for print are what it adds.
'use strict';
(function () {
  document.documentElement.classList.add('js');

  // Sortable tables: a header button sorts by its column, numbers by the
  // cell's data-n, texts without regard to case. Rows of a tfoot stay last.
  const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: false });
  function sortTable(table, column, numeric, th) {
    const ascending = th.getAttribute('aria-sort') === 'ascending'
      ? false : th.getAttribute('aria-sort') === 'descending' ? true : !numeric;
    for (const other of table.tHead.rows[0].cells) other.removeAttribute('aria-sort');
    th.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
    const body = table.tBodies[0];
    const rows = Array.from(body.rows, (row, index) => {
      const cell = row.cells[column];
      const key = numeric ? Number(cell.dataset.n) : (cell.dataset.s !== undefined ? cell.dataset.s : cell.textContent);
      return { row, key, index };
    });
    rows.sort((a, b) => {
      const c = numeric ? a.key - b.key : collator.compare(a.key, b.key);
      return (ascending ? c : -c) || a.index - b.index;
    });
    const ordered = document.createDocumentFragment();
    for (const r of rows) ordered.appendChild(r.row);
    body.appendChild(ordered);
  }
  for (const table of document.querySelectorAll('table.sortable')) {
    Array.from(table.tHead.rows[0].cells).forEach((th, column) => {
      const button = th.querySelector('button');
      if (!button) return;
      button.addEventListener('click', () => sortTable(table, column, button.dataset.sort === 'number', th));
    });
  }

  // The reviewer filter leaves what left as received; the style sheet does
  // the hiding.
  const controls = document.getElementById('controls');
  const reviewer = document.getElementById('reviewer-only');
  if (controls && reviewer) {
    controls.hidden = false;
    const apply = () => document.body.classList.toggle('reviewer-only', reviewer.checked);
    reviewer.addEventListener('change', apply);
    apply();
  }

  // The search box keeps, in every table, the rows that hold its text
  // (a shared part of a description counts as written out), and the data
  // groups whose name or rows hold it; the style sheet does the hiding.
  const search = document.getElementById('search');
  const searchCount = document.getElementById('search-count');
  if (search && searchCount) {
    const rowText = (row) => {
      let text = row.textContent;
      for (const part of row.querySelectorAll('a.part')) text += ' ' + part.title;
      return text.toLocaleLowerCase();
    };
    const rows = Array.from(document.querySelectorAll('main table tbody tr'), (row) => ({ row, text: rowText(row) }));
    const details = Array.from(document.querySelectorAll('details.group'));
    const apply = () => {
      const query = search.value.trim().toLocaleLowerCase();
      let matched = 0;
      for (const r of rows) {
        const miss = query !== '' && !r.text.includes(query);
        r.row.classList.toggle('search-miss', miss);
        if (!miss) ++matched;
      }
      for (const g of details) {
        const summary = g.querySelector('summary').textContent.toLocaleLowerCase();
        const any = query === '' || summary.includes(query) || g.querySelector('tbody tr:not(.search-miss)') !== null;
        g.classList.toggle('search-miss', !any);
        // A group found by its rows opens to show them.
        if (query !== '' && any && !summary.includes(query)) g.open = true;
      }
      searchCount.textContent = query === '' ? '' : `${matched} ${matched === 1 ? 'row matches' : 'rows match'}`;
    };
    search.addEventListener('input', apply);
    apply();
  }

  const groups = () => document.querySelectorAll('details.group');
  const expand = document.getElementById('expand-all');
  const collapse = document.getElementById('collapse-all');
  if (expand && collapse) {
    expand.parentElement.hidden = false;
    expand.addEventListener('click', () => { for (const g of groups()) g.open = true; });
    collapse.addEventListener('click', () => { for (const g of groups()) g.open = false; });
  }

  // A printed report shows every group's keys.
  let closed = [];
  window.addEventListener('beforeprint', () => {
    closed = Array.from(groups()).filter((g) => !g.open);
    for (const g of closed) g.open = true;
  });
  window.addEventListener('afterprint', () => {
    for (const g of closed) g.open = false;
    closed = [];
  });
})();
