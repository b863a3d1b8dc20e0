#!/usr/bin/env bash
# Fuzz runs of the reader, the texture path and the drawing path:
#   scripts/fuzz.sh BUILD_DIR [RUNS] [TARGET...]
# BUILD_DIR is a clang build with -DKELMAR_FUZZ=ON. TARGET is reader,
# texture, draw, stl, ply, gltf or obj (default: all seven, RUNS runs each,
# default 200,000).
# The corpora start from the small samples and hand-made seeds and grow in
# BUILD_DIR/fuzz-corpus-TARGET; exits non-zero on a crash, a leak, undefined
# behaviour or a hang, and keeps the failing input in BUILD_DIR/fuzz-artifacts/.
# FUZZ_JOBS=N runs N processes per target (a long campaign: RUNS counts per
# process).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/fuzz.sh BUILD_DIR [RUNS] [reader|texture|draw|stl|ply...]}
[ -d "$build" ] || { echo "fuzz.sh: no build folder $build" >&2; exit 2; }
build=$(cd "$build" && pwd)
runs=${2:-200000}
shift $(( $# >= 2 ? 2 : 1 ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(reader texture draw stl ply gltf obj)
jobs=${FUZZ_JOBS:-1}
mkdir -p "$build/fuzz-artifacts"

seed_models() {
  local corpus=$1
  for f in cube three glass leaf tiny wheel; do
    [ -f "$build/samples/$f.3ds" ] && cp "$build/samples/$f.3ds" "$corpus/"
  done
  "$build/tools/fuzz/kelmar-fuzz-seeds" "$corpus"
}

for name in "${targets[@]}"; do
  options_extra=()
  target=$build/tools/fuzz/kelmar-fuzz-$name
  [ -x "$target" ] || { echo "fuzz.sh: $target not built (configure with -DKELMAR_FUZZ=ON and clang)" >&2; exit 2; }
  corpus=$build/fuzz-corpus-$name
  mkdir -p "$corpus"
  case $name in
    reader) seed_models "$corpus"; max_len=4096 ;;
    texture) "$build/tools/fuzz/kelmar-fuzz-seeds" "$corpus" bitmaps; max_len=16384 ;;
    stl|ply) "$build/tools/fuzz/kelmar-fuzz-seeds" "$corpus" "$name"; max_len=4096 ;;
    draw)
      # A byte of switches and one of angles in front of each model.
      models=$(mktemp -d)
      seed_models "$models"
      for f in "$models"/*; do
        for prefix in '\x3c\x00' '\x3d\x35' '\x22\x9a' '\x1f\x47'; do
          { printf "$prefix"; cat "$f"; } >"$corpus/$(basename "$f").${prefix//\\x/}"
        done
      done
      rm -rf "$models"
      max_len=8192 ;;
    gltf)
      for f in tower.gltf tower.glb; do
        [ -f "$build/samples/$f" ] && cp "$build/samples/$f" "$corpus/"
      done
      options_extra=(-dict=$PWD/tools/fuzz/gltf.dict); max_len=24576 ;;
    obj)
      [ -f "$build/samples/house/house.obj" ] && cp "$build/samples/house/house.obj" "$corpus/"
      # A model with its library after the "#mtl" line.
      printf 'mtllib a.mtl\nv 0 0 0 1 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nusemtl A\nf 1/1/1 2/1/1 3/1/1\ng B\nusemtl B\nf -3 -2 -1\nl 1 2\n#mtl\nnewmtl A\nKd 1 0 0\nd 0.5\nmap_Kd -s 2 2 -o 0.5 t.png\nnewmtl B\nTr 0.2\nmap_d m.png\n' >"$corpus/seed-mtl.obj"
      options_extra=(-dict=$PWD/tools/fuzz/obj.dict); max_len=4096 ;;
    *) echo "fuzz.sh: no target $name" >&2; exit 2 ;;
  esac
  log=$build/fuzz-$name.log
  options=(-runs="$runs" -max_len="$max_len" -timeout=20 -rss_limit_mb=3072 -print_final_stats=1
           -artifact_prefix="$build/fuzz-artifacts/$name-" "${options_extra[@]}")
  if [ "$jobs" -gt 1 ]; then
    options+=(-jobs="$jobs" -workers="$jobs")
  fi
  echo "== fuzz $name: $runs runs"
  before=$(find "$build/fuzz-artifacts" -name "$name-*" | wc -l)
  set +e
  # With FUZZ_JOBS, libFuzzer writes each process's log into the build folder.
  (cd "$build" && "$target" "${options[@]}" "$corpus") >"$log" 2>&1
  rc=$?
  set -e
  # Jobs report their failures through the inputs they keep.
  if [ "$rc" -eq 0 ] && [ "$(find "$build/fuzz-artifacts" -name "$name-*" | wc -l)" -ne "$before" ]; then
    rc=1
  fi
  if [ "$rc" -ne 0 ]; then
    tail -n 60 "$log" >&2
    echo "fuzz.sh: $name failed (exit $rc); inputs in $build/fuzz-artifacts/" >&2
    exit "$rc"
  fi
  grep -E '^(Done|stat::)|cov:' "$log" | tail -n 8
done
