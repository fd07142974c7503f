#!/usr/bin/env bash
# Checks the Debian package: its files, its control fields, lintian, the desktop validators,
# and the program unpacked from it.
#
#   check_package.sh BUILD_DIR VERSION [DEB]
#
# Without DEB it builds a package from BUILD_DIR with cpack into a scratch folder (the program
# and the package-files target must be built; CPACK names cpack when it is not on PATH).
set -euo pipefail

build=${1:?usage: check_package.sh BUILD_DIR VERSION [DEB]}
version=${2:?usage: check_package.sh BUILD_DIR VERSION [DEB]}
deb=${3:-}
build=$(cd "$build" && pwd)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
step() { echo "--- $*"; }

if [ -z "$deb" ]; then
    step "cpack"
    started=$SECONDS
    if ! (cd "$build" && "${CPACK:-cpack}" -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1; then
        cat "$scratch/cpack.log" >&2
        echo "FAIL: cpack did not build the package" >&2
        exit 1
    fi
    echo "built in $((SECONDS - started)) s"
    deb="$scratch/out/korvane-monitor_${version}_amd64.deb"
fi
[ -f "$deb" ] || { echo "FAIL: no package at $deb" >&2; exit 1; }
[ "$(basename "$deb")" = "korvane-monitor_${version}_amd64.deb" ] ||
    fail "package file named $(basename "$deb"), not korvane-monitor_${version}_amd64.deb"
echo "package: $deb ($(stat -c %s "$deb") bytes)"

step "control fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = korvane-monitor ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is '$(field Architecture)'"
for f in Maintainer Section Priority Homepage Description; do
    [ -n "$(field $f)" ] || fail "no $f field"
done
field Description | grep -q '[^ -~]' || fail "the description has no Chinese line"
# Dependencies come from the libraries the program links, as dpkg-shlibdeps finds them.
depends=$(field Depends)
for lib in libc6 libstdc++6 libqt6widgets6 libqt6charts6 libcurl4 libsqlite3-0 libicu72 \
    libpcre2-8-0 libmicrohttpd12 libssl3; do
    tr ',' '\n' <<<"$depends" | sed -e 's/^ *//' -e 's/ .*//' | grep -qxF "$lib" ||
        fail "Depends lacks $lib: $depends"
done
recommends=$(field Recommends)
for package in fonts-noto-cjk qt6-translations-l10n qt6-wayland; do
    grep -qw -- "$package" <<<"$recommends" || fail "Recommends lacks $package: $recommends"
done

step "file list"
expected_files=(
    usr/bin/korvane-monitor
    usr/share/applications/korvane-monitor.desktop
    usr/share/metainfo/korvane-monitor.metainfo.xml
    usr/share/man/man1/korvane-monitor.1.gz
    usr/lib/systemd/user/korvane-monitor.service
    usr/share/doc/korvane-monitor/README.md
    usr/share/doc/korvane-monitor/copyright
    usr/share/doc/korvane-monitor/changelog.gz
)
sides=(16 24 32 48 64 128 256)
for side in "${sides[@]}"; do
    expected_files+=("usr/share/icons/hicolor/${side}x${side}/apps/korvane-monitor.png")
done
# Every folder in the package is one of the expected files' parents: no stray empty folders.
{
    for f in "${expected_files[@]}"; do
        d=$(dirname "$f")
        while [ "$d" != . ]; do echo "$d/"; d=$(dirname "$d"); done
        echo "$f"
    done
} | sort -u >"$scratch/expected.txt"
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./||' -e '/^$/d' | sort -u >"$scratch/actual.txt"
if ! diff -u "$scratch/expected.txt" "$scratch/actual.txt"; then
    fail "the package's paths differ from the expected ones (- expected, + in the package)"
fi
# Owner root, no file writable by others, the program executable.
dpkg-deb -c "$deb" | awk '$2 != "root/root" || substr($1, 9, 1) == "w" { print; bad = 1 } END { exit bad }' ||
    fail "entries not owned by root or writable by others"

step "lintian"
lintian_status=0
lintian --fail-on error --display-info --tag-display-limit 0 "$deb" >"$scratch/lintian.txt" 2>&1 ||
    lintian_status=$?
cat "$scratch/lintian.txt"
if [ "$lintian_status" != 0 ] || grep -q '^E:' "$scratch/lintian.txt"; then
    fail "lintian reports errors (status $lintian_status)"
fi

root="$scratch/root"
dpkg-deb -x "$deb" "$root"

step "desktop-file-validate"
desktop-file-validate "$root/usr/share/applications/korvane-monitor.desktop" ||
    fail "desktop-file-validate refuses the desktop entry"
grep -qx 'Exec=korvane-monitor' "$root/usr/share/applications/korvane-monitor.desktop" ||
    fail "the desktop entry does not start korvane-monitor"
grep -qx 'Icon=korvane-monitor' "$root/usr/share/applications/korvane-monitor.desktop" ||
    fail "the desktop entry's icon is not korvane-monitor"

step "appstreamcli validate --no-net"
appstreamcli validate --no-net "$root/usr/share/metainfo/korvane-monitor.metainfo.xml" ||
    fail "appstreamcli refuses the metainfo file"
grep -q "<launchable type=\"desktop-id\">korvane-monitor.desktop</launchable>" \
    "$root/usr/share/metainfo/korvane-monitor.metainfo.xml" ||
    fail "the metainfo file does not launch korvane-monitor.desktop"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/korvane-monitor.metainfo.xml" ||
    fail "the metainfo file has no release $version"

step "icons"
for side in "${sides[@]}"; do
    png="$root/usr/share/icons/hicolor/${side}x${side}/apps/korvane-monitor.png"
    # PNG signature, then IHDR's width and height (big-endian) at bytes 16..23.
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
    if [ "$w" != "$side" ] || [ "$h" != "$side" ]; then fail "$png is ${w}x${h}, not ${side}x${side}"; fi
done

step "systemd user unit"
unit="$root/usr/lib/systemd/user/korvane-monitor.service"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[ "$exec_start" = "/usr/bin/korvane-monitor --watch" ] || fail "ExecStart is '$exec_start'"
for line in Type=notify NotifyAccess=main WatchdogSec=5min Restart=on-failure TimeoutStopSec=90 \
    WantedBy=default.target; do
    grep -qx "$line" "$unit" || fail "the unit lacks $line"
done

# The unpacked program, with a scratch home and the marketplace on a closed loopback port.
home="$scratch/home"
mkdir -p "$home"
run() {
    env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 \
        ${xdg_data_home:+XDG_DATA_HOME="$xdg_data_home"} XDG_CONFIG_HOME="$home/.config" \
        MARKET_ITEM_DETAIL_HOST=127.0.0.1:1 MARKET_SHOP_HOST=127.0.0.1:1 \
        MARKET_ITEM_HOST=127.0.0.1:1 MARKET_CLICK_HOST=127.0.0.1:1 \
        MARKET_COUPON_SITE_HOST=127.0.0.1:1 MARKET_H5_HOST=127.0.0.1:1 \
        timeout 60 "$root/usr/bin/korvane-monitor" "$@"
}
touch "$scratch/before-runs"
sleep 1

step "korvane-monitor --version"
out=$(run --version) || fail "--version exited with $?"
echo "$out"
[ "$out" = "korvane-monitor $version" ] || fail "--version printed '$out'"

step "korvane-monitor --help"
help=$(run --help) || fail "--help exited with $?"
grep -qF "$home/.local/share/korvane-monitor" <<<"$help" ||
    fail "--help does not name the data folder a run would use"
# Every option the help names has an entry of its own in the manual page: a .TP heading.
man_text=$(zcat "$root/usr/share/man/man1/korvane-monitor.1.gz" | sed 's/\\-/-/g' |
    awk 'heading { print; heading = 0 } /^\.TP/ { heading = 1 }')
options=$(grep -oE -- '(^|[[ ，、])--?[a-z][a-z-]*' <<<"$help" | grep -oE -- '--?[a-z][a-z-]*' | sort -u)
[ -n "$options" ] || fail "--help names no options"
for option in $options; do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<<"$man_text" || fail "the manual page has no entry for $option"
done
echo "options in --help, each with an entry in the manual page: $(tr '\n' ' ' <<<"$options")"
# And the manual page is clean for man's own checks.
man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
    "$root/usr/share/man/man1/korvane-monitor.1.gz" 2>&1 >/dev/null) || fail "man cannot format the page"
