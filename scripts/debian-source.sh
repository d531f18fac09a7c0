# Sourced by the build scripts: the newest version of a Debian source package that apt knows,
# and that source unpacked once into the cache (under a lock, so two builds never unpack it at
# the same time).
#
#   newest_source_version PACKAGE            prints the version, e.g. 7:9.0.2-4
#   unpack_source PACKAGE VERSION DIR        unpacks it into DIR (if not there yet); DIR/.origin
#                                            says in one line what was unpacked

newest_source_version() {
  local best= v
  for v in $(apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -u); do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done
  [ -n "$best" ] || { echo "no $1 source package known to apt (deb-src missing?)" >&2; return 1; }
  printf '%s\n' "$best"
}

# The SHA-256 that apt's source index gives for one file of one version of a source package.
# awk reads the index to its end: stopping early would end apt-cache, still writing, by SIGPIPE,
# and under pipefail the whole lookup would fail without a word.
source_file_sha256() {  # PACKAGE VERSION FILE
  apt-cache showsrc "$1" 2>/dev/null | awk -v v="$2" -v f="$3" '
    /^$/ { ver = "" }
    /^Version:/ { ver = $2 }
    /^[A-Za-z0-9-]+:/ { in_sha = ($1 == "Checksums-Sha256:") }
    ver == v && in_sha && $3 == f && sum == "" { sum = $1 }
    END { if (sum != "") print sum }'
}

unpack_source() {  # PACKAGE VERSION DIR
  local pkg=$1 version=$2 dir=$3
  mkdir -p "$(dirname "$dir")"
  (
    exec 8>"$dir.lock"
    flock 8
    [ -f "$dir/.extracted" ] && exit 0
    local unpack="$dir.unpack" log="$dir.log"
    rm -rf "$dir" "$unpack"
    mkdir -p "$unpack"
    # apt-get source unpacks and applies Debian's patches (dpkg-source).
    if ( cd "$unpack" && apt-get source -qq "$pkg=$version" ) >"$log" 2>&1; then
      mv "$unpack/$pkg"-*/ "$dir"
      echo "Debian's source package $pkg $version (apt-get source $pkg=$version)" >"$dir/.origin"
    else
      # A mirror may hold the upstream tarball of a version but not yet Debian's packaging of it:
      # then the upstream tarball, checked against apt's index, is built without Debian's patches.
      local upstream=${version#*:}; upstream=${upstream%-*}
      local orig="${pkg}_${upstream}.orig.tar.xz" sum
      sum=$(source_file_sha256 "$pkg" "$version" "$orig")
      if [ -z "$sum" ] || [ ! -f "$unpack/$orig" ] \
          || [ "$(sha256sum "$unpack/$orig" | cut -d' ' -f1)" != "$sum" ]; then
        cat "$log" >&2; echo "could not fetch the $pkg $version source" >&2; exit 1
      fi
      echo "note: Debian's packaging of $pkg $version is not on the mirror;" \
           "building its upstream tarball (checked) without Debian's patches" >&2
      mkdir "$unpack/x" && tar -xJf "$unpack/$orig" -C "$unpack/x"
      mv "$unpack/x"/*/ "$dir"
      echo "the upstream tarball $orig of Debian's source package $pkg $version (SHA-256 $sum)," \
           "without Debian's patches (apt-get source $pkg=$version fetches it)" >"$dir/.origin"
    fi
    rm -rf "$unpack"
    touch "$dir/.extracted"
  )
}
