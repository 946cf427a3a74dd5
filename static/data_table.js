/*
 * Sortable, filterable tables for every list page.
 *
 *   const table = DataTable.create({
 *     table: document.getElementById('users-table'),   // an empty <table class="data-table">
 *     filter: document.getElementById('user-filter'),  // optional <input type="search">
 *     count: document.getElementById('user-count'),    // optional: "3 of 5 users"
 *     noun: 'users',
 *     columns: [
 *       { key: 'username', label: 'Username' },
 *       { key: 'id', label: 'ID', type: 'number' },
 *       { key: 'last_login', label: 'Last login', render: (row) => node-or-text },
 *       { key: 'actions', label: '', sortable: false, render: (row) => buttons, className: 'actions-cell' },
 *     ],
 *     sort: { key: 'username', dir: 'asc' },
 *     empty: 'No users',
 *   });
 *   table.setRows(rows);
 *
 * Sorting compares `value(row)` (default row[key]); numbers numerically, text naturally
 * ("sw2" before "sw10"), empty values last. The filter matches rows whose cells contain
 * every word typed, case ignored. The table's state lives here; rows are plain objects.
 */
(function () {
  'use strict';

  const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

  function isEmpty(value) {
    return value === undefined || value === null || value === '';
  }

  function compareValues(a, b, type) {
    if (isEmpty(a) && isEmpty(b)) return 0;
    if (isEmpty(a)) return 1;
    if (isEmpty(b)) return -1;
    if (type === 'number') {
      const x = Number(a);
      const y = Number(b);
      if (!Number.isNaN(x) && !Number.isNaN(y)) return x - y;
    }
    if (typeof a === 'boolean' || typeof b === 'boolean') return (a ? 1 : 0) - (b ? 1 : 0);
    return collator.compare(String(a), String(b));
  }

  function create(options) {
    const table = options.table;
    const columns = options.columns;
    const noun = options.noun || 'rows';
    // "1 user", not "1 users"; `nounOne` for a plural that is not the singular with an "s".
    const one = options.nounOne || noun.replace(/s$/, '');
    let rows = [];
    let sort = options.sort ? { key: options.sort.key, dir: options.sort.dir || 'asc' } : null;
    let filterText = '';
    let emptyText = options.empty;

    table.classList.add('data-table');
    table.replaceChildren();
    const thead = document.createElement('thead');
    const headRow = document.createElement('tr');
    const tbody = document.createElement('tbody');
    thead.appendChild(headRow);
    table.appendChild(thead);
    table.appendChild(tbody);

    const headers = columns.map((column) => {
      const th = document.createElement('th');
      th.scope = 'col';
      th.textContent = column.label || '';
      th.dataset.key = column.key;
      if (column.headerClass) th.className = column.headerClass;
      if (column.sortable !== false) {
        th.classList.add('sortable');
        th.tabIndex = 0;
        th.title = 'Sort by ' + (column.label || column.key);
        const toggle = () => {
          if (sort && sort.key === column.key) sort.dir = sort.dir === 'asc' ? 'desc' : 'asc';
          else sort = { key: column.key, dir: 'asc' };
          render();
        };
        th.addEventListener('click', toggle);
        th.addEventListener('keydown', (e) => {
          if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); toggle(); }
        });
      }
      headRow.appendChild(th);
      return th;
    });

    function valueOf(column, row) {
      return column.value ? column.value(row) : row[column.key];
    }

    function textOf(column, row) {
      if (column.text) return String(column.text(row));
      const value = valueOf(column, row);
      return isEmpty(value) ? '' : String(value);
    }

    function visibleRows() {
      const words = filterText.toLowerCase().split(/\s+/).filter(Boolean);
      let result = rows;
      if (words.length > 0) {
        result = rows.filter((row) => {
          const haystack = columns
            .filter((c) => c.filterable !== false)
            .map((c) => textOf(c, row).toLowerCase())
            .join('\u0001');
          return words.every((w) => haystack.includes(w));
        });
      }
      if (sort) {
        const column = columns.find((c) => c.key === sort.key);
        if (column) {
          const factor = sort.dir === 'desc' ? -1 : 1;
          result = result
            .map((row, index) => ({ row, index }))
            .sort((a, b) => {
              const va = valueOf(column, a.row);
              const vb = valueOf(column, b.row);
              // Empty values stay last whichever way the column is sorted.
              if (isEmpty(va) !== isEmpty(vb)) return isEmpty(va) ? 1 : -1;
              return factor * compareValues(va, vb, column.type) || a.index - b.index;
            })
            .map((x) => x.row);
        }
      }
      return result;
    }

    function cellFor(column, row) {
      const td = document.createElement('td');
      if (column.className) td.className = column.className;
      if (column.type === 'number') td.classList.add('num');
      td.dataset.key = column.key;
      const content = column.render ? column.render(row) : valueOf(column, row);
      if (content instanceof Node) td.appendChild(content);
      else if (Array.isArray(content)) {
        for (const c of content.flat()) {
          if (c === undefined || c === null || c === false) continue;
          td.append(c instanceof Node ? c : String(c));
        }
      }
      else td.textContent = isEmpty(content) ? '' : String(content);
      return td;
    }

    function render() {
      headers.forEach((th, i) => {
        const column = columns[i];
        if (sort && sort.key === column.key) th.setAttribute('aria-sort', sort.dir === 'asc' ? 'ascending' : 'descending');
        else th.removeAttribute('aria-sort');
      });
      const shown = visibleRows();
      const fragment = document.createDocumentFragment();
      if (shown.length === 0) {
        const tr = document.createElement('tr');
        const td = document.createElement('td');
        td.colSpan = columns.length;
        td.className = 'empty-row';
        td.textContent = rows.length === 0 ? (emptyText || 'Nothing to show') : 'No ' + noun + ' match the filter';
        tr.appendChild(td);
        fragment.appendChild(tr);
      } else {
        for (const row of shown) {
          const tr = document.createElement('tr');
          if (options.rowKey) tr.dataset.key = String(row[options.rowKey]);
          if (options.rowClass) {
            const cls = options.rowClass(row);
            if (cls) tr.className = cls;
          }
          for (const column of columns) tr.appendChild(cellFor(column, row));
          fragment.appendChild(tr);
        }
      }
      tbody.replaceChildren(fragment);
      if (options.count) {
        const counted = rows.length === 1 ? one : noun;
        options.count.textContent = shown.length === rows.length
          ? rows.length + ' ' + counted
          : shown.length + ' of ' + rows.length + ' ' + counted;
      }
    }

    if (options.filter) {
      options.filter.addEventListener('input', () => {
        filterText = options.filter.value;
        render();
      });
      filterText = options.filter.value || '';
    }

    render();

    return {
      setRows(newRows) {
        rows = Array.isArray(newRows) ? newRows.slice() : [];
        render();
      },
      get rows() { return rows.slice(); },
      // What the table says when it has no rows (for instance why the list is missing).
      setEmptyText(text) {
        emptyText = text;
        render();
      },
      get visibleRows() { return visibleRows(); },
      setFilter(text) {
        filterText = text || '';
        if (options.filter) options.filter.value = filterText;
        render();
      },
      sortBy(key, dir) {
        sort = { key, dir: dir || 'asc' };
        render();
      },
      refresh: render,
    };
  }

  window.DataTable = { create, compareValues };
})();
