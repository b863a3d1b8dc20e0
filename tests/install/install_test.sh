#!/usr/bin/env bash
# The installed program as the desktop and Debian see it.
#   install_test.sh BUILD_DIR SAMPLES SCENARIO
# files:       cmake --install into a DESTDIR: every file in place, the run
#              path, the desktop entry, the metainfo, the man pages, the icons
# thumbnailer: the installed .thumbnailer's Exec line run as a desktop runs
#              it: env -i, inside bwrap, no network, read-only root, only
#              the output folder writable
# tumbler:     XFCE's thumbnail service, tumblerd, on a private session bus,
#              asked over D-Bus for thumbnails through the installed
#              .thumbnailer; it reads the picture through its own descriptor
# package:     cpack -G DEB: control fields, contents, a scratch-root install
#              that draws, apt's view of the dependencies, lintian's tags
set -uo pipefail
BUILD=$(realpath "$1") SAMPLES=$(realpath "$2") SCENARIO=$3

work=$(mktemp -d -t kelmar-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }

root=$work/root
install_into() {
  DESTDIR=$1 cmake --install "$BUILD" --prefix /usr >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install failed"; }
}
# Value of `key` in an .ini-style file (first match).
value() { sed -n "s/^$2=//p" "$1" | head -n1; }
# "W H" of a picture, and its alpha (0..255) at x y.
size_of() { identify -format '%w %h' "$1"; }
alpha_at() { convert "$1" -alpha extract -format "%[fx:int(255*p{$2,$3}+0.5)]" info:; }

# Checks a thumbnail: PNG with alpha, longest side $2, clear corners, an
# opaque middle.
check_thumbnail() {
  local png=$1 n=$2
  [ -s "$png" ] || fail "no thumbnail $png"
  file "$png" | grep -q 'PNG image data.*RGBA' || fail "$png is not an RGBA PNG: $(file -b "$png")"
  read -r w h <<<"$(size_of "$png")"
  [ "$w" -eq "$n" ] || [ "$h" -eq "$n" ] || fail "thumbnail is ${w}x${h}, no side is $n"
  [ "$w" -le "$n" ] && [ "$h" -le "$n" ] || fail "thumbnail is ${w}x${h}, larger than $n"
  [ "$(alpha_at "$png" 0 0)" -eq 0 ] || fail "thumbnail corner is not transparent"
  [ "$(alpha_at "$png" $((w / 2)) $((h / 2)))" -eq 255 ] || fail "thumbnail middle is not opaque"
}

