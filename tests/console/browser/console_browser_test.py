"""The web console in headless Chromium, on a phone and a desktop screen, served by the real program watching rows on the simulated loopback marketplace."""
# Run with Debian's interpreter (/usr/bin/python3), which has python3-selenium. Exits 77 (a
# skip) only when Chromium or its driver is not installed.

import argparse
import http.server
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

SKIP = 77

# What the demo writer's --markup-title row holds; a page that parses it as markup loses it.
MARKUP_TITLE = '<script>alert("title")</script>"><img src=x onerror=alert(1)>'
DATA_ROWS = 30


def find_browser():
    chromium = shutil.which('chromium') or ('/usr/bin/chromium' if os.path.exists('/usr/bin/chromium') else None)
    driver = shutil.which('chromedriver') or (
        '/usr/bin/chromedriver' if os.path.exists('/usr/bin/chromedriver') else None)
    return chromium, driver


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)
    print(f'  ok: {what}', flush=True)


def wait_for(what, predicate, timeout=15.0, interval=0.1):
    end = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < end:
        try:
            value = predicate()
            if value:
                print(f'  ok: {what}', flush=True)
                return value
        except Exception as e:  # the page may be between renders
            last_error = e
        time.sleep(interval)
    raise Failure(f'timed out: {what}' + (f' ({last_error!r})' if last_error else ''))


class Process:
    """A child whose output goes to a log file and is searchable while it runs."""

    def __init__(self, name, argv, env, log_dir):
        self.name = name
        self.lines = []
        self.log = open(os.path.join(log_dir, f'{name}.log'), 'w', encoding='utf-8')
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode('utf-8', 'replace').rstrip('\n')
            self.lines.append(line)
            self.log.write(line + '\n')
            self.log.flush()

    def find(self, pattern):
        for line in list(self.lines):
            m = re.search(pattern, line)
            if m:
                return m
        return None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.reader.join(timeout=5)
        self.log.close()


class Receiver:
    """A loopback push endpoint that answers 200 and keeps every request's path and body."""

    def __init__(self):
        received = self.received = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers.get('Content-Length') or 0))
                received.append((self.path, body.decode('utf-8', 'replace')))
                self.send_response(200)
                self.send_header('Content-Length', '0')
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()


def add_push_channels(data_dir, receiver_port):
    """Two channels in 配置.ini beside what the demo writer put there: a robot taking two
    events, and one for the daily report alone."""
    path = os.path.join(data_dir, '配置.ini')
    with open(path, 'ab') as f:
        f.write(('[推送2]\r\n推送方式=通用\r\n'
                 f'推送地址=http://127.0.0.1:{receiver_port}/two?key=SECRET2\r\n'
                 '推送事件=coupon_low coupon_gone\r\n推送日报=0\r\n'
                 '[推送3]\r\n推送方式=Server酱\r\n'
                 f'推送地址=http://127.0.0.1:{receiver_port}/three\r\n推送密钥=SCTSECRET3\r\n'
                 '推送事件=无\r\n推送日报=1\r\n').encode('gbk'))


def loopback_env(port):
    env = {k: v for k, v in os.environ.items() if 'proxy' not in k.lower()}
    for var, host in (('MARKET_ITEM_DETAIL_HOST', 'detail'), ('MARKET_SHOP_HOST', 'shop'),
                      ('MARKET_ITEM_HOST', 'item'), ('MARKET_CLICK_HOST', 'click'),
                      ('MARKET_COUPON_SITE_HOST', 'coupon'), ('MARKET_H5_HOST', 'h5')):
        env[var] = f'{host}.localhost:{port}'
    return env


def make_driver(chromium, chromedriver, phone):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for arg in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                '--no-proxy-server', '--disable-extensions', '--no-first-run', '--lang=zh-CN'):
        options.add_argument(arg)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    if phone:
        options.add_experimental_option(
            'mobileEmulation', {'deviceMetrics': {'width': 390, 'height': 844, 'pixelRatio': 1}})
    driver = webdriver.Chrome(service=Service(chromedriver), options=options)
    if not phone:
        # The window's size would include the browser's own frame; the page gets exactly this.
        driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                               {'width': 1280, 'height': 800, 'deviceScaleFactor': 1, 'mobile': False})
    driver.set_script_timeout(30)
    return driver


