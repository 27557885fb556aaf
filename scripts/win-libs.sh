#!/usr/bin/env bash
# Builds the libraries that velistra.exe links statically (libsodium, libspng,
# Leptonica and Tesseract) from Debian's source packages with the mingw-w64
# cross compiler, into a cache folder outside the clone. The folder is keyed
# by the package versions and this recipe: a second run reuses it, and
# cmake/toolchain-mingw64.cmake finds it by the recipe's hash. The run prints
# its time.
#   scripts/win-libs.sh          build what is missing, print where it is
#   scripts/win-libs.sh --print  print the folder only (nothing is built)
# VELISTRA_WIN_LIBS_CACHE moves the cache (default ~/.cache/velistra/win-libs);
# VELISTRA_JOBS bounds the build jobs (default: every core).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
self="$here/$(basename "$0")"

triplet=x86_64-w64-mingw32
cache=${VELISTRA_WIN_LIBS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velistra/win-libs}
recipe=$(sha256sum "$self" | cut -c1-16)
link="$cache/recipe-$recipe"
packages=(libsodium libspng leptonlib tesseract)

if [ "${1:-}" = --print ]; then
  echo "$link"
  exit 0
elif [ -n "${1:-}" ]; then
  echo "usage: $0 [--print]" >&2
  exit 2