case "$SCENARIO" in
files)
  install_into "$root"
  for f in usr/bin/kelmar usr/bin/kelmar-info usr/bin/kelmar-render \
           usr/share/applications/kelmar.desktop usr/share/thumbnailers/kelmar.thumbnailer \
           usr/share/metainfo/org.kelmar.Kelmar.metainfo.xml usr/share/icons/hicolor/scalable/apps/kelmar.svg \
           usr/share/man/man1/kelmar.1.gz usr/share/man/man1/kelmar-render.1.gz usr/share/man/man1/kelmar-info.1.gz \
           usr/share/doc/kelmar/changelog.gz; do
    [ -f "$root/$f" ] || fail "not installed: $f"
  done
  # Shell completions for bash, zsh and fish; bash's offers the options.
  for f in usr/share/bash-completion/completions/kelmar usr/share/bash-completion/completions/kelmar-render \
           usr/share/bash-completion/completions/kelmar-info usr/share/zsh/vendor-completions/_kelmar \
           usr/share/fish/vendor_completions.d/kelmar.fish usr/share/fish/vendor_completions.d/kelmar-render.fish \
           usr/share/fish/vendor_completions.d/kelmar-info.fish; do
    [ -f "$root/$f" ] || fail "not installed: $f"
  done
  offered=$(bash -c 'source "$1"; COMP_WORDS=(kelmar-render --no); COMP_CWORD=1; _kelmar; echo "${COMPREPLY[*]}"' \
            _ "$root/usr/share/bash-completion/completions/kelmar-render")
  [ "$offered" = "--no-textures --no-bilinear" ] || fail "bash completes 'kelmar-render --no' as '$offered'"
  offered=$(bash -c 'source "$1"; COMP_WORDS=(kelmar --f); COMP_CWORD=1; _kelmar; echo "${COMPREPLY[*]}"' \
            _ "$root/usr/share/bash-completion/completions/kelmar")
  [ "$offered" = "--fullscreen" ] || fail "bash completes 'kelmar --f' as '$offered'"

  lib=$(find "$root/usr/lib" -name 'libzyl.so*' -type f)
  [ -n "$lib" ] || fail "libzyl not installed"
  note "library at ${lib#$root}"

  # The installed programs find the installed library, not the build's.
  for prog in kelmar kelmar-info kelmar-render; do
    runpath=$(readelf -d "$root/usr/bin/$prog" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')
    [[ "$runpath" == '$ORIGIN/'* ]] || fail "$prog has run path '$runpath'"
    [[ "$runpath" != *"$BUILD"* ]] || fail "$prog's run path names the build folder"
    found=$(env -i ldd "$root/usr/bin/$prog" | sed -n 's/.*libzyl.so => \([^ ]*\).*/\1/p')
    [ "$(realpath "$found")" = "$(realpath "$lib")" ] || fail "$prog loads libzyl from '$found'"
  done
  env -i "$root/usr/bin/kelmar-render" --version | grep -qx 'kelmar-render [0-9.]*' ||
    fail "installed kelmar-render --version"
  env -i "$root/usr/bin/kelmar" --version >/dev/null || fail "installed kelmar --version"
  env -i "$root/usr/bin/kelmar-render" -s 64 "$SAMPLES/cube.3ds" "$work/installed.png" ||
    fail "installed kelmar-render cannot draw"

  desktop=$root/usr/share/applications/kelmar.desktop
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
  [ "$(value "$desktop" Exec)" = "kelmar %f" ] || fail "desktop Exec is '$(value "$desktop" Exec)'"
  [ "$(value "$desktop" MimeType)" = "image/x-3ds;application/vnd.3ds;model/gltf-binary;model/gltf+json;model/obj;model/stl;model/x-ply;" ] ||
    fail "desktop MimeType"
  # Every type is known to shared-mime-info or defined by our own package,
  # which the database tool takes: a PLY file by content and by name.
  mime=$work/mime
  mkdir -p "$mime/packages"
  cp /usr/share/mime/packages/freedesktop.org.xml "$root/usr/share/mime/packages/kelmar.xml" "$mime/packages/"
  update-mime-database "$mime" >/dev/null 2>&1 || fail "update-mime-database refuses the mime package"
  for type in $(value "$desktop" MimeType | tr ';' '\n' | grep '^model/'); do
    grep -q "^$type\$" "$mime/types" || fail "MIME type $type is defined nowhere"
  done
  grep -q ':model/x-ply:\*\.ply$' "$mime/globs2" || fail "no glob for PLY"
  [ "$(value "$desktop" Categories)" = "Graphics;3DGraphics;Viewer;" ] || fail "desktop Categories"
  [ "$(value "$desktop" Icon)" = "kelmar" ] || fail "desktop Icon"
  thumb=$root/usr/share/thumbnailers/kelmar.thumbnailer
  head -n1 "$thumb" | grep -qx '\[Thumbnailer Entry\]' || fail "thumbnailer group"
  [ "$(value "$thumb" TryExec)" = "kelmar-render" ] || fail "thumbnailer TryExec"
  [ "$(value "$thumb" MimeType)" = "$(value "$desktop" MimeType)" ] || fail "thumbnailer MimeType"

  appstreamcli validate --no-net "$root/usr/share/metainfo/org.kelmar.Kelmar.metainfo.xml" ||
    fail "appstreamcli validate"
  grep -q '<project_license>MIT</project_license>' "$root/usr/share/metainfo/org.kelmar.Kelmar.metainfo.xml" ||
    fail "the metainfo names no licence"
  grep -q '<developer_name>.' "$root/usr/share/metainfo/org.kelmar.Kelmar.metainfo.xml" ||
    fail "the metainfo names no developer"
  [ -f "$root/usr/share/doc/kelmar/copyright" ] || fail "not installed: usr/share/doc/kelmar/copyright"

  for page in kelmar kelmar-render kelmar-info; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >"$work/$page.txt")
    [ -z "$warnings" ] || fail "man warnings for $page: $warnings"
    grep -q "^NAME" "$work/$page.txt" && grep -q "$page" "$work/$page.txt" || fail "man page of $page"
  done
  # Every option of kelmar-render's help is in its man page.
  for option in $("$root/usr/bin/kelmar-render" --help | grep -o -- '--[a-z-]*' | sort -u); do
    grep -q -- "${option}" "$work/kelmar-render.txt" || fail "man page of kelmar-render lacks $option"
  done

  for dir in "$root"/usr/share/icons/hicolor/*x*/apps; do
    size=${dir%/apps}; size=${size##*/}
    [ "$(identify -format '%wx%h' "$dir/kelmar.png")" = "$size" ] || fail "icon in $size has another size"
  done
  grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/kelmar.svg" || fail "scalable icon is not SVG"
  ;;

thumbnailer)
  install_into "$root"
  exec_line=$(value "$root/usr/share/thumbnailers/kelmar.thumbnailer" Exec)
  [ -n "$exec_line" ] || fail "no Exec in the thumbnailer"
  # The Exec line as words, with %s, %i and %o put in, into argv.
  exec_argv() {
    read -r -a argv <<<"$exec_line"
    local i
    for i in "${!argv[@]}"; do
      case "${argv[i]}" in
      %s) argv[i]=$1 ;;
      %i) argv[i]=$2 ;;
      %o) argv[i]=$3 ;;
      esac
    done
  }
  out=$work/out
  mkdir -p "$out"
  # A model next to its textures, and one alone under another name, as a
  # desktop hands a copy of the file to its sandbox.
  mkdir -p "$work/alone"
  cp "$SAMPLES/cube.3ds" "$work/alone/file-to-thumbnail.3ds"
  # The other formats, one of them alone under a name without its type.
  cp "$SAMPLES/tower.glb" "$work/alone/file-to-thumbnail"
  for model in "$SAMPLES/cube.3ds" "$SAMPLES/glass.3ds" "$work/alone/file-to-thumbnail.3ds" \
               "$SAMPLES/tower.glb" "$SAMPLES/tower.gltf" "$SAMPLES/house/house.obj" "$SAMPLES/bracket.stl" \
               "$SAMPLES/pebble.ply" "$work/alone/file-to-thumbnail"; do
    for size in 128 256; do
      name=$(basename "$model")-$size.png
      exec_argv "$size" "$model" "$out/$name"
      env -i PATH="$root/usr/bin:/usr/bin:/bin" \
        bwrap --ro-bind / / --dev /dev --proc /proc --bind "$out" "$out" \
              --unshare-all --die-with-parent --new-session -- "${argv[@]}" 2>"$work/err.log" ||
        fail "thumbnailer failed on $model: $(cat "$work/err.log")"
      check_thumbnail "$out/$name" "$size"
      note "$(basename "$model") at $size: $(size_of "$out/$name")"
    done
  done
  # Nothing outside the output folder can be written: the tool says so.
  exec_argv 64 "$SAMPLES/cube.3ds" "$work/alone/outside.png"
  env -i PATH="$root/usr/bin:/usr/bin:/bin" \
    bwrap --ro-bind / / --dev /dev --proc /proc --bind "$out" "$out" \
          --unshare-all --die-with-parent -- "${argv[@]}" 2>"$work/err.log"
  rc=$?
  [ "$rc" -eq 1 ] || fail "writing outside the output folder gave status $rc"
  [ "$(wc -l <"$work/err.log")" -eq 1 ] && grep -q '^kelmar-render: cannot write' "$work/err.log" ||
    fail "writing outside the output folder said: $(cat "$work/err.log")"
  [ ! -e "$work/alone/outside.png" ] || fail "a file appeared outside the output folder"
  ;;

