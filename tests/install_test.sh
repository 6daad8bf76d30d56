#!/bin/sh
# `cmake --install` puts the program, its manual page and its documents where
# users look, as the build lays them out: plain, for the Debian package, or
# for Windows.
# Usage: install_test.sh BUILD_DIR [EMULATOR...]: a cross-compiled program
# runs under the emulator given.
set -eu
build=$1
shift
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
missing() { echo "missing: $1"; exit 1; }
program=$prefix/bin/quillmere
[ -f "$program" ] || program=$program.exe
test -f "$program" || missing bin/quillmere
doc=$prefix/share/doc/quillmere
case $program in
*.exe)  # Windows: no manual page; the documents beside bin/
  for file in README.md LICENSE; do test -f "$prefix/$file" || missing "$file"; done ;;
*)
  test -f "$doc/README.md" || missing share/doc/quillmere/README.md
  test -f "$doc/examples/plot_response.gp" || missing share/doc/quillmere/examples/plot_response.gp
  if [ -f "$doc/copyright" ]; then  # the Debian package's layout
    test -f "$prefix/share/man/man1/quillmere.1.gz" || missing share/man/man1/quillmere.1.gz
    test -f "$doc/changelog.gz" || missing share/doc/quillmere/changelog.gz
    grep -q '^Copyright: 2026 The Quillmere authors$' "$doc/copyright" ||
      { echo "copyright: no copyright line"; exit 1; }
  else
    test -f "$prefix/share/man/man1/quillmere.1" || missing share/man/man1/quillmere.1
    cmp "$doc/LICENSE" "$(dirname "$0")/../LICENSE" || { echo "LICENSE differs"; exit 1; }
  fi ;;
esac
# The installed program is the program: it runs and writes its tables.
cd "$prefix" && "$@" "$program" >/dev/null
cmp "$prefix/Butterworth.out" "$(dirname "$0")/data/Butterworth.out"
cmp "$prefix/Bessel.out" "$(dirname "$0")/data/Bessel.out"
