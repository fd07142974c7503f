"""How soon the web console is usable over 10,000 rows: the real program serving a 10,000-row data folder, the page in headless Chromium at desktop size, timed from navigation to rows shown and to a search answered."""
# Run with Debian's interpreter: /usr/bin/python3 bench/console_page_bench.py [BUILD_DIR]
# It starts the simulated loopback marketplace and the program itself; nothing leaves 127.0.0.1.

import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROWS = 10000
GOAL_MS = 1000.0
RUNS = 5

# Installed before the page's own script: records when the table first shows rows and when a
# search typed at that moment has changed it. performance.now() counts from navigation start.
PROBE = """
window.__bench = {};
document.addEventListener('DOMContentLoaded', () => {
  const body = document.getElementById('rows-body');
  const search = document.getElementById('search');
  new MutationObserver(() => {
    const b = window.__bench;
    if (b.rowsAt === undefined && body.children.length > 0) {
      b.rowsAt = performance.now();
      b.rowsShown = body.children.length;
      b.firstKey = body.firstElementChild.dataset.key;
      // Typed at once: the page must answer it while it has just drawn 10,000 rows.
      search.value = '演示商品9000号';
      search.dispatchEvent(new Event('input', {bubbles: true}));
      b.typedAt = performance.now();
    } else if (b.typedAt !== undefined && b.searchAt === undefined &&
               body.firstElementChild && body.firstElementChild.dataset.key !== b.firstKey) {
      b.searchAt = performance.now();
      b.searchShown = body.children.length;
    }
  }).observe(body, {childList: true});
});
"""


def start(argv, env, log):
    return subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def wait_until(what, predicate, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise SystemExit(f'console_page_bench: timed out waiting for {what}')


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else 'build'
    monitor = os.path.join(build, 'korvane-monitor')
    simulator = os.path.join(build, 'tools', 'market-simulator')
    writer = os.path.join(build, 'tools', 'write-demo-data')
    for tool in (monitor, simulator, writer):
        if not os.access(tool, os.X_OK):
            raise SystemExit(f'console_page_bench: missing {tool}: build first')
    chromium = shutil.which('chromium') or '/usr/bin/chromium'
    chromedriver = shutil.which('chromedriver') or '/usr/bin/chromedriver'
    if not (os.path.exists(chromium) and os.path.exists(chromedriver)):
        print('console_page_bench: Chromium or chromedriver not installed; skipped')
        return 0
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    work = tempfile.mkdtemp(prefix='korvane-console-bench-')
    procs = []
    driver = None
    try:
        port_file = os.path.join(work, 'market.port')
        sim_log = open(os.path.join(work, 'simulator.log'), 'w')
        procs.append(start([simulator, '--port', '0', '--port-file', port_file, '--seconds', '900', '--quiet'],
                           None, sim_log))
        port = int(wait_until('the simulator', lambda: os.path.exists(port_file) and open(port_file).read().strip(), 10))
        env = {k: v for k, v in os.environ.items() if 'proxy' not in k.lower()}
        for var, host in (('MARKET_ITEM_DETAIL_HOST', 'detail'), ('MARKET_SHOP_HOST', 'shop'),
                          ('MARKET_ITEM_HOST', 'item'), ('MARKET_CLICK_HOST', 'click'),
                          ('MARKET_COUPON_SITE_HOST', 'coupon'), ('MARKET_H5_HOST', 'h5')):
            env[var] = f'{host}.localhost:{port}'
        data = os.path.join(work, 'data')
        subprocess.run([writer, '--data-dir', data, '--rows', str(ROWS)], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        token = subprocess.run([monitor, '--show-token', '--data-dir', data], env=env, check=True,
                               capture_output=True, text=True).stdout.strip()
        log_path = os.path.join(work, 'monitor.log')
        procs.append(start([monitor, '--watch', '--serve', '127.0.0.1:0', '--data-dir', data], env,
                           open(log_path, 'w')))

        def served():
            m = re.search(r'http://127\.0\.0\.1:\d+/', open(log_path, encoding='utf-8', errors='replace').read())
            return m.group(0) if m else None
        base = wait_until('the console', served, 60)

        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for arg in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                    '--no-proxy-server', '--no-first-run'):
            options.add_argument(arg)
        driver = webdriver.Chrome(service=Service(chromedriver), options=options)
        driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                               {'width': 1280, 'height': 800, 'deviceScaleFactor': 1, 'mobile': False})
        driver.get(base)
        status = driver.execute_async_script(
            """const done = arguments[arguments.length - 1];
            fetch('/api/login', {method: 'POST', credentials: 'same-origin',
              headers: {'Content-Type': 'application/json', 'X-Requested-With': 'korvane'},
              body: JSON.stringify({token: arguments[0]})}).then((r) => done(r.status));""", token)
        if status != 204:
            raise SystemExit(f'console_page_bench: login answered {status}')
        driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': PROBE})

        rows_ms, search_ms, ready_ms, sort_ms = [], [], [], []
        for run in range(RUNS):
            driver.get(base)
            b = wait_until('rows and the search', lambda: driver.execute_script(
                'return window.__bench && window.__bench.searchAt !== undefined && window.__bench'), 30)
            if b['rowsShown'] != 100 or b['searchShown'] != 1:
                raise SystemExit(f'console_page_bench: unexpected page: {b}')
            total = driver.find_element('id', 'shown').text
            rows_ms.append(b['rowsAt'])
            search_ms.append(b['searchAt'] - b['typedAt'])
            ready_ms.append(b['searchAt'])
            # A sort of all rows by a figure, from the click to the redrawn page.
            sort_ms.append(driver.execute_script("""
                const th = document.querySelector('#rows th[data-key="sales_now"]');
                document.getElementById('search').value = '';
                document.getElementById('search').dispatchEvent(new Event('input'));
                return new Promise((resolve) => setTimeout(() => {
                  const t0 = performance.now(); th.click(); resolve(performance.now() - t0);
                }, 300));"""))
        print(f'console page over {ROWS} rows (headless Chromium, 1280x800; {RUNS} loads; "{total}")')
        print(f'  rows shown after navigation    median {statistics.median(rows_ms):7.1f} ms, '
              f'longest {max(rows_ms):7.1f} ms')
        print(f'  search answered after typing   median {statistics.median(search_ms):7.1f} ms, '
              f'longest {max(search_ms):7.1f} ms  (includes the 120 ms typing pause)')
        print(f'  sort by 现在销量 (click to page) median {statistics.median(sort_ms):7.1f} ms, '
              f'longest {max(sort_ms):7.1f} ms')
        worst = max(ready_ms)
        print(f'  interactive (rows shown and a search answered) median {statistics.median(ready_ms):7.1f} ms, '
              f'longest {worst:7.1f} ms  (goal < {GOAL_MS:.0f} ms: {"met" if worst < GOAL_MS else "missed"})')
        return 0
    finally:
        if driver:
            driver.quit()
        for p in reversed(procs):
            stop(p)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