fi
for tool in "$triplet-gcc-posix" "$triplet-g++-posix" cmake ninja apt-get dpkg-source; do
  command -v "$tool" >/dev/null 2>&1 || { echo "win-libs: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
[ -f "/usr/$triplet/lib/libz.a" ] || { echo "win-libs: /usr/$triplet/lib/libz.a is missing: install libz-mingw-w64-dev" >&2; exit 1; }

began=$(date +%s)
jobs=${VELISTRA_JOBS:-$(nproc)}
mkdir -p "$cache"
# One build at a time per machine; a second caller waits and then reuses it.
exec 9>"$cache/.lock"
flock 9

# apt with a sources list and state of its own: the system's lists and cache
# stay as they are. The archive is the one this machine already installs from.
apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Origin: Debian' 'Created-By: Packages' |
  awk '!seen[$0]++ { print "deb-src " $0 }' >"$apt_dir/sources.list.new"
if [ ! -s "$apt_dir/sources.list.new" ]; then
  echo "win-libs: the system's apt sources name no Debian archive" >&2
  exit 1
fi
# Lists read in the last six hours for the same sources serve again.
fresh=$(find "$apt_dir/lists" -maxdepth 1 -name '*_Sources*' -mmin -360 -print -quit)
cmp -s "$apt_dir/sources.list.new" "$apt_dir/sources.list" || fresh=
mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=$(id -un)")
if [ -z "$fresh" ] && ! apt-get "${apt_opts[@]}" update -qq; then
  # Offline: what this recipe built last still serves.
  if [ -f "$link/.complete" ]; then
    echo "win-libs: the archive cannot be read; reusing $(readlink -f "$link")" >&2
    exit 0
  fi
  echo "win-libs: apt-get update of the source lists failed" >&2
  exit 1
fi

# The key: the source versions, the zlib package, the compiler and the recipe.
key_text="recipe $recipe"$'\n'
for p in "${packages[@]}"; do
  dsc=$(apt-get "${apt_opts[@]}" source --print-uris -qq "$p" | awk '$2 ~ /\.dsc$/ { print $2 }')
  [ -n "$dsc" ] || { echo "win-libs: no source package $p in the archive" >&2; exit 1; }
  key_text+="$dsc"$'\n'
done
key_text+="zlib $(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)"$'\n'
key_text+="gcc $("$triplet-gcc-posix" -dumpfullversion)"$'\n'
key=$(printf %s "$key_text" | sha256sum | cut -c1-16)
prefix="$cache/$key"
if [ -f "$prefix/.complete" ]; then
  ln -sfn "$key" "$link"
  echo "win-libs: reused $prefix ($(($(date +%s) - began)) s)"
  exit 0
fi

work=$(mktemp -d "$cache/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage="$work/prefix"
mkdir -p "$work/src" "$stage"
(cd "$work/src" && apt-get "${apt_opts[@]}" source -qq "${packages[@]}" >"$work/source.log" 2>&1) ||
  { cat "$work/source.log" >&2; echo "win-libs: apt-get source failed" >&2; exit 1; }
srcdir() { find "$work/src" -maxdepth 1 -type d -name "$1-*" | head -1; }

cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triplet-gcc-posix)
set(CMAKE_CXX_COMPILER $triplet-g++-posix)
set(CMAKE_RC_COMPILER $triplet-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triplet $stage)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
cmake_build() {  # cmake_build NAME SOURCE_DIR CMAKE_ARGS...
  local name=$1 source=$2
  shift 2
  cmake -S "$source" -B "$work/build-$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$stage" \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF -DBUILD_SHARED_LIBS=OFF "$@" >"$work/$name.log" 2>&1 &&
    cmake --build "$work/build-$name" -j "$jobs" >>"$work/$name.log" 2>&1 &&
    cmake --install "$work/build-$name" >>"$work/$name.log" 2>&1 ||
    { tail -40 "$work/$name.log" >&2; echo "win-libs: building $name failed" >&2; exit 1; }
}

# libsodium: its portable C only (the update's signature check wants Ed25519
# and BLAKE2b, not speed), built by a list of our own instead of its
# autotools, which the source package does not carry generated.
sodium=$(srcdir libsodium)
sodium_version=$(sed -n 's/^AC_INIT(\[libsodium\],\[\([0-9.]*\)\].*/\1/p' "$sodium/configure.ac")
mkdir -p "$work/sodium-cmake/include/sodium"
sed -e "s/@VERSION@/$sodium_version/" \
  -e "s/@SODIUM_LIBRARY_VERSION_MAJOR@/$(sed -n 's/^SODIUM_LIBRARY_VERSION_MAJOR=//p' "$sodium/configure.ac")/" \
  -e "s/@SODIUM_LIBRARY_VERSION_MINOR@/$(sed -n 's/^SODIUM_LIBRARY_VERSION_MINOR=//p' "$sodium/configure.ac")/" \
  -e "s/@SODIUM_LIBRARY_MINIMAL_DEF@//" \
  "$sodium/src/libsodium/include/sodium/version.h.in" >"$work/sodium-cmake/include/sodium/version.h"
cat >"$work/sodium-cmake/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(sodium C)
file(GLOB_RECURSE sources $sodium/src/libsodium/*.c)
add_library(sodium STATIC \${sources})
target_include_directories(sodium PRIVATE \${CMAKE_CURRENT_SOURCE_DIR}/include/sodium
  $sodium/src/libsodium/include/sodium)
target_compile_definitions(sodium PRIVATE CONFIGURED=1 SODIUM_STATIC=1 NATIVE_LITTLE_ENDIAN=1 HAVE_TI_MODE=1)
target_compile_options(sodium PRIVATE -w)
install(TARGETS sodium DESTINATION lib)
install(FILES $sodium/src/libsodium/include/sodium.h DESTINATION include)
install(DIRECTORY $sodium/src/libsodium/include/sodium/ DESTINATION include/sodium FILES_MATCHING PATTERN "*.h"
  PATTERN private EXCLUDE)
install(FILES \${CMAKE_CURRENT_SOURCE_DIR}/include/sodium/version.h DESTINATION include/sodium)
EOF
cmake_build libsodium "$work/sodium-cmake"

# libspng over the mingw-w64 zlib, both static. Its one source file by a list
# of our own: its CMake file cannot make the static library alone.
spng=$(srcdir libspng)
mkdir -p "$work/spng-cmake"
cat >"$work/spng-cmake/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(spng C)
find_package(ZLIB REQUIRED)
add_library(spng STATIC $spng/spng/spng.c)
target_compile_definitions(spng PRIVATE SPNG_STATIC=1)
target_link_libraries(spng PRIVATE ZLIB::ZLIB)
install(TARGETS spng DESTINATION lib)
install(FILES $spng/spng/spng.h DESTINATION include)
EOF
cmake_build libspng "$work/spng-cmake" -DZLIB_USE_STATIC_LIBS=ON

# Leptonica as Tesseract needs it: pictures in memory only, so none of the
# image-file libraries (velistra hands over screen pixels).
lept=$(srcdir leptonlib)
no_formats=()
for f in GIF JPEG PNG TIFF ZLIB PkgConfig; do no_formats+=(-DCMAKE_DISABLE_FIND_PACKAGE_$f=ON); done
cmake_build leptonica "$lept" -DSW_BUILD=OFF -DBUILD_PROG=OFF "${no_formats[@]}" \
  -DCMAKE_C_FLAGS="-w"

# Tesseract's LSTM engine alone: no legacy engine, training tools, OpenMP,
# curl, archives, TIFF or its viewer. Its generic dot product would be built
# for this machine's processor (-march=native); the SIMD variants are chosen
# at run time anyway. Only the library is built (its command-line program is
# not wanted), and installed by hand: its install step wants the program.
tess=$(srcdir tesseract)
tess_build="$work/build-tesseract"
cmake -S "$tess" -B "$tess_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DBUILD_SHARED_LIBS=OFF -DSW_BUILD=OFF -DDISABLED_LEGACY_ENGINE=ON -DBUILD_TRAINING_TOOLS=OFF \
  -DOPENMP_BUILD=OFF -DDISABLE_CURL=ON -DDISABLE_ARCHIVE=ON -DGRAPHICS_DISABLED=ON -DBUILD_TESTS=OFF \
  -DENABLE_LTO=OFF -DCOMPILER_SUPPORTS_MARCH_NATIVE=OFF -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON -DCMAKE_DISABLE_FIND_PACKAGE_OpenMP=ON \
  -DLeptonica_DIR="$stage/lib/cmake/leptonica" -DCMAKE_CXX_FLAGS="-w" >"$work/tesseract.log" 2>&1 &&
  cmake --build "$tess_build" -j "$jobs" --target libtesseract >>"$work/tesseract.log" 2>&1 ||
  { tail -40 "$work/tesseract.log" >&2; echo "win-libs: building tesseract failed" >&2; exit 1; }
mkdir -p "$stage/include/tesseract"
cp "$tess"/include/tesseract/*.h "$tess_build/include/tesseract/version.h" "$stage/include/tesseract/"
cp "$tess_build"/libtesseract[0-9]*.a "$stage/lib/libtesseract.a"
# Without the version in its name, for the toolchain's side; Leptonica's
# package files, which name the old one, served Tesseract's build only.
mv "$stage"/lib/libleptonica-*.a "$stage/lib/libleptonica.a"
rm -rf "$stage/lib/cmake" "$stage/lib/pkgconfig"

printf %s "$key_text" >"$stage/.key"
touch "$stage/.complete"
rm -rf "$prefix"
mv "$stage" "$prefix"
ln -sfn "$key" "$link"
echo "win-libs: built ${packages[*]} into $prefix in $(($(date +%s) - began)) s"
