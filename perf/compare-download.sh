#!/usr/bin/env bash
# The whole launcher's download phase against curl fetching the same files, from nginx on loopback.
#
#   perf/compare-download.sh [--runs N] [--shape small|many|large|both|all] [--build DIR]
#
# For each shape it packs version 2.0.0 of the demo package "Main" with build/bin/bundle-pack, plus
#   small: 2,000 raw files of 8 KiB   many: 10,000 raw files of 8 KiB   large: 10 raw files of 32 MiB
# (both: small and large; all: the three)
# (random bytes), serves the packed folder with nginx on a free loopback port, and then, N times
# (default 5) in turn:
#   - runs the launcher on a copy of the demo content whose update screen fetches from there
#     (--scene UpdateScreen, a fresh data folder, so every bundle is fetched), and takes its download
#     phase from the framework log's time stamps: from the line "UpdatePackage:
#     downloader.TotalDownloadCount: ..." to the last "###asset UpdatePackage:
#     downloader.DownloadUpdateCallback: ..." line. The launcher verifies every byte (size and
#     SHA-256) before a file enters its cache; it flushes the cache to disk after it reported its
#     end, on a worker, so the flush is not in the phase. The launcher's peak
#     resident size (maximum RSS, from /usr/bin/time when it is there) is reported beside it;
#   - runs curl --parallel --parallel-max 10 over the same bundle files into a fresh folder (no
#     verification), then flushes the file system (sync -f), and reports both: curl alone, and curl
#     with the flush (the files on the disk).
# The file system is flushed (sync) before each run. It prints every sample and the medians.
# Goals (README): the launcher within 2x curl for the small files, 1.0x for the large ones.
# Needs nginx and curl (Debian packages) and a build (cmake --build build). Temporary files go to
# $TMPDIR (about 1.5 GiB for the large shape) and are removed at the end.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build"
RUNS=5
SHAPES="small large"
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) RUNS="$2"; shift 2 ;;
        --shape) case "$2" in both) SHAPES="small large" ;; all) SHAPES="small many large" ;; *) SHAPES="$2" ;; esac; shift 2 ;;
        --build) BUILD="$(cd "$2" && pwd)"; shift 2 ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) echo "compare-download: unknown argument $1 (see --help)" >&2; exit 2 ;;
    esac
done

NGINX="$(command -v nginx || true)"
[ -z "$NGINX" ] && [ -x /usr/sbin/nginx ] && NGINX=/usr/sbin/nginx
for need in "$BUILD/bin/launcher" "$BUILD/bin/bundle-pack" "$BUILD/demo-package-stage/Main" "$NGINX" "$(command -v curl || true)"; do
    if [ -z "$need" ] || [ ! -e "$need" ]; then
        echo "compare-download: missing ${need:-nginx or curl} (build first; apt-get install nginx curl)" >&2
        exit 2
    fi
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/halcyra-compare-download-XXXXXX")"
NGINX_PID=""
cleanup() {
    if [ -n "$NGINX_PID" ]; then kill "$NGINX_PID" 2>/dev/null || true; wait "$NGINX_PID" 2>/dev/null || true; fi
    rm -rf "$WORK"
}
trap cleanup EXIT

# nginx on a free loopback port serving $1 at /1/Android/; sets PORT.
start_nginx() {
    local served="$1" attempt
    mkdir -p "$WORK/nginx/logs" "$WORK/nginx/tmp"
    for attempt in 1 2 3 4 5 6 7 8; do
        PORT=$((20000 + RANDOM % 40000))
        cat > "$WORK/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
error_log $WORK/nginx/logs/error.log error;
pid $WORK/nginx/nginx.pid;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path $WORK/nginx/tmp;
  proxy_temp_path $WORK/nginx/tmp;
  fastcgi_temp_path $WORK/nginx/tmp;
  uwsgi_temp_path $WORK/nginx/tmp;
  scgi_temp_path $WORK/nginx/tmp;
  server {
    listen 127.0.0.1:$PORT;
    location /1/Android/ { alias $served/; }
  }
}
EOF
        "$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" &
        NGINX_PID=$!
        for _ in $(seq 1 100); do
            if curl -s -o /dev/null "http://127.0.0.1:$PORT/1/Android/Main/Main.version"; then return 0; fi
            kill -0 "$NGINX_PID" 2>/dev/null || break
            sleep 0.05
        done
        kill "$NGINX_PID" 2>/dev/null || true
        wait "$NGINX_PID" 2>/dev/null || true
        NGINX_PID=""
    done
    echo "compare-download: nginx did not start" >&2
    exit 1
}

stop_nginx() {
    kill "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    NGINX_PID=""
}

# The median of the numbers on stdin.
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Milliseconds between the framework log's stamps (milliseconds since start, modulo 100000) of the
# download phase in log file $1; empty when the phase is not there.
download_phase_ms() {
    local start end
    start="$(sed -n 's/^\[Halcyra\([0-9]*\)\]UpdatePackage: downloader.TotalDownloadCount: .*/\1/p' "$1" | head -n 1)"
    end="$(sed -n 's/^\[Halcyra\([0-9]*\)\]###asset UpdatePackage: downloader.DownloadUpdateCallback: .*/\1/p' "$1" | tail -n 1)"
    [ -z "$start" ] || [ -z "$end" ] && return 0
    [ "$end" -lt "$start" ] && end=$((end + 100000))
    echo $((end - start))
}