[ -z "$man_warnings" ] || fail "man warns: $man_warnings"

step "korvane-monitor --check-once --data-dir (empty folder)"
data="$scratch/data-given"
mkdir -p "$data"
status=0
run --check-once --data-dir "$data" >"$scratch/check.out" 2>"$scratch/check.err" || status=$?
cat "$scratch/check.out" "$scratch/check.err"
[ "$status" = 0 ] || fail "--check-once on an empty folder exited with $status"
[ -f "$data/history.sqlite3" ] || fail "--check-once left no history.sqlite3 in the folder it was given"
echo "in the folder: $(find "$data" -mindepth 1 -printf '%P\n' | sort | tr '\n' ' ')"

# Without --data-dir the files go to the user's data folder, which is made private.
check_default_folder() {
    local folder=$1 status=0
    run --check-once >"$scratch/check-default.out" 2>"$scratch/check-default.err" || status=$?
    cat "$scratch/check-default.out" "$scratch/check-default.err"
    [ "$status" = 0 ] || fail "--check-once without --data-dir exited with $status"
    [ -f "$folder/history.sqlite3" ] || fail "--check-once without --data-dir left no history.sqlite3 in $folder"
    local mode
    mode=$(stat -c %a "$folder" 2>/dev/null || true)
    [ "$mode" = 700 ] || fail "$folder has mode '$mode', not 700"
}
step "korvane-monitor --check-once (no XDG_DATA_HOME: ~/.local/share)"
check_default_folder "$home/.local/share/korvane-monitor"
step "korvane-monitor --check-once (XDG_DATA_HOME)"
xdg_data_home="$scratch/data"
check_default_folder "$xdg_data_home/korvane-monitor"
unset xdg_data_home

# None of the runs wrote beside the program or anywhere else in the unpacked tree.
written=$(find "$root" -newer "$scratch/before-runs")
[ -z "$written" ] || fail "the program wrote into its installed tree: $written"

if [ "$failures" != 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "the package passed every check"
