#!/usr/bin/env bash
# Where the static binary's bytes go: its size once stripped, its sections
# (size -A), and how much each library adds to the loaded sections, read
# from the link map that the static build writes beside the binary.
# Usage: bench/size.sh BINARY [MAP]    (MAP defaults to BINARY.map)
# Prints Markdown.
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"

[[ $# -ge 1 && $# -le 2 ]] || usage "BINARY [MAP]"
binary=$1
map=${2:-$binary.map}
make_temp_dir
stripped=$TEMP_DIR/stripped
strip -o "$stripped" "$binary"
bytes=$(stat -c %s "$stripped")
echo "Stripped: $bytes bytes ($(awk -v b="$bytes" 'BEGIN {printf "%.2f", b / 1e6}') MB)."
echo
echo "Sections of the stripped binary (\`size -A\`), the larger ones:"
echo
echo '| section | bytes |'
echo '|---|---:|'
size -A "$stripped" | awk '$2 ~ /^[0-9]+$/ && $2 >= 4096 && $1 != "Total" {print "| " $1 " | " $2 " |"}'
[[ -r "$map" ]] || exit 0
echo
echo "What each library adds to the loaded sections (code, read-only data,"
echo "data, unwind tables; from the link map, input sections kept after"
echo "--gc-sections; the linker's index of the unwind tables, .eh_frame_hdr,"
echo "is left out):"
echo
echo '| from | bytes |'
echo '|---|---:|'
# An input section is " .name ADDRESS SIZE FILE", or " .name" alone with the
# rest on the next line when the name is long.
awk '
  function hex(text,   i, n) {
    n = 0
    text = tolower(substr(text, 3))
    for (i = 1; i <= length(text); i++) n = n * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
    return n
  }
  /^Linker script and memory map/ {on = 1; next}
  !on {next}
  /^ \.[^ ]+$/ {pending = $1; next}
  {
    if (pending != "" && $1 ~ /^0x/) {name = pending; size = $2; file = $3}
    else if ($1 ~ /^\./ && $2 ~ /^0x/ && $3 ~ /^0x/) {name = $1; size = $3; file = $4}
    else {pending = ""; next}
    pending = ""
    # .eh_frame_hdr is an index of the unwind tables that the linker makes.
    if (name ~ /^\.(debug|comment|note|bss|tbss|gnu\.warning|stab|eh_frame_hdr)/ || file == "") next
    if (name ~ /^\.(text|rodata|data|eh_frame|gcc_except_table|tdata|init_array|fini_array|rela|got)/) {
      n = hex(size)
      if (n == 0) next
      from = file
      if (match(from, /lib[^\/]*\.a\(/)) from = substr(from, RSTART, RLENGTH - 1)
      else if (from ~ /CMakeFiles|libgrouppost_core/) from = "grouppost"
      else { sub(/.*\//, "", from) }
      total[from] += n
    }
  }
  END {for (f in total) printf "| %s | %d |\n", f, total[f]}
' "$map" | sort -t'|' -k3 -rn | head -n 12
