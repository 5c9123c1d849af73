#!/usr/bin/env bash
# Times grouppost beside the curl command line doing the same POST to the
# same loopback nginx, side by side in one hyperfine call per case, so each
# figure is a ratio taken under the same load (these machines are shared).
# Cases: plain HTTP; HTTPS with HTTP/2; HTTPS with a text of about 128 KiB;
# HTTPS through three same-host 307 redirects; start-up only (grouppost with an empty text, curl with an unsupported
# scheme: both parse their arguments, fail before any connection and print
# one line). Peak memory is GNU time's maximum resident size, a median.
# Then the trust store as a bundle against the hashed directory: the https
# case once with each, side by side, for each build.
#
# Usage: bench/run.sh BUILD [STATIC_BUILD]
#   each a build directory holding grouppost, or the binary itself.
# Writes the table to bench/RESULTS.md with the machine and the commands,
# and where the second build's bytes go (bench/size.sh).
# BENCH_ROUNDS hyperfine calls (default 5) of BENCH_RUNS runs (default 40)
# per case, and BENCH_MEMORY_RUNS (default 11) set the counts;
# BENCH_LABELS (default "grouppost grouppost-static") names the builds.
# Needs hyperfine, nginx, libnginx-mod-http-echo, curl, openssl and time.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 BUILD [STATIC_BUILD]" >&2
  exit 2
fi
runs=${BENCH_RUNS:-40}
rounds=${BENCH_ROUNDS:-5}
memory_runs=${BENCH_MEMORY_RUNS:-11}
echo_module=/usr/lib/nginx/modules/ngx_http_echo_module.so
for tool in hyperfine nginx curl openssl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench needs $tool" >&2; exit 1; }
done
[[ -f "$echo_module" ]] || { echo "bench needs libnginx-mod-http-echo" >&2; exit 1; }

