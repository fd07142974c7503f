// The console's behaviour: login, the live watch table (filtered, sorted and paged here), a row's detail and history, adding and deleting rows, the alert settings with a test message per channel.
'use strict';

(() => {
  const PAGE_SIZE = 100;
  const STATE_KINDS = ['valid', 'gone', 'failed', 'unchecked'];
  // Columns of the table, in order; `num` columns sort as numbers and align right.
  const COLUMNS = [
    { key: 'row', label: '序号', num: true },
    { key: 'qq', label: '对方联系QQ' },
    { key: 'title', label: '商品标题' },
    { key: 'product_id', label: 'ID' },
    { key: 'sales_at_add', label: '添加时销量', num: true },
    { key: 'sales_now', label: '现在销量', num: true },
    { key: 'sold', label: '预计卖出', num: true },
    { key: 'coupon_total', label: '券总数量', num: true },
    { key: 'claimed_at_add', label: '添加时已领', num: true },
    { key: 'claimed_now', label: '现已领取', num: true },
    { key: 'rate', label: '转换率', num: true },
    { key: 'state', label: '单子状态' },
    { key: 'checked_at', label: '检测时间' },
  ];
  const DETAIL_FIELDS = [
    ['row', '序号'], ['title', '商品标题'], ['product_id', '商品ID'], ['qq', '对方联系QQ'],
    ['state', '单子状态'], ['checked_at', '检测时间'], ['sales_at_add', '添加时销量'],
    ['sales_now', '现在销量'], ['sold', '预计卖出'], ['coupon_total', '券总数量'],
    ['claimed_at_add', '添加时已领'], ['claimed_now', '现已领取'], ['rate', '转换率'],
    ['product_link', '商品链接'], ['coupon_link', '优惠券地址'],
  ];

  const STATE_LABELS = { valid: '正常', gone: '领光', failed: '失败', unchecked: '未检测' };
  const EVENT_LABELS = {
    coupon_gone: '券失效', coupon_back: '券恢复', check_failed: '检测失败', coupon_low: '余券不多',
    sales_surge: '销量激增', throttled: '被限流', throttle_over: '限流结束',
  };

  const $ = (id) => document.getElementById(id);
  const collator = new Intl.Collator('zh-CN', { numeric: true });

  const view = {
    rows: [],          // every row, in the table's own order
    byKey: new Map(),  // key -> row
    shown: [],         // rows after filter and sort
    page: 0,
    q: '',
    state: '',
    sort: '',
    order: 'asc',
    detailKey: '',
  };
  let events = null;
  let chart = null;
  let chartLoading = null;
  let status = null;
  let nextPassTimer = 0;

  // ---- API ----------------------------------------------------------------------------------

  class ApiError extends Error {
    constructor(status, message, cause) {
      super(message);
      this.status = status;
      this.cause = cause || '';
    }
  }

  // Every request carries the header the server asks of state-changing ones; a 401 anywhere
  // means the session is gone, so the login form comes back.
  async function api(method, path, body) {
    const init = {
      method,
      credentials: 'same-origin',
      headers: { 'X-Requested-With': 'korvane' },
      cache: 'no-store',
    };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    let response;
    try {
      response = await fetch(path, init);
    } catch (e) {
      throw new ApiError(0, '无法连接到程序，请确认它仍在运行');
    }
    if (response.status === 204) return null;
    const text = await response.text();
    let data = null;
    if (text) {
      try {
        data = JSON.parse(text);
      } catch (e) {
        data = null;
      }
    }
    if (!response.ok) {
      const message = data && typeof data.error === 'string' ? data.error : `HTTP ${response.status}`;
      const cause = data && typeof data.cause === 'string' ? data.cause : '';
      if (response.status === 401 && path !== '/api/login') showLogin();
      throw new ApiError(response.status, message, cause);
    }
    return data;
  }

  // ---- Login --------------------------------------------------------------------------------

  function showLogin(message) {
    closeEvents();
    for (const d of document.querySelectorAll('dialog[open]')) d.close();
    $('app').hidden = true;
    $('login').hidden = false;
    $('login-error').textContent = message || '';
    $('login-token').focus();
  }

  async function login(event) {
    event.preventDefault();
    const button = $('login-submit');
    const token = $('login-token').value.trim();
    $('login-error').textContent = '';
    if (!token) return;
    button.disabled = true;
    try {
      await api('POST', '/api/login', { token });
      $('login-token').value = '';
      await start();
    } catch (e) {
      $('login-error').textContent = e.status === 401 ? '访问令牌不正确' : e.message;
    } finally {
      button.disabled = false;
    }
  }

  async function logout() {
    try {
      await api('POST', '/api/logout');
    } catch (e) {
      // The session ends here either way.
    }
    view.rows = [];
    view.byKey.clear();
    renderTable();
    showLogin();
  }

  // ---- Start and data -----------------------------------------------------------------------

  async function start() {
    let rows;
    try {
      [status, rows] = await Promise.all([api('GET', '/api/status'), api('GET', '/api/rows')]);
    } catch (e) {
      if (e.status !== 401) showLogin(e.message);
      return;
    }
    $('login').hidden = true;
    $('app').hidden = false;
    setRows(rows);
    renderStatus();
    openEvents();
  }

  function setRows(rows) {
    view.rows = Array.isArray(rows) ? rows : [];
    view.byKey = new Map();
    for (const row of view.rows) {
      prepare(row);
      view.byKey.set(row.key, row);
    }
    applyView(false);
  }

  // Lower-case search text and sort keys, computed once per row version.
  function prepare(row) {
    row._search = [row.title, row.product_id, row.qq, row.coupon_link]
      .map((v) => String(v ?? '').toLowerCase())
      .join('\n');
    row._stale = new Set(Array.isArray(row.stale) ? row.stale : []);
    return row;
  }

  let refetchTimer = 0;
  function refetchRows() {
    clearTimeout(refetchTimer);
    refetchTimer = setTimeout(async () => {
      try {
        setRows(await api('GET', '/api/rows'));
        refreshStatus();
      } catch (e) {
        if (e.status !== 401) toast(`刷新列表失败：${e.message}`);
      }
    }, 250);
  }

  let statusTimer = 0;
  function refreshStatus() {
    clearTimeout(statusTimer);
    statusTimer = setTimeout(async () => {
      try {
        status = await api('GET', '/api/status');
        renderStatus();
      } catch (e) {
        // The stream or the next change tries again.
      }
    }, 300);
  }

  // ---- Header -------------------------------------------------------------------------------

  function renderStatus() {
    if (!status) return;
    const counts = status.counts || {};
    for (const kind of STATE_KINDS) $(`count-${kind}`).textContent = String(counts[kind] ?? 0);
    $('version').textContent = status.version ? `版本 ${status.version}` : '';
    renderPass();
  }

  function renderPass() {
    const el = $('pass');
    const pass = (status && status.pass) || {};
    clearTimeout(nextPassTimer);
    el.classList.toggle('running', !!pass.running);
    if (status && status.monitoring === false) {
      el.textContent = '监视未运行';
    } else if (pass.running) {
      const waiting = pass.waiting ? `  ${pass.waiting}` : '';
      el.textContent = `第 ${pass.number} 轮检测中 ${pass.done}/${pass.total}${waiting}`;
    } else if (status && status.next_pass_start) {
      el.textContent = `下一轮 ${shortTime(status.next_pass_start)}`;
    } else if (status && status.last_pass_end) {
      el.textContent = `上一轮结束于 ${shortTime(status.last_pass_end)}`;
    } else {
      el.textContent = '监视未开始';
    }
  }

  // "2026-12-13T10:20:00+08:00" as the program's own clock reads it: "2026-12-13 10:20:00".
  function localTime(iso) {
    const s = String(iso ?? '');
    const m = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2}(?::\d{2})?)/.exec(s);
    return m ? `${m[1]} ${m[2]}` : s;
  }

  function shortTime(iso) {
    const s = localTime(iso);
    const today = localTime(new Date(Date.now() - new Date().getTimezoneOffset() * 60000).toISOString());
    return s.slice(0, 10) === today.slice(0, 10) ? s.slice(11) : s;
  }

  // ---- Filter, sort, page -------------------------------------------------------------------

  function numeric(value) {
    if (typeof value === 'number') return value;
    const n = parseFloat(String(value ?? '').replace(/[,%\s]/g, ''));
    return Number.isFinite(n) ? n : null;
  }

  function comparator(key, order) {
    const column = COLUMNS.find((c) => c.key === key);
    const sign = order === 'desc' ? -1 : 1;
    if (column && column.num) {
      // Rows without a figure go last in either order.
      return (a, b) => {
        const x = numeric(a[key]);
        const y = numeric(b[key]);
        if (x === null || y === null) return (x === null) - (y === null) || a.row - b.row;
        return sign * (x - y) || a.row - b.row;
      };
    }
    return (a, b) => sign * collator.compare(String(a[key] ?? ''), String(b[key] ?? '')) || a.row - b.row;
  }

  // keepPage: a live update keeps the reader where they are; a new search starts at page one.
  function applyView(keepPage) {
    const q = view.q.trim().toLowerCase();
    let shown = view.rows;
    if (q || view.state) {
      const terms = q.split(/\s+/).filter(Boolean);
      shown = shown.filter((row) =>
        (!view.state || row.state_kind === view.state) &&
        terms.every((t) => row._search.includes(t)));
    } else {
      shown = shown.slice();
    }
    if (view.sort) shown.sort(comparator(view.sort, view.order));
    view.shown = shown;
    const pages = Math.max(1, Math.ceil(shown.length / PAGE_SIZE));
    view.page = keepPage ? Math.min(view.page, pages - 1) : 0;
    renderTable();
  }

  let filterTimer = 0;
  function applyViewSoon() {
    clearTimeout(filterTimer);
    filterTimer = setTimeout(() => applyView(false), 120);
  }

  function setSort(key) {
    // A header's first click sorts ascending, the second descending, the third back to the
    // table's own order, as in the program's window.
    if (view.sort !== key) {
      view.sort = key;
      view.order = 'asc';
    } else if (view.order === 'asc') {
      view.order = 'desc';
    } else {
      view.sort = '';
      view.order = 'asc';
    }
    syncSortControls();
    applyView(false);
  }

  function syncSortControls() {
    for (const th of document.querySelectorAll('#rows thead th')) {
      const on = th.dataset.key === view.sort;
      th.classList.toggle('sorted-asc', on && view.order === 'asc');
      th.classList.toggle('sorted-desc', on && view.order === 'desc');
      th.setAttribute('aria-sort', on ? (view.order === 'asc' ? 'ascending' : 'descending') : 'none');
    }
    const select = $('sort-select');
    select.value = [...select.options].some((o) => o.value === view.sort) ? view.sort : '';
    $('sort-order').textContent = view.order === 'asc' ? '升序' : '降序';
  }

  // ---- Table --------------------------------------------------------------------------------

  function stateClass(row) {
    return `state-${STATE_KINDS.includes(row.state_kind) ? row.state_kind : 'unchecked'}`;
  }

  function buildRow(row) {
    const tr = document.createElement('tr');
    tr.className = stateClass(row);
    tr.tabIndex = 0;
    tr.dataset.key = row.key;
    for (const column of COLUMNS) {
      const td = document.createElement('td');
      td.className = `c-${column.key}`;
      if (column.num) td.classList.add('num');
      if (row._stale.has(column.key)) {
        td.classList.add('stale');
        td.title = '上次检测未能读到，显示的是更早的值';
      }
      td.dataset.label = column.label;
      if (column.key === 'state') {
        // The short name of the state fits the column; the program's own words are its tip.
        const badge = document.createElement('span');
        badge.className = 'state-badge';
        badge.textContent = STATE_LABELS[row.state_kind] || String(row.state ?? '');
        badge.title = String(row.state ?? '');
        td.append(badge);
      } else if (column.key === 'checked_at') {
        // The year is dropped in the table; the detail shows it.
        td.textContent = localTime(row.checked_at).slice(5) || '—';
      } else {
        td.textContent = String(row[column.key] ?? '');
      }
      if (column.key === 'title') td.title = String(row.title ?? '');
      tr.append(td);
    }
    return tr;
  }

  function renderTable() {
    const body = $('rows-body');
    const start = view.page * PAGE_SIZE;
    const slice = view.shown.slice(start, start + PAGE_SIZE);
    const fragment = document.createDocumentFragment();
    for (const row of slice) fragment.append(buildRow(row));
    body.replaceChildren(fragment);
    const pages = Math.max(1, Math.ceil(view.shown.length / PAGE_SIZE));
    $('page-info').textContent = `第 ${view.page + 1} / ${pages} 页`;
    $('page-prev').disabled = view.page === 0;
    $('page-next').disabled = view.page >= pages - 1;
    $('empty').hidden = view.shown.length > 0 || view.rows.length === 0 && !view.q && !view.state;
    $('shown').textContent = view.shown.length === view.rows.length
      ? `共 ${view.rows.length} 条`
      : `显示 ${view.shown.length} / ${view.rows.length} 条`;
  }

  // A changed row is redrawn where it stands; the view is filtered and sorted again a moment
  // later only when a filter or sort could move it.
  // A checked row's event carries what the check wrote; the rest of the row stays as it was.
  function replaceRow(change) {
    if (!change || typeof change.key !== 'string') return;
    const old = view.byKey.get(change.key);
    if (!old) {
      refetchRows();
      return;
    }
    const row = prepare(Object.assign({}, old, change));
    view.rows[view.rows.indexOf(old)] = row;
    view.byKey.set(row.key, row);
    const i = view.shown.indexOf(old);
    if (i >= 0) view.shown[i] = row;
    const tr = document.querySelector(`#rows-body tr[data-key="${CSS.escape(row.key)}"]`);
    if (tr) {
      const fresh = buildRow(row);
      fresh.classList.add('changed');
      tr.replaceWith(fresh);
    }
    if (view.q || view.state || view.sort) {
      clearTimeout(liveTimer);
      liveTimer = setTimeout(() => applyView(true), 500);
    }
    if (view.detailKey === row.key && $('detail').open) fillDetail(row, false);
  }
  let liveTimer = 0;

  function removeRow(key) {
    const row = view.byKey.get(key);
    if (!row) return;
    view.byKey.delete(key);
    view.rows.splice(view.rows.indexOf(row), 1);
    applyView(true);
  }

  // ---- Live updates -------------------------------------------------------------------------

  function openEvents() {
    closeEvents();
    const source = new EventSource('/api/events');
    events = source;
    source.addEventListener('open', () => {
      $('stream-state').textContent = '· 实时更新中';
    });
    source.addEventListener('progress', (e) => {
      const pass = parse(e.data);
      if (!pass || !status) return;
      const wasRunning = status.pass && status.pass.running;
      status.pass = pass;
      renderPass();
      // The next pass's time and the counts are the server's to say once a pass ends.
      if (wasRunning && !pass.running) refreshStatus();
    });
    source.addEventListener('row', (e) => {
      replaceRow(parse(e.data));
      refreshStatus();
    });
    source.addEventListener('rows', (e) => {
      const change = parse(e.data) || {};
      if (typeof change.deleted === 'string') {
        removeRow(change.deleted);
        if (view.detailKey === change.deleted && $('detail').open) $('detail').close();
      }
      // Row numbers after the change are the server's; the list is read again.
      refetchRows();
    });
    source.addEventListener('alert', (e) => {
      const alert = parse(e.data);
      if (alert) toast(String(alert.text || alert.title || ''), `alert-${alertClass(alert.kind)}`);
    });
    source.addEventListener('notice', (e) => {
      const notice = parse(e.data);
      if (notice) toast(String(notice.text ?? ''));
    });
    source.addEventListener('error', () => {
      if (events !== source) return;
      $('stream-state').textContent = '· 实时更新已断开，正在重连';
      // The stream cannot tell a 401 apart; the status request can.
      api('GET', '/api/status').then((s) => {
        status = s;
        renderStatus();
        if (source.readyState === EventSource.CLOSED && events === source) {
          setTimeout(() => { if (events === source) openEvents(); }, 3000);
        }
      }).catch(() => {});
    });
  }

  function closeEvents() {
    if (events) events.close();
    events = null;
    $('stream-state').textContent = '';
  }

  function parse(text) {
    try {
      return JSON.parse(text);
    } catch (e) {
      return null;
    }
  }

  function alertClass(kind) {
    const k = String(kind ?? '');
    if (k.includes('gone')) return 'gone';
    if (k.includes('back')) return 'back';
    if (k.includes('fail')) return 'failed';
    return 'other';
  }

  function toast(text, extraClass) {
    if (!text) return;
    const box = $('toasts');
    const item = document.createElement('div');
    item.className = 'toast';
    if (extraClass) item.classList.add(extraClass);
    item.setAttribute('role', 'status');
    const span = document.createElement('span');
    span.textContent = text;
    const close = document.createElement('button');
    close.type = 'button';
    close.textContent = '×';
    close.setAttribute('aria-label', '关闭');
    close.addEventListener('click', () => item.remove());
    item.append(span, close);
    box.append(item);
    while (box.children.length > 5) box.firstElementChild.remove();
    setTimeout(() => item.remove(), 10000);
  }

  // ---- Detail -------------------------------------------------------------------------------

  // Only web addresses become links: a row's text never turns into script.
  function safeHref(value) {
    try {
      const url = new URL(String(value ?? ''));
      return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : '';
    } catch (e) {
      return '';
    }
  }

  function setLink(a, href) {
    if (href) {
      a.href = href;
      a.classList.remove('unavailable');
    } else {
      a.removeAttribute('href');
      a.classList.add('unavailable');
    }
  }

  function fillDetail(row, withHistory) {
    $('detail-title').textContent = String(row.title || row.product_id || '');
    const dl = $('detail-fields');
    const fragment = document.createDocumentFragment();
    for (const [key, label] of DETAIL_FIELDS) {
      const dt = document.createElement('dt');
      dt.textContent = label;
      const dd = document.createElement('dd');
      dd.textContent = key === 'checked_at' ? localTime(row[key]) || '—' : String(row[key] ?? '');
      if (row._stale.has(key)) {
        dd.classList.add('stale');
        dd.title = '上次检测未能读到，显示的是更早的值';
      }
      if (key === 'state') dd.classList.add(stateClass(row), 'state-badge');
      fragment.append(dt, dd);
    }
    dl.replaceChildren(fragment);
    setLink($('detail-product'), safeHref(row.product_link));
    setLink($('detail-coupon'), safeHref(row.coupon_link));
    setLink($('detail-history-csv'),
      row.product_id ? `/api/history.csv?product=${encodeURIComponent(row.product_id)}` : '');
    if (withHistory) loadHistory(row);
  }

  function openDetail(key) {
    const row = view.byKey.get(key);
    if (!row) return;
    view.detailKey = key;
    fillDetail(row, true);
    if (!$('detail').open) $('detail').showModal();
  }

  function loadChartLibrary() {
    if (window.Chart) return Promise.resolve(window.Chart);
    if (!chartLoading) {
      chartLoading = new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = '/chart.min.js';
        script.addEventListener('load', () => resolve(window.Chart));
        script.addEventListener('error', () => {
          chartLoading = null;
          reject(new Error('图表库未能载入'));
        });
        document.head.append(script);
      });
    }
    return chartLoading;
  }

  async function loadHistory(row) {
    const note = $('history-note');
    note.textContent = '正在读取检测历史…';
    if (chart) {
      chart.destroy();
      chart = null;
    }
    let records;
    let Chart;
    try {
      [records, Chart] = await Promise.all([
        api('GET', `/api/rows/${encodeURIComponent(row.key)}/history`),
        loadChartLibrary(),
      ]);
    } catch (e) {
      if (e.status !== 401) note.textContent = `检测历史读取失败：${e.message}`;
      return;
    }
    if (view.detailKey !== row.key) return;
    records = Array.isArray(records) ? records : [];
    drawHistory(Chart, records);
    note.textContent = records.length
      ? `共 ${records.length} 条检测记录` + (records.some((r) => changed(records, r)) ? '，圆点较大处为状态变化' : '')
      : '还没有检测记录';
  }

  function changed(records, r) {
    const i = records.indexOf(r);
    return i > 0 && records[i - 1].state !== r.state;
  }

  function figure(value) {
    const n = Number(value);
    return value === '' || value === null || value === undefined || !Number.isFinite(n) ? null : n;
  }

  function drawHistory(Chart, records) {
    const canvas = $('history-chart');
    const labels = records.map((r) => localTime(r.checked_at).slice(5, 16));
    // A state change gets a larger point, coloured as the row would be.
    const radius = records.map((r) => (changed(records, r) ? 6 : 2));
    const stateColour = records.map((r) => {
      const s = String(r.state ?? '');
      if (r.failed) return '#a15c00';
      if (s.includes('领光') || s.includes('不存在')) return '#b42318';
      return s.includes('正常') ? '#16713a' : '#5b6270';
    });
    chart = new Chart(canvas, {
      type: 'line',
      data: {
        labels,
        datasets: [
          {
            label: '现在销量',
            data: records.map((r) => figure(r.sales_now)),
            borderColor: '#2563eb',
            backgroundColor: '#2563eb',
            pointRadius: radius,
            pointBackgroundColor: stateColour,
            yAxisID: 'sales',
            spanGaps: true,
            tension: 0.2,
          },
          {
            label: '现已领取',
            data: records.map((r) => figure(r.claimed_now)),
            borderColor: '#d97706',
            backgroundColor: '#d97706',
            pointRadius: radius,
            pointBackgroundColor: stateColour,
            yAxisID: 'claimed',
            spanGaps: true,
            tension: 0.2,
          },
        ],
      },
      options: {
        responsive: true,
        maintainAspectRatio: false,
        animation: false,
        interaction: { mode: 'index', intersect: false },
        scales: {
          sales: { type: 'linear', position: 'left', title: { display: true, text: '销量' } },
          claimed: {
            type: 'linear',
            position: 'right',
            grid: { drawOnChartArea: false },
            title: { display: true, text: '已领' },
          },
        },
        plugins: {
          tooltip: {
            callbacks: {
              afterBody: (items) => {
                const r = records[items[0].dataIndex];
                const lines = [String(r.state ?? '')];
                if (Number(r.checks) > 1) {
                  lines.push(`连续 ${r.checks} 次相同，最后一次 ${localTime(r.last_checked_at)}`);
                }
                return lines;
              },
            },
          },
        },
      },
    });
  }

  // ---- Delete -------------------------------------------------------------------------------

  function confirmDialog(text) {
    return new Promise((resolve) => {
      const dialog = $('confirm');
      $('confirm-text').textContent = text;
      const done = (answer) => {
        $('confirm-ok').removeEventListener('click', ok);
        $('confirm-cancel').removeEventListener('click', cancel);
        dialog.removeEventListener('close', cancel);
        if (dialog.open) dialog.close();
        resolve(answer);
      };
      const ok = () => done(true);
      const cancel = () => done(false);
      $('confirm-ok').addEventListener('click', ok);
      $('confirm-cancel').addEventListener('click', cancel);
      dialog.addEventListener('close', cancel);
      dialog.showModal();
    });
  }

  async function deleteCurrent() {
    const row = view.byKey.get(view.detailKey);
    if (!row) return;
    const name = row.title || row.product_id;
    if (!(await confirmDialog(`确定删除“${name}”吗？它的检测历史会保留。`))) return;
    const button = $('detail-delete');
    button.disabled = true;
    try {
      await api('DELETE', `/api/rows/${encodeURIComponent(row.key)}`);
      removeRow(row.key);
      $('detail').close();
      toast(`已删除：${name}`);
    } catch (e) {
      if (e.status === 404) {
        removeRow(row.key);
        $('detail').close();
        toast('该商品已不在列表中');
      } else if (e.status !== 401) {
        toast(`删除失败：${e.message}`);
      }
    } finally {
      button.disabled = false;
    }
  }

  // ---- Add ----------------------------------------------------------------------------------

  let addMode = 'links';
  function setAddMode(mode) {
    addMode = mode;
    $('add-links').hidden = mode !== 'links';
    $('add-text').hidden = mode !== 'text';
    for (const [id, m] of [['add-tab-links', 'links'], ['add-tab-text', 'text']]) {
      $(id).classList.toggle('active', m === mode);
      $(id).setAttribute('aria-selected', String(m === mode));
    }
  }

  function openAdd() {
    $('add-error').textContent = '';
    $('add-cause').textContent = '';
    $('add').showModal();
    (addMode === 'links' ? $('add-product') : $('add-promotion')).focus();
  }

  async function submitAdd(event) {
    event.preventDefault();
    const button = $('add-submit');
    if (button.disabled) return;
    let body;
    if (addMode === 'links') {
      body = { product_link: $('add-product').value.trim(), coupon_link: $('add-coupon').value.trim() };
      if (!body.product_link || !body.coupon_link) {
        $('add-error').textContent = '请填写商品链接和优惠券链接';
        $('add-cause').textContent = '';
        return;
      }
      const qq = $('add-qq').value.trim();
      const title = $('add-title').value.trim();
      if (qq) body.qq = qq;
      if (title) body.title = title;
    } else {
      body = { promotion_text: $('add-promotion').value };
      if (!body.promotion_text.trim()) {
        $('add-error').textContent = '请粘贴推广文案';
        $('add-cause').textContent = '';
        return;
      }
    }
    $('add-error').textContent = '';
    $('add-cause').textContent = '';
    button.disabled = true;
    button.classList.add('busy');
    button.textContent = '正在读取商品信息…';
    try {
      const row = await api('POST', '/api/rows', body);
      if (row && typeof row.key === 'string' && !view.byKey.has(row.key)) {
        prepare(row);
        view.rows.push(row);
        view.byKey.set(row.key, row);
        applyView(true);
      }
      refreshStatus();
      for (const id of ['add-product', 'add-coupon', 'add-qq', 'add-title', 'add-promotion']) $(id).value = '';
      $('add').close();
      toast(`已添加：${row && (row.title || row.product_id) || ''}`);
    } catch (e) {
      if (e.status !== 401) {
        $('add-error').textContent = e.message;
        $('add-cause').textContent = e.cause;
      }
    } finally {
      button.disabled = false;
      button.classList.remove('busy');
      button.textContent = '添加';
    }
  }

  // ---- Alert settings -----------------------------------------------------------------------

  function alertFields(s) {
    const yes = (b) => (b ? '开' : '关');
    return [
      ['桌面提醒', yes(s.desktop)], ['声音提醒', yes(s.sound)],
      ['失效提醒', yes(s.on_coupon_gone)], ['恢复提醒', yes(s.on_coupon_back)],
      ['失败提醒', `${yes(s.on_check_failed)}（连续 ${s.failure_threshold} 次）`],
      ['余券提醒', s.low_coupon_percent > 0 ? `剩余不多于 ${s.low_coupon_percent}%` : '不提醒'],
      ['销量激增', s.sales_surge_units > 0 ? `两次检测间增加 ${s.sales_surge_units} 件` : '不提醒'],
      ['日报时间', s.report_time || '不发日报'],
    ];
  }

  function channelLine(c) {
    const events = c.events === null ? '全部提醒'
      : c.events.length === 0 ? '不收提醒' : c.events.map((e) => EVENT_LABELS[e] || e).join('、');
    const parts = [c.server || '默认服务器', events];
    if (c.daily_report) parts.push('日报');
    if (c.recipients > 0) parts.push(`${c.recipients} 个收件人`);
    return parts.join(' · ');
  }

  function renderAlerts(s) {
    const fields = $('alerts-fields');
    fields.replaceChildren();
    for (const [label, value] of alertFields(s)) {
      const dt = document.createElement('dt');
      dt.textContent = label;
      const dd = document.createElement('dd');
      dd.textContent = value;
      fields.append(dt, dd);
    }
    const list = $('alerts-channels');
    list.replaceChildren();
    if (!s.channels.length) {
      const li = document.createElement('li');
      li.className = 'muted';
      li.textContent = '没有设置推送渠道';
      list.append(li);
    }
    for (const c of s.channels) {
      const li = document.createElement('li');
      li.className = 'channel';
      li.dataset.number = String(c.number);
      const head = document.createElement('b');
      head.textContent = `推送${c.number} ${c.kind}`;
      const line = document.createElement('span');
      line.className = 'muted';
      line.textContent = channelLine(c);
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = '发送测试消息';
      const result = document.createElement('span');
      result.className = 'test-result';
      result.setAttribute('role', 'status');
      button.addEventListener('click', () => sendTest(c.number, button, result));
      li.append(head, line, button, result);
      list.append(li);
    }
  }

  async function sendTest(number, button, result) {
    button.disabled = true;
    result.textContent = '正在发送…';
    result.classList.remove('error');
    try {
      const answer = await api('POST', '/api/alert-settings/test', { channel: number });
      result.textContent = `测试结果：${answer.text}`;
      result.classList.toggle('error', !answer.delivered);
    } catch (e) {
      result.textContent = e.message;
      result.classList.add('error');
    } finally {
      button.disabled = false;
    }
  }

  async function openAlerts() {
    $('alerts-error').textContent = '';
    $('alerts-fields').replaceChildren();
    $('alerts-channels').replaceChildren();
    $('alerts').showModal();
    try {
      renderAlerts(await api('GET', '/api/alert-settings'));
    } catch (e) {
      if (e.status !== 401) $('alerts-error').textContent = e.message;
    }
  }

  // ---- Wiring -------------------------------------------------------------------------------

  function wire() {
    $('login-form').addEventListener('submit', login);
    $('logout').addEventListener('click', logout);
    $('search').addEventListener('input', (e) => {
      view.q = e.target.value;
      applyViewSoon();
    });
    $('state-filter').addEventListener('change', (e) => {
      view.state = e.target.value;
      applyView(false);
    });
    for (const th of document.querySelectorAll('#rows thead th')) {
      th.tabIndex = 0;
      th.addEventListener('click', () => setSort(th.dataset.key));
      th.addEventListener('keydown', (e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          setSort(th.dataset.key);
        }
      });
    }
    $('sort-select').addEventListener('change', (e) => {
      view.sort = e.target.value;
      syncSortControls();
      applyView(false);
    });
    $('sort-order').addEventListener('click', () => {
      view.order = view.order === 'asc' ? 'desc' : 'asc';
      syncSortControls();
      applyView(false);
    });
    $('page-prev').addEventListener('click', () => turnPage(-1));
    $('page-next').addEventListener('click', () => turnPage(1));
    const body = $('rows-body');
    body.addEventListener('click', (e) => {
      const tr = e.target.closest('tr');
      if (tr) openDetail(tr.dataset.key);
    });
    body.addEventListener('keydown', (e) => {
      const tr = e.target.closest('tr');
      if (tr && e.key === 'Enter') openDetail(tr.dataset.key);
    });
    $('detail-close').addEventListener('click', () => $('detail').close());
    $('detail').addEventListener('close', () => {
      view.detailKey = '';
      if (chart) {
        chart.destroy();
        chart = null;
      }
    });
    $('detail-delete').addEventListener('click', deleteCurrent);
    $('add-open').addEventListener('click', openAdd);
    $('add-close').addEventListener('click', () => $('add').close());
    $('add-tab-links').addEventListener('click', () => setAddMode('links'));
    $('add-tab-text').addEventListener('click', () => setAddMode('text'));
    $('add-form').addEventListener('submit', submitAdd);
    $('alerts-open').addEventListener('click', openAlerts);
    $('alerts-close').addEventListener('click', () => $('alerts').close());
    syncSortControls();
  }

  function turnPage(step) {
    const pages = Math.max(1, Math.ceil(view.shown.length / PAGE_SIZE));
    view.page = Math.min(pages - 1, Math.max(0, view.page + step));
    renderTable();
    document.querySelector('.table-wrap').scrollIntoView({ block: 'start' });
  }

  wire();
  start();
})();
