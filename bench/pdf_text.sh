#!/usr/bin/env bash
# Times the PDF text engine against the usual tools on a 200-page text PDF:
#   text runs of every page  vs  pdftotext -bbox-layout   (target: at most 1.0x)
#   watermark on every page  vs  qpdf --overlay            (target: at most 1.5x)
# Builds the benchmark into ${BENCH_BUILD:-/tmp/lumanto-bench} first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD:-/tmp/lumanto-bench}"
rounds="${ROUNDS:-5}"
(cd "$root" && source scripts/ccache_env.sh && cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLUMANTO_WITH_SHELL=OFF -DLUMANTO_BENCH=ON "${ccache_args[@]}" >/dev/null &&
  cmake --build "$build" --target pdf_text_bench >/dev/null)
bench="$build/bench/pdf_text_bench"
source "$root/bench/lib/figure.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# 200 pages of 60 lines in two fonts, written by Ghostscript like a real producer.
cat > "$work/text.ps" <<'PS'
/Times-Roman findfont 10 scalefont /body exch def
/Helvetica-Bold findfont 14 scalefont /head exch def
1 1 200 {
  /p exch def
  head setfont 72 750 moveto (Capitulo ) show p 10 string cvs show
  body setfont
  1 1 60 { /l exch def 72 740 l 11 mul sub moveto
    (Linea ) show l 10 string cvs show ( de la pagina ) show p 10 string cvs show
    (: el veloz murcielago hindu comia feliz cardillo y kiwi.) show } for
  showpage
} for
PS
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$work/text.pdf" "$work/text.ps"
printf '/Helvetica-Bold findfont 72 scalefont setfont 0.8 setgray 150 300 moveto 45 rotate (CONFIDENCIAL) show showpage\n' \
  > "$work/stamp.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$work/stamp.pdf" "$work/stamp.ps"

# Best of N wall-clock runs, in milliseconds.
best() {
  local best_ms=""
  for _ in $(seq "$rounds"); do
    local t0 t1 ms
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000000 ))
    if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
  done
  echo "$best_ms"
}

ours_runs=$(best "$bench" runs "$work/text.pdf")
poppler=$(best pdftotext -bbox-layout "$work/text.pdf" "$work/bbox.html")
ours_wm=$(best "$bench" watermark "$work/text.pdf" "$work/wm.pdf")
overlay=$(best qpdf "$work/text.pdf" --overlay "$work/stamp.pdf" --repeat=1 -- "$work/overlay.pdf")

"$bench" runs "$work/text.pdf"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) b = 1; printf "%.2f", a / b }'; }
printf 'text runs, 200 pages:  ours %5d ms   pdftotext -bbox-layout %5d ms   ratio %sx (target <= 1.0)\n' \
  "$ours_runs" "$poppler" "$(ratio "$ours_runs" "$poppler")"
printf 'watermark, 200 pages:  ours %5d ms   qpdf --overlay         %5d ms   ratio %sx (target <= 1.5)\n' \
  "$ours_wm" "$overlay" "$(ratio "$ours_wm" "$overlay")"
figure "text runs, 200 pages" "$ours_runs" ms "<=1.0x" peer "pdftotext -bbox-layout" "$poppler"
figure "watermark, 200 pages" "$ours_wm" ms "<=1.5x" peer "qpdf --overlay" "$overlay"
