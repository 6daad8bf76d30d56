#!/bin/sh
# `cmake --install` puts the program, its manual page, its plot script and
# its documents where users look, as the build lays them out: plain, for the
# Debian package, or for Windows; every link in an installed document leads
# to a file installed with it; and the installed program runs.
# Usage: install_test.sh BUILD_DIR [EMULATOR...]: a cross-compiled program
# runs under the emulator given.
set -eu
build=$1
shift
source_dir=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
missing() { echo "missing: ${1#"$prefix"/}"; exit 1; }

program=$prefix/bin/quillmere
[ -f "$program" ] || program=$program.exe
[ -f "$program" ] || missing "$program"
case $program in
*.exe)  # Windows: beside bin/, as in the source tree
  docs=$prefix
  manual=$prefix/man/quillmere.1
  plot=$prefix/scripts/plot_response.gp
  licence=$prefix/LICENSE ;;
*)
  docs=$prefix/share/doc/quillmere
  plot=$docs/examples/plot_response.gp
  if [ -f "$docs/copyright" ]; then  # the Debian package's layout
    manual=$prefix/share/man/man1/quillmere.1.gz
    licence=$docs/copyright
    [ -f "$docs/changelog.gz" ] || missing "$docs/changelog.gz"
    year=$(sed -n 's/^Copyright (c) \([0-9]*\) The Quillmere authors$/\1/p' "$source_dir/LICENSE")
    grep -q "^Copyright: $year The Quillmere authors\$" "$licence" ||
      { echo "copyright: no copyright line for $year, the year of LICENSE"; exit 1; }
  else
    manual=$prefix/share/man/man1/quillmere.1
    licence=$docs/LICENSE
  fi ;;
esac
for file in "$manual" "$plot" "$licence" "$docs/README.md" "$docs/CONTRIBUTING.md" \
  "$docs/docs/response.png"; do
  [ -f "$file" ] || missing "$file"
done
[ "${licence##*/}" = copyright ] || cmp "$licence" "$source_dir/LICENSE"

# Every relative link of every installed Markdown document, images included,
# leads to a file installed with it.
find "$prefix" -name '*.md' | while IFS= read -r document; do
  grep -o '](\([^)]*\))' "$document" | sed 's/^](//; s/)$//; s/#.*//' |
    while IFS= read -r target; do
      case $target in http://* | https://* | mailto:* | '') continue ;; esac
      [ -e "$(dirname "$document")/$target" ] ||
        { echo "${document#"$prefix"/}: links to $target, which is not installed beside it"; exit 1; }
    done || exit 1
done

# The installed program is the program: it runs and writes its tables.
cd "$prefix" && "$@" "$program" >/dev/null
cmp "$prefix/Butterworth.out" "$source_dir/tests/data/Butterworth.out"
cmp "$prefix/Bessel.out" "$source_dir/tests/data/Bessel.out"
