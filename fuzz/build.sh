#!/usr/bin/env bash
# Builds the libFuzzer targets of the PDF text engine with clang, libFuzzer
# and AddressSanitizer + UBSan into fuzz/out (or $FUZZ_OUT).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="${FUZZ_OUT:-$here/out}"
mkdir -p "$out"
cxx="${CXX_FUZZ:-clang++}"
# The objects go through ccache when it is installed (a fresh clone reuses them).
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(ccache)
# The text engine sees its own headers and the core's, as in the CMake build.
layers="$out/layers"
mkdir -p "$layers/pdf"
ln -sfn "$root/src/core" "$layers/core"
ln -sfn "$root/src/pdf/text" "$layers/pdf/text"
flags=(-std=c++2b -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -DPOINTERHOLDER_TRANSITION=4
       -I"$here/compat" -I"$layers")
# The text engine, and the core's text rules it decodes with.
sources=(pdf/text/cmap pdf/text/content pdf/text/encodings pdf/text/font_decoder pdf/text/interpreter
         pdf/text/pdf_access pdf/text/unicode core/text)
objs=()
for s in "${sources[@]}"; do
  obj="$out/$(basename "$s").o"
  if [ ! -f "$obj" ] || [ "$root/src/$s.cpp" -nt "$obj" ] || [ "$0" -nt "$obj" ]; then
    # clang 14 reads qpdf's headers only in C++17 mode.
    std=(); case "$s" in */font_decoder|*/pdf_access) std=(-std=c++17) ;; esac
    "${launcher[@]}" "$cxx" "${flags[@]/-fsanitize=fuzzer,address,undefined/-fsanitize=fuzzer-no-link,address,undefined}" "${std[@]}" \
      -c "$root/src/$s.cpp" -o "$obj"
  fi
  objs+=("$obj")
done
for target in content cmap font; do
  "$cxx" "${flags[@]}" "$here/fuzz_$target.cpp" "${objs[@]}" -lqpdf -o "$out/fuzz_$target"
done
echo "built: $(cd "$out" && ls fuzz_*)"
