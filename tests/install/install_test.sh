#!/usr/bin/env bash
# usage: install_test.sh CMAKE COMPILER BUILD_DIR LIBDIR
# Installs to a scratch prefix, moves it, then builds and runs program/ against it in both ways.
set -euo pipefail
cmake=$1 compiler=$2 build_dir=$3 libdir=$4
program=$(dirname "$(realpath "$0")")/program

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
prefix=$scratch/moved

"$cmake" --install "$build_dir" --prefix "$scratch/installed" >/dev/null
mv installed "$prefix"

if grep -rE '#include [<"](omniORB4/|omnithread|openssl/|unicode/)' "$prefix/include"; then
    echo "An installed header needs a development package that users do not have" >&2
    exit 1
fi

"$cmake" -S "$program" -B with-cmake -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_PREFIX_PATH="$prefix"
"$cmake" --build with-cmake
with-cmake/program

flags=$(PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig pkg-config --cflags --libs keplibhelper)
# shellcheck disable=SC2086
"$compiler" -std=c++20 "$program/main.cpp" $flags -Wl,-rpath,"$prefix/$libdir" -o with-pkg-config
./with-pkg-config

# A plug-in that is missing beside the libraries is not taken from the working directory, nor from the search path.
mv "$prefix/$libdir"/libkepnameservice*.so .
if LD_LIBRARY_PATH=$scratch ./with-pkg-config 2>/dev/null; then
    echo "The name-service client was loaded from outside the installation" >&2
    exit 1
fi
