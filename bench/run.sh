#!/usr/bin/env bash
# Times grouppost beside the curl command line doing the same POST to the
# same loopback nginx, side by side in one hyperfine call per case, so each
# figure is a ratio taken under the same load (these machines are shared).
# Cases: plain HTTP; HTTPS with HTTP/2; HTTPS with a text of about 128 KiB;
# HTTPS through three same-host 307 redirects; start-up only (grouppost with an empty text, curl with an unsupported
# scheme: both parse their arguments, fail before any connection and print
# one line). Peak memory is GNU time's maximum resident size, a median.
# Then the trust store as a bundle against the hashed directory: the https
# case once with each, side by side, for each build. Given BARE, the floor:
# the https case by the static build beside BARE (bench/bare_post.c, which
# bench/build-bare.sh builds on the same static OpenSSL), which does only
# what any client must.
#
# Usage: bench/run.sh BUILD [STATIC_BUILD [BARE]]
#   each build a build directory holding grouppost, or the binary itself.
# Writes the table to bench/RESULTS.md with the machine and the commands,
# and where the second build's bytes go (bench/size.sh).
# BENCH_ROUNDS hyperfine calls (default 5) of BENCH_RUNS runs (default 40)
# per case, and BENCH_MEMORY_RUNS (default 11) set the counts;
# BENCH_LABELS (default "grouppost grouppost-static") names the builds.
# Needs hyperfine, nginx, libnginx-mod-http-echo, curl, openssl and time.
set -euo pipefail
SCRIPT_NAME=bench
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
cd "$GROUPPOST_TREE"

