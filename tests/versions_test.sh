#!/bin/sh
# The release version and the copyright year are each stated once, and every
# place a user reads them must agree: the version with PROJECT_VERSION in
# CMakeLists.txt, the year with the copyright line of LICENSE. A version
# bump that misses a place fails here, naming each place that still says
# the old one. (The banner's "ver 1.2  June 14, 2007" is fixed console text,
# not the release version, and is not one of these places.)
# Usage: versions_test.sh VERSION SOURCE_DIR
set -eu
version=$1
cd "$2"
wrong=$(mktemp)
trap 'rm -f "$wrong"' EXIT

# names_version FILE BEFORE AFTER [optional]: each text in FILE that matches
# BEFORE, a version and AFTER (extended regular expressions) names VERSION,
# and there is at least one, unless the place is optional.
any_version='[0-9]+(\.[0-9]+)+'
names_version() {
  matches=$(grep -n -o -E "$2$any_version$3" "$1" || true)
  if [ -z "$matches" ]; then
    [ "${4:-}" = optional ] ||
      echo "$1: names no release version where it should ($2<version>$3)" >>"$wrong"
    return
  fi
  printf '%s\n' "$matches" | while IFS= read -r match; do
    said=$(printf '%s\n' "${match#*:}" | grep -o -E "$any_version" | head -n 1)
    [ "$said" = "$version" ] ||
      echo "$1:${match%%:*}: says $said, not the release version $version" >>"$wrong"
  done
}

names_version man/quillmere.1 '^\.TH .*"Quillmere ' '"'
names_version packaging/changelog '^quillmere \(' '\)'
# The packages' names: docs/packaging.md gives them, and any other document
# that does must agree.
packages='[_-](amd64\.deb|Linux\.tar\.gz|win64\.zip)'
names_version docs/packaging.md 'quillmere[_-]' "$packages"
for document in README.md CONTRIBUTING.md docs/platforms.md docs/performance.md; do
  names_version "$document" 'quillmere[_-]' "$packages" optional
done

year=$(sed -n 's/^Copyright (c) \([0-9]\{4\}\) The Quillmere authors$/\1/p' LICENSE)
if [ -z "$year" ]; then
  echo "LICENSE: no line 'Copyright (c) <year> The Quillmere authors'" >>"$wrong"
else
  for place in README.md man/quillmere.1 packaging/copyright.in; do
    lines=$(grep -n -E '^Copyright.* [0-9]{4} The Quillmere authors' "$place" || true)
    [ -n "$lines" ] || echo "$place: no copyright line" >>"$wrong"
    printf '%s\n' "$lines" | grep -v -E "^[0-9]+:Copyright.* $year The Quillmere authors" |
      sed "s|^\([0-9]*\):.*|$place:\1: a copyright year other than LICENSE's $year|" >>"$wrong" || true
  done
fi

if [ -s "$wrong" ]; then
  cat "$wrong"
  exit 1
fi
