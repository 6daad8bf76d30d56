#!/usr/bin/env bash
# The tests a build directory lists, one name a line, sorted: what CI compares
# between builds, so that none passes by finding fewer tests than another.
# Usage: scripts/test_names.sh BUILD_DIR
set -euo pipefail
ctest --test-dir "$1" -N | sed -n 's/^ *Test *#[0-9]*: //p' | sort