[[ $# -ge 1 && $# -le 3 ]] || usage "BUILD [STATIC_BUILD [BARE]]"
# PATH as the tables show it and hyperfine runs it: relative to the tree
# when inside it.
command_path() {
  local path
  path=$(realpath --relative-base=. "$1")
  [[ $path == /* ]] || path="./$path"
  echo "$path"
}
bare=""
if [[ $# -eq 3 ]]; then
  [[ -x "$3" ]] || fail "no bare program at $3: bench/build-bare.sh builds it"
  bare=$(command_path "$3")
  set -- "$1" "$2"
fi
runs=${BENCH_RUNS:-40}
rounds=${BENCH_ROUNDS:-5}
memory_runs=${BENCH_MEMORY_RUNS:-11}
echo_module=/usr/lib/nginx/modules/ngx_http_echo_module.so
for tool in hyperfine nginx curl openssl /usr/bin/time; do
  command -v "$tool" >/dev/null || fail "needs $tool"
done
[[ -f "$echo_module" ]] || fail "needs libnginx-mod-http-echo"

binaries=()
for build in "$@"; do
  binary=$build
  [[ -d "$binary" ]] && binary="$binary/grouppost"
  [[ -x "$binary" ]] || fail "no grouppost binary at $binary: build first"
  binaries+=("$(command_path "$binary")")
done
# BENCH_LABELS names the builds in the table, when they are not the default
# build and the static one.
read -r -a labels <<<"${BENCH_LABELS:-grouppost grouppost-static}"
labels=("${labels[@]:0:${#binaries[@]}}")

# Set before the trap, so the trap never reads an unset name; the CA's key
# is made inside $work, so it goes with it however the run ends. The trap
# stops nginx too: the folder is this script's own, not make_temp_dir's.
server=""
work=$(mktemp -d)
stop_nginx() {
  [[ -n "$server" ]] || return 0
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=""
}
trap 'stop_nginx; rm -rf "$work"' EXIT

# The trust store both clients see, each in its own form: the system's
# certificates and the test CA, as one bundle for curl and as a hashed
# directory for grouppost. No other trust variable may reach either.
unset SSL_CERT_FILE SSL_CERT_DIR CURL_CA_BUNDLE
sh tests/e2e/make_test_ca.sh "$work/ca" >/dev/null
cat /etc/ssl/certs/ca-certificates.crt "$work/ca/ca.pem" >"$work/bundle.pem"
mkdir "$work/certs"
cp /etc/ssl/certs/*.pem "$work/certs/"
cp "$work/ca/ca.pem" "$work/certs/grouppost-bench-ca.pem"
openssl rehash "$work/certs"

mkdir -p "$work/nginx/logs"
start_nginx() {
  sed -e "s|@ECHO_MODULE@|$echo_module|g" -e "s|@WORK@|$work|g" \
    -e "s|@HTTP_PORT@|$http_port|g" -e "s|@HTTPS_PORT@|$https_port|g" \
    bench/nginx.conf.in >"$work/nginx/nginx.conf"
  # Bounded: the server ends by itself after 15 minutes at the most.
  timeout 900 nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" \
    -e "$work/nginx/logs/error.log" &
  server=$!
  for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$http_port/" && return 0
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  stop_nginx
  return 1
}
for _ in 1 2 3 4 5; do
  http_port=$((20000 + RANDOM % 40000))
  https_port=$((http_port + 1))
  start_nginx && break
done
[[ -n "$server" ]] || fail "nginx did not start:"$'\n'"$(<"$work/nginx/logs/error.log")"

# grouppost's own environment: the hashed directory. curl is given --cacert,
# with which it takes no trust variable from the environment.
export SSL_CERT_DIR="$work/certs"

# 128 KiB does not fit: one argument may hold 128 KiB less a byte, and the
# whole command line is one argument to hyperfine.
large_text=$(head -c 130000 /dev/zero | tr '\0' 'a')

# Sets argv to the command with this index in one case: each grouppost in
# turn, then curl. Arguments: INDEX URL TEXT.
command_argv() {
  local index=$1 url=$2 text=$3
  if ((index < ${#binaries[@]})); then
    argv=("${binaries[$index]}" --api_endpoint "$url" --token t --group_id 42 --text "$text")
    return
  fi
  argv=(curl -sS -o /dev/null)
  # curl follows the redirect chain only when told to; -X POST keeps the
  # method on each 307, as grouppost does.
  [[ $url == */hop1 ]] && argv+=(-L)
  [[ $url == bench://* ]] || argv+=(--cacert "$work/bundle.pem")
  argv+=(-X POST -H 'Authorization: bearer=t' -H 'Content-Type: application/json'
    --data "{\"group_id\":\"42\",\"text\":\"$text\",\"type\":\"text\"}" "$url")
}

# The command with this index as one line that hyperfine splits back into
# the same words, whatever the text holds. Arguments: as command_argv.
command_line() {
  command_argv "$@"
  printf '%q ' "${argv[@]}"
}

cases=(http https https-128k https-307x3 startup)
declare -A case_url case_text case_flags
case_url=([http]="http://127.0.0.1:$http_port/messages"
  [https]="https://127.0.0.1:$https_port/messages"
  [https-128k]="https://127.0.0.1:$https_port/messages"
  [https-307x3]="https://127.0.0.1:$https_port/hop1"
  [startup]="bench://127.0.0.1/messages")
case_text=([http]=bench [https]=bench [https-128k]="$large_text"
  [https-307x3]=bench [startup]="")
case_flags=([http]="" [https]="" [https-128k]="" [https-307x3]="" [startup]="-i")

# The options of every hyperfine call, as the Commands section shows them;
# timed_rounds adds --style basic.
hyperfine_options=(-N --warmup 3 --runs "$runs")
median_of() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
# Runs RUN's hyperfine call $rounds times with hyperfine_options and the
# arguments given, and keeps one line per call for each command (named by
# -n): its median in $work/RUN.NAME.ms and its user plus system time in
# $work/RUN.NAME.cpu, in seconds. CPU time is far less sensitive to a busy
# neighbour.
# Several short calls rather than one long one: hyperfine runs each
# command's series in turn, so a burst of load from a neighbour lands on
# one command; the median over calls of each call's ratio resists it.
timed_rounds() {
  local run=$1 round
  shift
  for round in $(seq "$rounds"); do
    echo "== $run, call $round of $rounds" >&2
    hyperfine "${hyperfine_options[@]}" --style basic "$@" --export-csv "$work/$run.csv" >&2
    # command,mean,stddev,median,user,system,...
    awk -F, -v run="$work/$run" 'NR > 1 {
      print $4 >>(run "." $1 ".ms")
      print $5 + $6 >>(run "." $1 ".cpu")
    }' "$work/$run.csv"
  done
}
# The median over calls of file A's figure over file B's within each call,
# as "%.2f". Arguments: A B, two of timed_rounds' files of one run.
paired_ratio() {
  paste -d ' ' "$1" "$2" | awk '{print $1 / $2}' | median_of | awk '{printf "%.2f", $1}'
}
# The median over calls of a timed_rounds .ms file, in ms as "%.2f".
median_ms() {
  median_of <"$1" | awk '{printf "%.2f", $1 * 1000}'
}

names=("${labels[@]}" curl)
declare -A median paired cpu memory
argv=()
# Sets hyperfine_args to the arguments of case NAME's hyperfine call with
# TEXT, after hyperfine_options.
case_args() {
  local name=$1 text=$2 i
  hyperfine_args=()
  [[ -n "${case_flags[$name]}" ]] && hyperfine_args+=("${case_flags[$name]}")
  for i in "${!names[@]}"; do
    hyperfine_args+=(-n "${names[$i]}" "$(command_line "$i" "${case_url[$name]}" "$text")")
  done
}
for name in "${cases[@]}"; do
  case_args "$name" "${case_text[$name]}"
  timed_rounds "$name" "${hyperfine_args[@]}"
  for command in "${names[@]}"; do
    median["$name/$command"]=$(median_ms "$work/$name.$command.ms")
    paired["$name/$command"]=$(paired_ratio "$work/$name.$command.ms" "$work/$name.curl.ms")
    cpu["$name/$command"]=$(paired_ratio "$work/$name.$command.cpu" "$work/$name.curl.cpu")
  done
  for i in "${!names[@]}"; do
    command_argv "$i" "${case_url[$name]}" "${case_text[$name]}"
    memory["$name/${names[$i]}"]=$(for _ in $(seq "$memory_runs"); do
      /usr/bin/time -o "$work/rss" -f %M "${argv[@]}" >/dev/null 2>&1 || true
      cat "$work/rss"
    done | median_of)
  done
done

# The https case with each build given the bundle (SSL_CERT_FILE) and the
# directory (SSL_CERT_DIR), all through env so that both pay for it alike,
# beside curl, in one hyperfine call per round.
bundle_names=()
bundle_args=()
for i in "${!binaries[@]}"; do
  command_argv "$i" "${case_url[https]}" bench
  for store in directory bundle; do
    if [[ $store == directory ]]; then
      trust=(env SSL_CERT_DIR="$work/certs")
    else
      trust=(env -u SSL_CERT_DIR SSL_CERT_FILE="$work/bundle.pem")
    fi
    bundle_names+=("${labels[$i]}-$store")
    bundle_args+=(-n "${labels[$i]}-$store" "$(printf '%q ' "${trust[@]}" "${argv[@]}")")
  done
done
bundle_args+=(-n curl "$(command_line "${#binaries[@]}" "${case_url[https]}" bench)")
timed_rounds https-bundle "${bundle_args[@]}"
bundle_table() {
  local label run="$work/https-bundle"
  echo "| build | directory ms | bundle ms | bundle / directory | bundle /curl | curl ms |"
  echo "|---|---:|---:|---:|---:|---:|"
  for label in "${labels[@]}"; do
    echo "| $label |" \
      "$(median_ms "$run.$label-directory.ms") |" \
      "$(median_ms "$run.$label-bundle.ms") |" \
      "$(paired_ratio "$run.$label-bundle.ms" "$run.$label-directory.ms") |" \
      "$(paired_ratio "$run.$label-bundle.ms" "$run.curl.ms") |" \
      "$(median_ms "$run.curl.ms") |"
  done
}

# The floor: the https case by the static build, trusting the hashed
# directory (the environment's SSL_CERT_DIR, as everywhere above), beside
# the bare program posting the same body to the same URL.
bare_args=()
if [[ -n "$bare" ]]; then
  bare_args=(-n "${labels[1]}" "$(command_line 1 "${case_url[https]}" bench)"
    -n bare "$(printf '%q ' "$bare" "${case_url[https]}")")
  timed_rounds https-bare "${bare_args[@]}"
fi
bare_table() {
  local run="$work/https-bare" static=${labels[1]}
  echo "| case | $static ms | bare ms | $static / bare | cpu $static / bare |"
  echo "|---|---:|---:|---:|---:|"
  echo "| https |" \
    "$(median_ms "$run.$static.ms") |" \
    "$(median_ms "$run.bare.ms") |" \
    "$(paired_ratio "$run.$static.ms" "$run.bare.ms") |" \
    "$(paired_ratio "$run.$static.cpu" "$run.bare.cpu") |"
}

# A hyperfine call as the Commands section shows it, from its arguments:
# hyperfine_options first, each command in double quotes, the run's folder
# as $WORK.
show_hyperfine() {
  local line="hyperfine ${hyperfine_options[*]}"
  while (($# > 0)); do
    case $1 in
      -n) line+=" -n $2 \"${3//$work/\$WORK}\""; shift 3 ;;
      *) line+=" $1"; shift ;;
    esac
  done
  echo "$line"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
table() {
  local header="| case |" rule="|---|" name label row
  for label in "${labels[@]}"; do
    header+=" $label ms | /curl | cpu /curl | $label KiB | /curl |"
    rule+="---:|---:|---:|---:|---:|"
  done
  echo "$header curl ms | curl KiB |"
  echo "$rule---:|---:|"
  for name in "${cases[@]}"; do
    row="| $name |"
    for label in "${labels[@]}"; do
      row+=" ${median[$name/$label]} | ${paired[$name/$label]} | ${cpu[$name/$label]} |"
      row+=" ${memory[$name/$label]} | $(ratio "${memory[$name/$label]}" "${memory[$name/curl]}") |"
    done
    echo "$row ${median[$name/curl]} | ${memory[$name/curl]} |"
  done
  for label in "${labels[@]}"; do
    echo
    echo "$label: https-128k / https = $(ratio "${median[https-128k/$label]}" "${median[https/$label]}")"
  done
}

# Each table is made once, for RESULTS.md and again for the terminal.
case_table=$(table)
bundle_table=$(bundle_table)
[[ -z "$bare" ]] || bare_table=$(bare_table)
model=$(lscpu | sed -n 's/^Model name: *//p' | head -n 1)
{
  echo "# Benchmark: grouppost beside curl"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'); $model, $(nproc) cores; Linux $(uname -r);" \
    "Debian $(cat /etc/debian_version); $(curl --version | head -n 1 | cut -d' ' -f1-2);" \
    "$(nginx -v 2>&1 | sed 's/^nginx version: //'); $(hyperfine --version)."
  echo
  echo "Each case is $rounds hyperfine calls of $runs runs per command. ms: the"
  echo "median over calls of each call's median; /curl: the median over calls of"
  echo "the ratio within one call (side by side); cpu /curl: the same for user"
  echo "plus system time, which a busy neighbour disturbs less. Peak resident memory (KiB): the"
  echo "median of $memory_runs runs of \`/usr/bin/time -f %M\`, and its ratio."
  echo
  echo "$case_table"
  echo
  echo "## A bundle against the hashed directory"
  echo
  echo "The https case with each build trusting the same certificates as the"
  echo "bundle (SSL_CERT_FILE) and as the hashed directory (SSL_CERT_DIR), each"
  echo "command started through env, beside curl, in $rounds hyperfine calls of"
  echo "$runs runs: ms are medians over calls, ratios the median over calls of"
  echo "the ratio within one call."
  echo
  echo "$bundle_table"
  if [[ -n "$bare" ]]; then
    echo
    echo "## The floor: a bare OpenSSL client"
    echo
    echo "The https case by ${labels[1]} beside bench/bare_post.c, a static PIE"
    echo "on the same static OpenSSL that does only what any client must: TCP to"
    echo "127.0.0.1, TLS with the peer verified against the hashed directory"
    echo "(SSL_CERT_DIR, as for grouppost), one HTTP/1.1 POST of the same body"
    echo "with Connection: close, and the status line read. grouppost speaks"
    echo "HTTP/2 to the same nginx. In $rounds hyperfine calls of $runs runs, as above;"
    echo "the goal is a ratio of at most 1.25."
    echo
    echo "$bare_table"
  fi
  if [[ ${#binaries[@]} -gt 1 ]]; then
    echo
    echo "## Size of ${labels[1]}"
    echo
    bench/size.sh "${binaries[1]}" "$(dirname "${binaries[1]}")/grouppost.map"
  fi
  echo
  echo "## Commands"
  echo
  echo "nginx on 127.0.0.1 (HTTP/1.1 and HTTPS with HTTP/2, a throwaway CA),"
  echo "answering 200 after reading the body. grouppost has SSL_CERT_DIR set to a"
  echo "hashed copy of /etc/ssl/certs plus the CA; curl has --cacert with the"
  echo "system bundle plus the CA. SSL_CERT_FILE and CURL_CA_BUNDLE are unset."
  echo "In https-307x3 the POST to /hop1 is sent on by three 307s, each"
  echo "answered after its body was read, to the 200 of /messages (curl with -L)."
  echo "TEXT is 130000 bytes of 'a' in https-128k, 'bench' in http, https and"
  echo "https-307x3, and empty in startup. The bundle run, the floor's and"
  echo "each case are"
  echo
  echo '```'
  show_hyperfine "${bundle_args[@]}"
  [[ -z "$bare" ]] || show_hyperfine "${bare_args[@]}"
  for name in "${cases[@]}"; do
    case_args "$name" TEXT
    show_hyperfine "${hyperfine_args[@]}"
  done
  echo '```'
} >"$work/RESULTS.md"
# The run's own paths are not worth keeping; the binaries are named by label.
mv "$work/RESULTS.md" bench/RESULTS.md
printf '%s\n\n%s\n' "$case_table" "$bundle_table"
[[ -z "$bare" ]] || printf '\n%s\n' "$bare_table"
