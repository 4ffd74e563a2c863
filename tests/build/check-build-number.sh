#!/usr/bin/env bash
# The build number the build writes into the program (cmake/BuildNumber.cmake): the one
# it was given, else the commit count of the source tree, else none; a given number that
# does not fit a version text is refused.
#   check-build-number.sh BUILD_NUMBER_SCRIPT
set -euo pipefail
script=$1
command -v git >/dev/null || { echo "'git' is missing; install the Debian package 'git'" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
written() {  # SOURCE_DIR NUMBER: the number the written source returns
  cmake -DOUTPUT="$work/out.cpp" -DSOURCE_DIR="$1" -DNUMBER="$2" -P "$script" >/dev/null &&
    sed -n 's/.*return "\(.*\)";.*/\1/p' "$work/out.cpp"
}
expect() {  # WHAT WANT GOT
  [[ $3 == "$2" ]] || { echo "$1: the build number is '$3', expected '$2'" >&2; status=1; }
}

mkdir "$work/tree" "$work/plain"
git -C "$work/tree" init -q
for n in 1 2 3; do
  git -C "$work/tree" -c user.name=t -c user.email=t@t.test commit -q --allow-empty -m "commit $n"
done
expect "given 118 in a tree of three commits" 118 "$(written "$work/tree" 118)"
expect "a tree of three commits" 3 "$(written "$work/tree" "")"
expect "a tree without history" "" "$(written "$work/plain" "")"
# A new commit is a new number without configuring again, and the file changes.
git -C "$work/tree" -c user.name=t -c user.email=t@t.test commit -q --allow-empty -m "commit 4"
expect "after a fourth commit" 4 "$(written "$work/tree" "")"
# An unchanged number leaves the file as it was (nothing that includes it rebuilds).
touch -d '2000-01-01' "$work/out.cpp"
stamp=$(stat -c %Y "$work/out.cpp")
written "$work/tree" "" >/dev/null
[[ $(stat -c %Y "$work/out.cpp") == "$stamp" ]] || { echo "an unchanged number rewrote the file" >&2; status=1; }
if cmake -DOUTPUT="$work/bad.cpp" -DSOURCE_DIR="$work/plain" -DNUMBER='1"; system("x' -P "$script" >/dev/null 2>&1; then
  echo "a number that is not a version text was written" >&2
  status=1
fi
exit $status