binaries=()
for build in "$@"; do
  binary=$build
  [[ -d "$binary" ]] && binary="$binary/grouppost"
  [[ -x "$binary" ]] || { echo "no grouppost binary at $binary: build first" >&2; exit 1; }
  binary=$(realpath --relative-base=. "$binary")
  [[ $binary == /* ]] || binary="./$binary"
  binaries+=("$binary")
done
# BENCH_LABELS names the builds in the table, when they are not the default
# build and the static one.
read -r -a labels <<<"${BENCH_LABELS:-grouppost grouppost-static}"
labels=("${labels[@]:0:${#binaries[@]}}")

# Set before the trap, so the trap never reads an unset name; the CA's key
# is made inside $work, so it goes with it however the run ends.
server=""
work=$(mktemp -d)
cleanup() {
  if [[ -n "$server" ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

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
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=""
  return 1
}
started=false
for _ in 1 2 3 4 5; do
  http_port=$((20000 + RANDOM % 40000))
  https_port=$((http_port + 1))
  if start_nginx; then started=true; break; fi
done
$started || { echo "nginx did not start:" >&2; cat "$work/nginx/logs/error.log" >&2; exit 1; }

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

names=("${labels[@]}" curl)
declare -A median paired cpu memory
argv=()
median_of() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
for name in "${cases[@]}"; do
  hyperfine_args=(-N --warmup 3 --runs "$runs" --style basic)
  [[ -n "${case_flags[$name]}" ]] && hyperfine_args+=("${case_flags[$name]}")
  for i in "${!names[@]}"; do
    hyperfine_args+=(-n "${names[$i]}" "$(command_line "$i" "${case_url[$name]}" "${case_text[$name]}")")
  done
  # Several short calls rather than one long one: hyperfine runs each
  # command's series in turn, so a burst of load from a neighbour lands on
  # one command; the median over calls of each call's ratio resists it.
  for round in $(seq "$rounds"); do
    echo "== $name, call $round of $rounds" >&2
    hyperfine "${hyperfine_args[@]}" --export-csv "$work/$name.csv" >&2
    # command,mean,stddev,median,user,system,...: seconds. CPU time (user
    # and system) is kept too: far less sensitive to a busy neighbour.
    declare -A this_round=() this_cpu=()
    while IFS=, read -r command _ _ value user system _; do
      this_round[$command]=$value
      this_cpu[$command]=$(awk -v u="$user" -v s="$system" 'BEGIN {print u + s}')
    done < <(tail -n +2 "$work/$name.csv")
    for command in "${names[@]}"; do
      echo "${this_round[$command]}" >>"$work/$name.$command.ms"
      awk -v a="${this_round[$command]}" -v b="${this_round[curl]}" \
        'BEGIN {print a / b}' >>"$work/$name.$command.ratio"
      awk -v a="${this_cpu[$command]}" -v b="${this_cpu[curl]}" \
        'BEGIN {print a / b}' >>"$work/$name.$command.cpu"
    done
  done
  for command in "${names[@]}"; do
    median["$name/$command"]=$(median_of <"$work/$name.$command.ms" |
      awk '{printf "%.2f", $1 * 1000}')
    paired["$name/$command"]=$(median_of <"$work/$name.$command.ratio" |
      awk '{printf "%.2f", $1}')
    cpu["$name/$command"]=$(median_of <"$work/$name.$command.cpu" |
      awk '{printf "%.2f", $1}')
  done
  for i in "${!names[@]}"; do
    command_argv "$i" "${case_url[$name]}" "${case_text[$name]}"
    for _ in $(seq "$memory_runs"); do
      /usr/bin/time -o "$work/rss" -f %M "${argv[@]}" >/dev/null 2>&1 || true
      cat "$work/rss"
    done | median_of >"$work/rss.median"
    memory["$name/${names[$i]}"]=$(<"$work/rss.median")
  done
done

# The https case with each build given the bundle (SSL_CERT_FILE) and the
# directory (SSL_CERT_DIR), all through env so that both pay for it alike,
# beside curl, in one hyperfine call per round.
bundle_names=()
bundle_args=(-N --warmup 3 --runs "$runs" --style basic)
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
for round in $(seq "$rounds"); do
  echo "== https-bundle, call $round of $rounds" >&2
  hyperfine "${bundle_args[@]}" --export-csv "$work/bundle.csv" >&2
  declare -A this_round=()
  while IFS=, read -r command _ _ value _; do
    this_round[$command]=$value
  done < <(tail -n +2 "$work/bundle.csv")
  for label in "${labels[@]}"; do
    awk -v a="${this_round[$label-bundle]}" -v b="${this_round[$label-directory]}" \
      'BEGIN {print a / b}' >>"$work/bundle.$label.directory"
    awk -v a="${this_round[$label-bundle]}" -v b="${this_round[curl]}" \
      'BEGIN {print a / b}' >>"$work/bundle.$label.curl"
  done
  for command in "${bundle_names[@]}" curl; do
    echo "${this_round[$command]}" >>"$work/bundle.$command.ms"
  done
done
bundle_table() {
  local label
  echo "| build | directory ms | bundle ms | bundle / directory | bundle /curl | curl ms |"
  echo "|---|---:|---:|---:|---:|---:|"
  for label in "${labels[@]}"; do
    echo "| $label |" \
      "$(median_of <"$work/bundle.$label-directory.ms" | awk '{printf "%.2f", $1 * 1000}') |" \
      "$(median_of <"$work/bundle.$label-bundle.ms" | awk '{printf "%.2f", $1 * 1000}') |" \
      "$(median_of <"$work/bundle.$label.directory" | awk '{printf "%.2f", $1}') |" \
      "$(median_of <"$work/bundle.$label.curl" | awk '{printf "%.2f", $1}') |" \
      "$(median_of <"$work/bundle.curl.ms" | awk '{printf "%.2f", $1 * 1000}') |"
  done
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
  table
  echo
  echo "## A bundle against the hashed directory"
  echo
  echo "The https case with each build trusting the same certificates as the"
  echo "bundle (SSL_CERT_FILE) and as the hashed directory (SSL_CERT_DIR), each"
  echo "command started through env, beside curl, in $rounds hyperfine calls of"
  echo "$runs runs: ms are medians over calls, ratios the median over calls of"
  echo "the ratio within one call."
  echo
  bundle_table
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
  echo "https-307x3, and empty in startup. Each case is"
  echo
  echo '```'
  printf 'hyperfine -N --warmup 3 --runs %s ' "$runs"
  for ((j = 7; j < ${#bundle_args[@]}; j += 3)); do
    printf -- '-n %s "%s" ' "${bundle_args[j + 1]}" "${bundle_args[j + 2]//$work/\$WORK}"
  done
  echo
  for name in "${cases[@]}"; do
    printf 'hyperfine -N --warmup 3 --runs %s %s' "$runs" "${case_flags[$name]:+${case_flags[$name]} }"
    for i in "${!names[@]}"; do
      line=$(command_line "$i" "${case_url[$name]}" TEXT)
      printf -- "-n %s \"%s\" " "${names[$i]}" "${line//$work/\$WORK}"
    done
    echo
  done
  echo '```'
} >"$work/RESULTS.md"
# The run's own paths are not worth keeping; the binaries are named by label.
mv "$work/RESULTS.md" bench/RESULTS.md
table
echo
bundle_table
