#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, the same tests
# under AddressSanitizer + UndefinedBehaviorSanitizer in a clang build (which
# also checks float-to-integer conversions), the 3D library's tests under
# ThreadSanitizer, and short fuzz runs; first, that the C++ sources keep the
# project's formatting.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
# Tests never touch the user's own settings folder.
export XDG_CONFIG_HOME=${XDG_CONFIG_HOME:-$PWD/build/test-config}

echo "== formatting"
scripts/format.sh --check

echo "== build"
# Warnings are errors here (KELMAR_WERROR); the normal build only shows them.
scripts/build.sh build -DKELMAR_WERROR=ON
echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

echo "== build with sanitizers (clang: address, undefined, float-to-integer overflow)"
scripts/build.sh build-asan -DKELMAR_SANITIZE=ON -DKELMAR_WERROR=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
echo "== tests with sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900 -LE 'e2e|nosan'

echo "== 3D library under ThreadSanitizer, 8 drawing threads"
# Only the library and its tests, without Qt; the settings give every
# device 8 threads whatever the machine has.
tsan=(-DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread
      -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread)
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELMAR_BUILD_QT=OFF "${tsan[@]}" >/dev/null
cmake --build build-tsan -j "$jobs" --target zyl_tests zyl_frame_dump
mkdir -p build-tsan/test-config/kelmar
printf '[Default]\nThreads=8\n' > build-tsan/test-config/kelmar/zylhw.ini
XDG_CONFIG_HOME=$PWD/build-tsan/test-config TSAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 900 -R '^zyl\.'

echo "== fuzz smoke"
# Only the fuzz targets and their seeds are needed from this build.
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELMAR_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$jobs" --target kelmar-fuzz-reader kelmar-fuzz-texture kelmar-fuzz-draw kelmar-fuzz-stl kelmar-fuzz-ply \
  kelmar-fuzz-gltf kelmar-fuzz-obj \
  kelmar-fuzz-seeds kelmar_samples
# The reader runs fast; the texture and drawing paths decode and draw whole
# textures and frames, so they get fewer runs.
scripts/fuzz.sh build-fuzz 100000 reader
scripts/fuzz.sh build-fuzz 50000 stl ply
scripts/fuzz.sh build-fuzz 100000 gltf obj
scripts/fuzz.sh build-fuzz 5000 texture draw
echo "== all tests passed"
