#!/usr/bin/env bash
# Checks what scripts/release.sh makes from the programs built in build/win64 and build/win32:
# both zips and the sums, each zip's folder (the program, the user's README with the keys, the
# notices with every licence), each program's format, and that the 64-bit program taken out of
# its zip runs under Wine (shows its window, carries its version, closes cleanly).
#
#   check-release.sh OUT_DIR FOUNDATION_TESTS_EXE FIXTURES_DIR
set -euo pipefail
out=${1:?}; foundation=${2:?}; fixtures=${3:?}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

rm -rf "$out"
"$root/scripts/release.sh" --no-build "$out" >/dev/null
version=$(sed -n 's/^project(Qintaro VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' "$root/CMakeLists.txt")
(cd "$out" && sha256sum --quiet -c SHA256SUMS)
[ "$(wc -l <"$out/SHA256SUMS")" -eq 2 ] || { echo "SHA256SUMS should list two zips:"; cat "$out/SHA256SUMS"; exit 1; }

fail() { echo "$*"; exit 1; }
for t in win32 win64; do
  zip=$out/qintaro-$version-$t.zip
  [ -f "$zip" ] || fail "no $zip"
  dir=$out/unzipped-$t
  rm -rf "$dir" && mkdir -p "$dir" && unzip -q "$zip" -d "$dir"
  folder=$dir/qintaro-$version-$t
  listed=$(cd "$dir" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
  want="./qintaro-$version-$t/README.txt ./qintaro-$version-$t/SHA256SUMS.txt ./qintaro-$version-$t/THIRD-PARTY-NOTICES.txt ./qintaro-$version-$t/qintaro.exe "
  [ "$listed" = "$want" ] || fail "$t zip holds: $listed"
  (cd "$folder" && sha256sum --quiet -c SHA256SUMS.txt)
  for key in 'Ctrl+O' 'Space' 'Left / Right arrow' 'Esc, F' 'Ctrl+[ / Ctrl+]' 'PgDn / PgUp' 'S, or Save Picture'; do
    grep -qF "$key" "$folder/README.txt" || fail "$t README.txt lacks the key '$key'"
  done
  for licence in 'GNU LESSER GENERAL PUBLIC LICENSE' 'Version 2.1, February 1999' 'GCC RUNTIME LIBRARY EXCEPTION' \
      'GNU GENERAL PUBLIC LICENSE' 'winpthreads' 'Jean-loup Gailly' '--enable-decoder=' 'apt-get source ffmpeg=' \
      '--enable-libdav1d' 'AV1 decoding' 'Redistribution and use in source and binary forms' \
      'TinyXML-2 (reading live-comment files' 'apt-get source tinyxml2=' 'TinyXML-2: its licence'; do
    grep -qF -- "$licence" "$folder/THIRD-PARTY-NOTICES.txt" || fail "$t THIRD-PARTY-NOTICES.txt lacks '$licence'"
  done
  case $t in win32) format=pe32 ;; win64) format=pe32+ ;; esac
  "$here/check-exe.sh" "$folder/qintaro.exe" "$format" >/dev/null
done

# The 64-bit program out of its zip, run for real. (The 32-bit one needs the emulation rig.)
"$root/scripts/wine-rig.sh" "$foundation" --fixtures="$fixtures" \
  --exe="$out/unzipped-win64/qintaro-$version-win64/qintaro.exe" --gtest_filter='Program.*' --gtest_brief=1
echo "release zips for $version checked"