tumbler)
  tumblerd=$(ls /usr/lib/*/tumbler-1/tumblerd 2>/dev/null | head -n1)
  [ -x "$tumblerd" ] || fail "no tumblerd (Debian package tumbler)"
  command -v dbus-daemon >/dev/null && command -v gdbus >/dev/null || fail "needs dbus-daemon and gdbus"
  install_into "$root"
  mkdir -p "$work/home" "$work/cache" "$work/models"
  cp "$SAMPLES/cube.3ds" "$SAMPLES/cube.bmp" "$SAMPLES/glass.3ds" "$work/models/"
  # Only the installed programs and data, a home and a cache of our own.
  run_env=(env -i HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/home/.local/share"
           XDG_DATA_DIRS="$root/usr/share:/usr/share" PATH="$root/usr/bin:/usr/bin:/bin" LANG=C.UTF-8)
  "${run_env[@]}" dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus" 2>"$work/bus.log" &
  bus_pid=$!
  for _ in $(seq 50); do [ -s "$work/bus" ] && break; sleep 0.1; done
  bus=$(head -n1 "$work/bus")
  [ -n "$bus" ] || fail "the private session bus did not start"
  "${run_env[@]}" DBUS_SESSION_BUS_ADDRESS="$bus" "$tumblerd" >"$work/tumblerd.log" 2>&1 &
  tumbler_pid=$!
  trap 'kill $tumbler_pid $bus_pid 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
  call() {
    env DBUS_SESSION_BUS_ADDRESS="$bus" gdbus call --session --dest org.freedesktop.thumbnails.Thumbnailer1 \
      --object-path /org/freedesktop/thumbnails/Thumbnailer1 --method "org.freedesktop.thumbnails.Thumbnailer1.$@"
  }
  for _ in $(seq 100); do call GetSupported >"$work/supported" 2>/dev/null && break; sleep 0.1; done
  grep -q "image/x-3ds" "$work/supported" || fail "tumblerd offers no thumbnails of image/x-3ds: $(cat "$work/tumblerd.log")"
  for model in cube glass; do
    uri="file://$work/models/$model.3ds"
    for flavour in normal:128 large:256; do
      size=${flavour#*:} flavour=${flavour%:*}
      thumb=$work/cache/thumbnails/$flavour/$(printf '%s' "$uri" | md5sum | cut -d' ' -f1).png
      call Queue "['$uri']" "['image/x-3ds']" "$flavour" default 0 >/dev/null || fail "Queue failed"
      for _ in $(seq 150); do [ -s "$thumb" ] && break; sleep 0.1; done
      [ -s "$thumb" ] || fail "tumblerd made no $flavour thumbnail of $model.3ds: $(cat "$work/tumblerd.log")"
      check_thumbnail "$thumb" "$size"
      note "$model.3ds, $flavour: $(size_of "$thumb")"
    done
  done
  ! grep -q "Unrecognized" "$work/tumblerd.log" || fail "tumblerd: $(cat "$work/tumblerd.log")"
  ;;

package)
  pkg=$work/pkg
  mkdir -p "$pkg"
  (cd "$pkg" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$pkg" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
  deb=$(ls "$pkg"/kelmar_*.deb 2>/dev/null | head -n1)
  [ -n "$deb" ] || fail "no kelmar_*.deb"
  note "built $(basename "$deb")"

  dpkg-deb -I "$deb" >"$work/info.txt" || fail "dpkg-deb -I"
  depends=$(sed -n 's/^ Depends: //p' "$work/info.txt")
  note "Depends: $depends"
  for dep in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins qt6-wayland fonts-liberation libc6 libstdc++6; do
    [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "the package does not depend on $dep"
  done
  grep -q '^ Package: kelmar$' "$work/info.txt" || fail "package name"
  grep -q '^ Section: graphics$' "$work/info.txt" || fail "package section"

  dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents.txt" || fail "dpkg-deb -c"
  for f in ./usr/bin/kelmar ./usr/bin/kelmar-info ./usr/bin/kelmar-render ./usr/share/applications/kelmar.desktop \
           ./usr/share/thumbnailers/kelmar.thumbnailer ./usr/share/metainfo/org.kelmar.Kelmar.metainfo.xml \
           ./usr/share/icons/hicolor/scalable/apps/kelmar.svg ./usr/share/icons/hicolor/256x256/apps/kelmar.png \
           ./usr/share/man/man1/kelmar-render.1.gz; do
    grep -qx -- "$f" "$work/contents.txt" || fail "the package lacks $f"
  done
  grep -q '/libzyl.so$' "$work/contents.txt" || fail "the package lacks libzyl"
  ! grep -q -e '/include/' -e '\.a$' -e 'tests' "$work/contents.txt" || fail "the package holds build or test files"

  # Installed into a scratch root by dpkg itself; the programs there draw.
  sroot=$work/sroot
  mkdir -p "$sroot/var/lib/dpkg/updates" "$sroot/var/lib/dpkg/info"
  : >"$sroot/var/lib/dpkg/status"
  dpkg --root="$sroot" --force-depends --force-script-chrootless -i "$deb" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; fail "dpkg -i into a scratch root"; }
  dpkg --root="$sroot" -s kelmar | grep -q '^Status: install ok installed' || fail "dpkg does not list kelmar"
  ! strings "$sroot/usr/bin/kelmar-render" | grep -qF "$BUILD" || fail "the packaged program names the build folder"
  mkdir -p "$work/out"
  env -i "$sroot/usr/bin/kelmar-render" -s 96 --background none "$SAMPLES/cube.3ds" "$work/out/p.png" ||
    fail "the packaged kelmar-render cannot draw"
  check_thumbnail "$work/out/p.png" 96

  # Every dependency can be met from Debian's packages.
  apt-get install -s -qq "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt cannot install the package"; }

  # The licence, machine-readable, and lintian's overrides in place.
  grep -qx ./usr/share/doc/kelmar/copyright "$work/contents.txt" || fail "the package lacks its copyright file"
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/kelmar/copyright >"$work/copyright"
  head -n1 "$work/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not machine-readable"
  grep -q '^License: Expat' "$work/copyright" || fail "the copyright file names no MIT (Expat) licence"

  # Hardened programs: PIE, read-only relocations bound at start, stack
  # protector, fortified calls.
  for prog in kelmar kelmar-render kelmar-info; do
    elf=$sroot/usr/bin/$prog
    # Whole listings first: grep -q ending a pipe early would fail it.
    header=$(readelf -h "$elf") segments=$(readelf -lW "$elf") dynamic=$(readelf -dW "$elf") symbols=$(nm -D "$elf")
    grep -q 'Type:.*DYN' <<<"$header" || fail "$prog is not PIE"
    grep -q GNU_RELRO <<<"$segments" || fail "$prog has no RELRO"
    grep -q 'BIND_NOW' <<<"$dynamic" || fail "$prog is not bound now"
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "$prog has no stack protector"
    grep -q '__[a-z]*_chk@' <<<"$symbols" || fail "$prog has no fortified calls"
  done

  # lintian, pedantic: no error, no warning, no hardening tag (overrides
  # only for the texts the program keeps word for word, each with its reason).
  if command -v lintian >/dev/null; then
    lintian --pedantic --display-info --tag-display-limit 0 "$deb" 2>&1 |
      grep -v 'running with root privileges' >"$work/lintian.txt"
    echo "-- lintian:"
    sed 's/^/   /' "$work/lintian.txt"
    ! grep -q -e '^[EW]: ' -e 'hardening' "$work/lintian.txt" || fail "lintian: $(grep -e '^[EW]: ' -e hardening "$work/lintian.txt")"
  else
    fail "lintian is not installed"
  fi
  ;;
*)
  fail "unknown scenario $SCENARIO"
  ;;
esac
echo "$SCENARIO: passed"