now_ms() { local t="$EPOCHREALTIME"; echo $(( ${t%.*} * 1000 + 10#${t#*.} / 1000 )); }

SUMMARY=""
for shape in $SHAPES; do
    case "$shape" in
        small) count=2000; size=8192 ;;
        many) count=10000; size=8192 ;;
        large) count=10; size=$((32 << 20)) ;;
        *) echo "compare-download: unknown shape $shape" >&2; exit 2 ;;
    esac
    echo "== $shape: the demo package and $count raw files of $size bytes"
    src="$WORK/$shape/source"
    mkdir -p "$src" "$WORK/$shape/bench"
    cp -r "$BUILD/demo-package-stage/Main/." "$src/"
    mkdir -p "$src/Assets/HotUpdateResources/Main/Bench"
    head -c $((count * size)) /dev/urandom | split -b "$size" -a 4 -d --additional-suffix=.bytes - "$src/Assets/HotUpdateResources/Main/Bench/File"
    { cat "$ROOT/demo/packages/Main.rules"; echo "raw Assets/HotUpdateResources/Main/Bench"; } > "$WORK/$shape/rules"
    "$BUILD/bin/bundle-pack" --source "$src" --package Main --version 2.0.0 --out "$WORK/$shape/served" --rules "$WORK/$shape/rules" > /dev/null
    rm -rf "$src"
    start_nginx "$WORK/$shape/served"
    base="http://127.0.0.1:$PORT/1/Android"

    # The content copy fetches from this server; the data folder starts empty in every run, and the
    # content has no built-in copy of the package, so every bundle is fetched.
    content="$WORK/$shape/content"
    cp -r "$ROOT/demo/content" "$content"
    sed -i "s#http://127.0.0.1:7888/1/Android#$base#g" "$content/Scenes/UpdateScreen.scene.json"

    # curl's list: every bundle of the manifest, that is every file but the package's own.
    files=()
    for f in "$WORK/$shape/served/Main/"*; do
        name="$(basename "$f")"
        case "$name" in Main.version|Main_*.manifest|Main_*.hash) continue ;; esac
        files+=("$name")
    done
    : > "$WORK/$shape/curl.cfg"
    for name in "${files[@]}"; do
        printf 'url = "%s/Main/%s"\noutput = "%s/bench/%s"\n' "$base" "$name" "$WORK/$shape" "$name" >> "$WORK/$shape/curl.cfg"
    done

    host=()
    tool=()
    flushed=()
    rss=()
    for run in $(seq 1 "$RUNS"); do
        rm -rf "$WORK/$shape/data" "$WORK/$shape/host.log" "$WORK/$shape/rss"
        sync
        # The launcher's maximum resident size goes to the file "rss" of its shape, in KiB.
        timed=()
        [ -x /usr/bin/time ] && timed=(/usr/bin/time -f %M -o "$WORK/$shape/rss")
        if ! "${timed[@]}" "$BUILD/bin/launcher" run --scene UpdateScreen --content "$content" --data "$WORK/$shape/data" --exit-after-entry 1 \
                --time-limit 600 --log "$WORK/$shape/host.log" > "$WORK/$shape/host.out" 2>&1; then
            echo "compare-download: the launcher failed (run $run):" >&2
            tail -n 20 "$WORK/$shape/host.out" >&2
            exit 1
        fi
        fetched="$(sed -n 's/.*UpdatePackage: downloader.TotalDownloadCount: \([0-9]*\).*/\1/p' "$WORK/$shape/host.log" | head -n 1)"
        if [ "$fetched" != "${#files[@]}" ]; then
            echo "compare-download: the launcher fetched ${fetched:-no} files, curl's list has ${#files[@]}" >&2
            exit 1
        fi
        ms="$(download_phase_ms "$WORK/$shape/host.log")"
        host+=("$ms")
        rss+=("$( [ -s "$WORK/$shape/rss" ] && echo $(( $(tail -n 1 "$WORK/$shape/rss") / 1024 )) || echo 0)")

        rm -rf "$WORK/$shape/bench"
        mkdir -p "$WORK/$shape/bench"
        sync
        t0="$(now_ms)"
        curl --parallel --parallel-max 10 --silent --show-error --no-progress-meter --fail -K "$WORK/$shape/curl.cfg"
        t1="$(now_ms)"
        sync -f "$WORK/$shape/bench"
        t2="$(now_ms)"
        tool+=("$((t1 - t0))")
        flushed+=("$((t2 - t0))")
        echo "run $run: launcher download phase ${ms} ms (peak RSS ${rss[-1]} MiB), curl ${tool[-1]} ms, curl and sync -f ${flushed[-1]} ms"
    done
    stop_nginx
    hm="$(printf '%s\n' "${host[@]}" | median)"
    cm="$(printf '%s\n' "${tool[@]}" | median)"
    fm="$(printf '%s\n' "${flushed[@]}" | median)"
    rm_="$(printf '%s\n' "${rss[@]}" | median)"
    ratio="$(awk -v a="$hm" -v b="$cm" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
    fratio="$(awk -v a="$hm" -v b="$fm" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
    SUMMARY+="$(printf '%-6s %5d files: launcher %8s ms (peak RSS %s MiB), curl %8s ms, curl and sync -f %8s ms (medians of %d), ratios %sx and %sx' \
        "$shape" "${#files[@]}" "$hm" "$rm_" "$cm" "$fm" "$RUNS" "$ratio" "$fratio")"$'\n'
    rm -rf "$WORK/$shape"
done
echo "== medians"
printf '%s' "$SUMMARY"