class ConsoleSession:
    """One browser at one size, walking through the console."""

    def __init__(self, driver, size, base_url, token, screens, market_port, data_dir, receiver):
        self.d = driver
        self.size = size
        self.base = base_url
        self.token = token
        self.screens = screens
        self.market_port = market_port
        self.data_dir = data_dir
        self.receiver = receiver

    def js(self, script, *args):
        return self.d.execute_script(script, *args)

    def shot(self, name):
        path = os.path.join(self.screens, f'{self.size}-{name}.png')
        self.d.save_screenshot(path)
        print(f'  screenshot {path}', flush=True)

    def visible(self, element_id):
        return self.js('const e = document.getElementById(arguments[0]);'
                       'return !!e && !e.hidden && e.getClientRects().length > 0;', element_id)

    def shown_rows(self):
        return self.js("""return [...document.querySelectorAll('#rows-body tr')].map((tr) => ({
            key: tr.dataset.key, cls: tr.className,
            cells: Object.fromEntries([...tr.cells].map((td) => [td.className.split(' ')[0].slice(2), td.textContent]))}));""")

    def total_text(self):
        return self.d.find_element('id', 'shown').text

    def no_alert(self):
        from selenium.common.exceptions import NoAlertPresentException
        try:
            text = self.d.switch_to.alert.text
        except NoAlertPresentException:
            return True
        raise Failure(f'a script from the page data ran: alert "{text}"')

    def type_into(self, element_id, text):
        # As a person would: select what is there and type over it, so the page sees input.
        from selenium.webdriver.common.keys import Keys
        box = self.d.find_element('id', element_id)
        box.send_keys(Keys.CONTROL, 'a')
        box.send_keys(Keys.BACKSPACE)
        if text:
            box.send_keys(text)

    def search(self, text):
        self.type_into('search', text)

    def run(self):
        print(f'[{self.size}] login', flush=True)
        self.d.get(self.base)
        wait_for('login form shown', lambda: self.visible('login'))
        check(not self.visible('app'), 'table hidden before login')
        self.type_into('login-token', 'not-the-token')
        self.d.find_element('id', 'login-submit').click()
        wait_for('wrong token refused', lambda: self.d.find_element('id', 'login-error').text == '访问令牌不正确')
        self.shot('login')
        self.type_into('login-token', self.token)
        self.d.find_element('id', 'login-submit').click()
        wait_for('table shown after login', lambda: self.visible('app') and len(self.shown_rows()) > 0)
        cookie = self.d.get_cookie('korvane_session')
        check(cookie is not None and cookie.get('httpOnly'), 'session cookie is HttpOnly')
        check(self.js('return document.cookie.includes("korvane_session")') is False,
              'session cookie not readable by script')

        rows = self.shown_rows()
        check(len(rows) == DATA_ROWS, f'all {DATA_ROWS} rows on the first page (saw {len(rows)})')
        counts = {k: int(self.d.find_element('id', f'count-{k}').text) for k in ('valid', 'gone', 'failed', 'unchecked')}
        check(sum(counts.values()) == DATA_ROWS, f'header counts add up to the rows: {counts}')
        check(bool(self.d.find_element('id', 'pass').text), f'pass shown: {self.d.find_element("id", "pass").text}')
        self.shot('table')

        self.markup_title()
        self.search_and_filter()
        self.sorting()
        self.downloads()
        self.history_chart()
        self.add_and_delete()
        self.alert_settings()
        self.live_update()
        self.logout()
        for entry in self.d.get_log('browser'):
            message = entry.get('message', '')
            if 'Content Security Policy' in message or 'Uncaught' in message:
                raise Failure(f'browser console: {message}')

    def markup_title(self):
        print(f'[{self.size}] markup in a title stays text', flush=True)
        self.no_alert()
        titles = [r['cells'].get('title') for r in self.shown_rows()]
        check(MARKUP_TITLE in titles, 'the markup title is shown as its text')
        check(self.js("return document.querySelectorAll('#rows-body img, #rows-body script').length") == 0,
              'no element made from the title')
        key = next(r['key'] for r in self.shown_rows() if r['cells'].get('title') == MARKUP_TITLE)
        self.open_row(key)
        check(self.d.find_element('id', 'detail-title').get_attribute('textContent') == MARKUP_TITLE,
              'detail heading shows the markup as text')
        check(self.js("return document.querySelectorAll('#detail img').length") == 0, 'no image in the detail')
        self.no_alert()
        self.close_detail()

    def search_and_filter(self):
        print(f'[{self.size}] search and state filter', flush=True)
        self.search('600000000103')
        wait_for('search by ID narrows to its row',
                 lambda: [r['cells']['product_id'] for r in self.shown_rows()] == ['600000000103'])
        self.search('演示商品')
        wait_for('search by title words',
                 lambda: len(self.shown_rows()) == DATA_ROWS - 7 and
                 all('演示商品' in r['cells']['title'] for r in self.shown_rows()))
        self.search('演示商品12号')
        wait_for('search by a whole title finds that one row',
                 lambda: [r['cells']['title'] for r in self.shown_rows()] == ['演示商品12号 家居日用'])
        self.shot('search')
        self.search('')
        wait_for('empty search shows every row', lambda: len(self.shown_rows()) == DATA_ROWS)
        from selenium.webdriver.support.ui import Select
        select = Select(self.d.find_element('id', 'state-filter'))
        kinds = {r['cls'].split()[0] for r in self.shown_rows()}
        for kind in sorted(kinds):
            select.select_by_value(kind.replace('state-', ''))
            wait_for(f'filter {kind} shows only such rows',
                     lambda: self.shown_rows() and all(r['cls'].split()[0] == kind for r in self.shown_rows()))
        select.select_by_value('')
        wait_for('全部 shows every row', lambda: len(self.shown_rows()) == DATA_ROWS)

    def sorting(self):
        print(f'[{self.size}] sorting', flush=True)

        def figures():
            return [float(r['cells']['sales_now']) for r in self.shown_rows()]

        if self.size == 'desktop':
            header = self.d.find_element('css selector', '#rows th[data-key="sales_now"]')
            header.click()
            wait_for('first click sorts ascending', lambda: figures() == sorted(figures()))
            header.click()
            wait_for('second click sorts descending', lambda: figures() == sorted(figures(), reverse=True))
            header.click()
            wait_for('third click returns to the table order',
                     lambda: [int(r['cells']['row']) for r in self.shown_rows()] == list(range(1, DATA_ROWS + 1)))
        else:
            from selenium.webdriver.support.ui import Select
            Select(self.d.find_element('id', 'sort-select')).select_by_value('sales_now')
            wait_for('sort list sorts ascending', lambda: figures() == sorted(figures()))
            self.d.find_element('id', 'sort-order').click()
            wait_for('order button reverses', lambda: figures() == sorted(figures(), reverse=True))
            Select(self.d.find_element('id', 'sort-select')).select_by_value('')
            self.d.find_element('id', 'sort-order').click()

    def downloads(self):
        print(f'[{self.size}] CSV downloads', flush=True)
        result = self.d.execute_async_script("""const done = arguments[arguments.length - 1];
            fetch(document.getElementById('export-link').href, {credentials: 'same-origin'})
              .then(async (r) => done([r.status, r.headers.get('content-type'), (await r.text()).length]))
              .catch((e) => done([0, String(e), 0]));""")
        check(result[0] == 200 and 'text/csv' in (result[1] or '') and result[2] > 0,
              f'table CSV downloads: {result}')

    def open_row(self, key):
        from selenium.common.exceptions import StaleElementReferenceException
        # The table redraws its rows when a check or an add lands, so a row found
        # a moment ago may be gone by the click: find it again and retry.
        for attempt in range(5):
            try:
                self.js("""const tr = document.querySelector(`#rows-body tr[data-key="${CSS.escape(arguments[0])}"]`);
                           tr.scrollIntoView({block: 'center'});""", key)
                self.d.find_element('css selector', f'#rows-body tr[data-key="{key}"]').click()
                break
            except StaleElementReferenceException:
                if attempt == 4:
                    raise
                time.sleep(0.2)
        wait_for('row detail open', lambda: self.js("return document.getElementById('detail').open"))

    def close_detail(self):
        self.d.find_element('id', 'detail-close').click()
        wait_for('detail closed', lambda: not self.js("return document.getElementById('detail').open"))

    def history_chart(self):
        print(f'[{self.size}] history chart', flush=True)
        self.search('600000000101')
        wait_for('row 1 found', lambda: len(self.shown_rows()) == 1)
        key = self.shown_rows()[0]['key']
        self.open_row(key)
        wait_for('history read', lambda: self.d.find_element('id', 'history-note').text.startswith('共'),
                 timeout=20)
        drawn = self.js("""const c = document.getElementById('history-chart');
            const chart = window.Chart && Chart.getChart(c);
            const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let ink = 0;
            for (let i = 3; i < px.length; i += 4) if (px[i] > 0) ink++;
            return {points: chart ? chart.data.datasets[0].data.length : -1, ink, w: c.width, h: c.height};""")
        check(drawn['points'] >= 1 and drawn['ink'] > 1000, f'chart drawn on the canvas: {drawn}')
        links = self.js("""return ['detail-product', 'detail-coupon', 'detail-history-csv'].map((id) => {
            const a = document.getElementById(id);
            return [a.getAttribute('href'), a.target, a.rel];});""")
        check(links[0][0] and links[0][0].startswith('http') and links[0][1] == '_blank' and
              'noopener' in links[0][2] and 'noreferrer' in links[0][2], f'product link: {links[0]}')
        check(links[1][0] and links[1][0].startswith('http') and links[1][1] == '_blank', f'coupon link: {links[1]}')
        check(links[2][0] == '/api/history.csv?product=600000000101', f'history CSV link: {links[2][0]}')
        csv = self.d.execute_async_script("""const done = arguments[arguments.length - 1];
            fetch('/api/history.csv?product=600000000101', {credentials: 'same-origin'})
              .then(async (r) => done([r.status, await r.text()])).catch((e) => done([0, String(e)]));""")
        check(csv[0] == 200 and '600000000101' in csv[1], 'history CSV downloads with its product')
        time.sleep(0.3)
        self.shot('detail')
        self.close_detail()
        self.search('')
        wait_for('every row back', lambda: len(self.shown_rows()) == DATA_ROWS)

    def add_and_delete(self):
        print(f'[{self.size}] add and delete', flush=True)
        before = len(self.shown_rows())
        self.d.find_element('id', 'add-open').click()
        wait_for('add form open', lambda: self.js("return document.getElementById('add').open"))
        # A product link without an ID is refused before any page is read.
        self.type_into('add-product', f'http://item.localhost:{self.market_port}/item.htm')
        self.type_into('add-coupon', f'http://shop.localhost:{self.market_port}/shop/coupon.htm?activityId=9800000&sellerId=3300031')
        self.d.find_element('id', 'add-submit').click()
        error = wait_for('a refused add says why', lambda: self.d.find_element('id', 'add-error').text)
        print(f'    error: {error!r} cause: {self.d.find_element("id", "add-cause").text!r}')
        check(self.js("return document.getElementById('add').open"), 'the form stays open on a refusal')
        self.shot('add-refused')

        if self.size == 'desktop':
            product = '600000000301'
            self.type_into('add-product', f'http://item.localhost:{self.market_port}/item.htm?id={product}')
            self.type_into('add-coupon',
                           f'http://shop.localhost:{self.market_port}/shop/coupon.htm?activityId=9800000&sellerId=3300031')
            self.type_into('add-qq', '12345')
        else:
            product = '600000000201'
            self.d.find_element('id', 'add-tab-text').click()
            with open(os.path.join(self.data_dir, '推广文案-1.txt'), encoding='utf-8') as f:
                text = f.read()
            check(product in text, 'the promotion text names its product')
            box = self.d.find_element('id', 'add-promotion')
            box.clear()
            self.js('arguments[0].value = arguments[1];', box, text)
        busy = self.js("""const b = document.getElementById('add-submit'); b.click();
                          return [b.disabled, b.textContent];""")
        check(busy[0] is True and busy[1] != '添加', f'button busy while the add reads the marketplace: {busy}')
        wait_for('add done, form closed', lambda: not self.js("return document.getElementById('add').open"), timeout=60)
        wait_for('the new row is in the table',
                 lambda: any(r['cells']['product_id'] == product for r in self.shown_rows()))
        check(len(self.shown_rows()) == before + 1, 'one row more')
        self.search(product)
        wait_for('search finds the new row', lambda: len(self.shown_rows()) == 1)
        key = self.shown_rows()[0]['key']
        self.shot('added')

        self.open_row(key)
        self.d.find_element('id', 'detail-delete').click()
        wait_for('delete asks first', lambda: self.js("return document.getElementById('confirm').open"))
        self.d.find_element('id', 'confirm-cancel').click()
        check(self.js("return document.getElementById('detail').open") and
              any(r['key'] == key for r in self.shown_rows()), 'cancel keeps the row')
        self.d.find_element('id', 'detail-delete').click()
        wait_for('delete asks again', lambda: self.js("return document.getElementById('confirm').open"))
        self.shot('delete-confirm')
        self.d.find_element('id', 'confirm-ok').click()
        wait_for('deleted row gone from the page',
                 lambda: not self.js("return document.getElementById('detail').open") and
                 not any(r['key'] == key for r in self.shown_rows()))
        self.search('')
        wait_for('one row fewer again', lambda: len(self.shown_rows()) == before)
        status = self.d.execute_async_script("""const done = arguments[arguments.length - 1];
            fetch('/api/rows', {credentials: 'same-origin'}).then((r) => r.json())
              .then((rows) => done(rows.map((r) => r.product_id))).catch((e) => done(String(e)));""")
        check(product not in status and len(status) == before, 'the program no longer has the row')

    def live_update(self):
        print(f'[{self.size}] live updates', flush=True)
        # Rows redrawn by a `row` event carry the class `changed`; the pass line follows
        # `progress`. Neither reloads the list. Passes are a minute apart at most.
        self.js("""window.__passTexts = new Set();
            const el = document.getElementById('pass');
            window.__passTexts.add(el.textContent);
            new MutationObserver(() => window.__passTexts.add(el.textContent))
              .observe(el, {childList: true, characterData: true, subtree: true});""")
        # Clearing the marks and reading the cells happen in one script, so no event can land
        # between them; a row event may repeat what a row already shows, so wait for one that
        # brings new text.
        before = self.js("""document.querySelectorAll('#rows-body tr.changed').forEach((tr) => tr.classList.remove('changed'));
            return Object.fromEntries([...document.querySelectorAll('#rows-body tr')].map((tr) => [tr.dataset.key,
                Object.fromEntries([...tr.cells].map((td) => [td.className.split(' ')[0].slice(2), td.textContent]))]));""")

        def redrawn_with_new_cells():
            after = {r['key']: r['cells'] for r in self.shown_rows() if 'changed' in r['cls'].split()}
            return [(k, c, before[k].get(c), cells[c]) for k, cells in after.items() if k in before
                    for c in cells if before[k].get(c) != cells[c]]
        diffs = wait_for('a row redrawn with new cells by a live row event', redrawn_with_new_cells,
                         timeout=150, interval=0.5)
        print(f'    e.g. {diffs[:3]}')
        passes = wait_for('pass line moved with progress events',
                          lambda: [t for t in self.js('return [...window.__passTexts]') if re.search(r'第 \d+ 轮检测中 \d+/\d+', t)],
                          timeout=90, interval=0.5)
        print(f'    pass lines seen: {passes[:4]}')
        self.shot('live')

    def alert_settings(self):
        print(f'[{self.size}] alert settings', flush=True)
        self.d.find_element('id', 'alerts-open').click()
        wait_for('alert settings shown',
                 lambda: len(self.d.find_elements('css selector', '#alerts-channels li.channel')) == 2)
        text = self.d.find_element('id', 'alerts').text
        for part in ('余券提醒', '剩余不多于 10%', '推送2 通用', '127.0.0.1', '余券不多、券失效',
                     '推送3 Server酱', '不收提醒', '日报'):
            check(part in text, f'the settings show {part!r}')
        for secret in ('SECRET2', 'SCTSECRET3'):
            check(secret not in self.d.page_source, f'the page never holds {secret!r}')
        before = len(self.receiver.received)
        self.d.find_element('css selector', '#alerts-channels li[data-number="2"] button').click()
        result = wait_for('the test message answered', lambda: self.d.find_element(
            'css selector', '#alerts-channels li[data-number="2"] .test-result').text.startswith('测试结果'))
        shown = self.d.find_element('css selector', '#alerts-channels li[data-number="2"] .test-result').text
        check(shown == '测试结果：已送达', f'delivered shown: {shown!r}')
        tests = [r for r in self.receiver.received[before:] if '测试消息' in r[1]]
        check(len(tests) == 1 and tests[0][0].startswith('/two'), f'one test message at /two: {tests}')
        self.shot('alert-settings')
        self.d.find_element('id', 'alerts-close').click()
        wait_for('alert settings closed', lambda: not self.js("return document.getElementById('alerts').open"))

    def logout(self):
        print(f'[{self.size}] logout', flush=True)
        self.d.find_element('id', 'logout').click()
        wait_for('login form after logout', lambda: self.visible('login') and not self.visible('app'))
        self.d.get(self.base)
        wait_for('a reload stays logged out', lambda: self.visible('login'))
        status = self.d.execute_async_script("""const done = arguments[arguments.length - 1];
            fetch('/api/status', {credentials: 'same-origin'}).then((r) => done(r.status));""")
        check(status == 401, 'the API refuses the ended session')


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--monitor', required=True)
    parser.add_argument('--simulator', required=True)
    parser.add_argument('--demo-writer', required=True)
    parser.add_argument('--screens', required=True, help='folder for the screenshots')
    parser.add_argument('--sizes', default='phone,desktop')
    args = parser.parse_args()

    chromium, chromedriver = find_browser()
    if not chromium or not chromedriver:
        print(f'SKIP: Chromium ({chromium or "missing"}) or chromedriver ({chromedriver or "missing"}) not installed')
        return SKIP

    os.makedirs(args.screens, exist_ok=True)
    work = tempfile.mkdtemp(prefix='korvane-console-browser-')
    processes = []
    receiver = None
    started = time.monotonic()
    try:
        port_file = os.path.join(work, 'market.port')
        simulator = Process('market-simulator', [args.simulator, '--port', '0', '--port-file', port_file,
                                                 '--seconds', '900', '--quiet'], None, work)
        processes.append(simulator)
        wait_for('simulated marketplace listening',
                 lambda: os.path.exists(port_file) and open(port_file).read().strip(), timeout=10)
        market_port = int(open(port_file).read().strip())
        env = loopback_env(market_port)

        data_dir = os.path.join(work, 'data')
        subprocess.run([args.demo_writer, '--data-dir', data_dir, '--rows', str(DATA_ROWS), '--markup-title'],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        receiver = Receiver()
        add_push_channels(data_dir, receiver.port)
        token = subprocess.run([args.monitor, '--show-token', '--data-dir', data_dir], env=env, check=True,
                               capture_output=True, text=True).stdout.strip()
        check(len(token) >= 20, 'access token read')

        monitor = Process('korvane-monitor', [args.monitor, '--watch', '--serve', '127.0.0.1:0',
                                              '--data-dir', data_dir], env, work)
        processes.append(monitor)
        match = wait_for('program serving its console',
                         lambda: monitor.find(r'(http://127\.0\.0\.1:\d+/)') or monitor.proc.poll() is not None,
                         timeout=20)
        if match is True or not hasattr(match, 'group'):
            raise Failure('korvane-monitor ended: ' + '\n'.join(monitor.lines[-20:]))
        base_url = match.group(1)
        print(f'console at {base_url}, marketplace on port {market_port}', flush=True)

        for size in args.sizes.split(','):
            driver = make_driver(chromium, chromedriver, size == 'phone')
            try:
                ConsoleSession(driver, size, base_url, token, args.screens, market_port, data_dir,
                               receiver).run()
            except Exception:
                try:
                    driver.save_screenshot(os.path.join(args.screens, f'{size}-failure.png'))
                except Exception:
                    pass
                raise
            finally:
                driver.quit()
        print(f'console browser test passed in {time.monotonic() - started:.0f} s; screenshots in {args.screens}')
        return 0
    except Exception as e:
        traceback.print_exc()
        for p in processes:
            print(f'--- last lines of {p.name}:')
            for line in p.lines[-15:]:
                print(f'    {line}')
        print(f'FAILED: {e}')
        return 1
    finally:
        for p in reversed(processes):
            p.stop()
        if receiver:
            receiver.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
