#!/usr/bin/env bash
# scripts/debian-source.sh under the build scripts' own shell options: the checksum of a source
# file is read from apt's index however apt-cache writes it. A long index comes in several writes;
# a reader that stops at the line it wants must not make the whole lookup fail.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/debian-source.sh"

fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
sum=8c3850283eb25fa026482078a04051e0be17347b09ef81a0849bec15a96e002e
# apt-cache showsrc as it answers for a package with two versions: the wanted record first, then,
# in a later write, the other version's (longer than a pipe's buffer).
cat >"$fake/apt-cache" <<FAKE
#!/usr/bin/env bash
[ "\$1" = showsrc ] || exit 1
printf 'Package: ffmpeg\nVersion: 7:9.0.2-4\nChecksums-Sha256:\n $sum 12040788 ffmpeg_9.0.2.orig.tar.xz\n 0000 5822 ffmpeg_9.0.2-4.dsc\n\n'
sleep 0.3
printf 'Package: ffmpeg\nVersion: 7:5.1.9-0+deb12u1\nChecksums-Sha256:\n'
for i in \$(seq 1 2000); do printf ' %064d 1 filler-%d.tar.xz\n' 0 "\$i"; done
printf '\n'
FAKE
chmod +x "$fake/apt-cache"
export PATH="$fake:$PATH"

got=$(source_file_sha256 ffmpeg 7:9.0.2-4 ffmpeg_9.0.2.orig.tar.xz)
[ "$got" = "$sum" ] || { echo "checksum: got '$got', want $sum" >&2; exit 1; }
newest=$(newest_source_version ffmpeg)
[ "$newest" = 7:9.0.2-4 ] || { echo "newest version: got '$newest'" >&2; exit 1; }
missing=$(source_file_sha256 ffmpeg 7:9.0.2-4 no-such-file.tar.xz)
[ -z "$missing" ] || { echo "a file the index lacks has checksum '$missing'" >&2; exit 1; }
echo "debian-source: checksums and versions read from a long index"
