#!/usr/bin/env bash
# cmake --install into a fresh prefix puts each program into bin/; jitterlab,
# mktrace and amrdec print the project's version, and jitterplay's command
# line has no such option (it refuses --version like any other bad command line).
# usage: test_install.sh CMAKE BUILD_DIR VERSION PROGRAM...
set -euo pipefail
cmake=$1 build=$2 version=$3
shift 3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" > /dev/null
status=0
for program in "$@"; do
  if [ ! -x "$prefix/bin/$program" ]; then
    echo "not installed: $prefix/bin/$program"
    status=1
    continue
  fi
  if [ "$program" = jitterplay ]; then
    rc=0
    "$prefix/bin/jitterplay" --version > /dev/null 2>&1 || rc=$?
    [ "$rc" = 255 ] || { echo "jitterplay --version: status $rc, expected 255"; status=1; }
    continue
  fi
  said=$("$prefix/bin/$program" --version) || { echo "$program --version failed"; status=1; continue; }
  [ "$said" = "$program $version" ] || { echo "$program --version said '$said', expected '$program $version'"; status=1; }
done
exit $status
