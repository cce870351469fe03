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

# As the README has it: the installed file is found beside those of the packages that it requires.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
flags=$(pkg-config --cflags --libs keplibhelper)
# shellcheck disable=SC2086
"$compiler" -std=c++20 "$program/main.cpp" $flags -Wl,-rpath,"$prefix/$libdir" -o with-pkg-config
./with-pkg-config

# Every library that the installed ones need, other than themselves and the C and C++ run-times, is named by
# keplibhelper.pc, through the packages that it requires or among its private libraries.
linked=" $(pkg-config --static --libs keplibhelper) "
needed=$(for library in "$prefix/$libdir"/lib*.so; do readelf -d "$library"; done |
    sed -n 's/.*(NEEDED).*\[lib\([^.]*\)\.so.*/\1/p' | sort -u)
for name in $needed; do
    [[ -e $prefix/$libdir/lib$name.so || $name =~ ^(c|m|stdc\+\+|gcc_s)$ ]] && continue
    if [[ $linked != *" -l$name "* ]]; then
        echo "keplibhelper.pc does not name lib$name, which the installed libraries need" >&2
        exit 1
    fi
done

# A standard below C++20 stops at the library's headers, whose first error says what they need.
for header in keplibhelper/keplibhelper.h kepframework/kepframework.h; do
    echo "#include <$header>" >old_standard.cpp
    # shellcheck disable=SC2046
    if "$compiler" -std=c++17 -fsyntax-only old_standard.cpp $(pkg-config --cflags keplibhelper) 2>old_standard.log; then
        echo "$header compiles with -std=c++17" >&2
        exit 1
    fi
    first=$(grep -m 1 ' error: ' old_standard.log)
    if [[ $first != *"keplibhelper needs C++20"* ]]; then
        echo "With -std=c++17, the first error of $header is: $first" >&2
        exit 1
    fi
done

# The server and the client that the README shows build from the installed package alone.
examples=$(dirname "$program")/../../examples/cluster
{
    printf '%s\n' '#include <keplibhelper/keplibhelper.h>' 'using namespace Keplibhelper400;' \
        'using TNLib400::CSmartRefCountPtr;'
    sed -n '/README: begin server/,/README: end server/p' "$examples/configured_server.cpp"
    printf '%s\n' 'static_assert(sizeof(PageServer) > 0);' \
        'int main() { std::int32_t threads = 8; return checkThreads(threads, nullptr); }'
} >readme_server.cpp
grep -q 'class PageServer' readme_server.cpp
# shellcheck disable=SC2086
"$compiler" -std=c++20 readme_server.cpp $flags -Wl,-rpath,"$prefix/$libdir" -o readme_server
./readme_server
# So does the server of docs/servers.md, from its code block, which names its includes, and the program's own parts.
{
    awk '/^## Writing a server/ { section = 1 } section && /^```cpp/ { inside = 1; next } inside && /^```/ { exit }
        inside' "$(dirname "$program")/../../docs/servers.md"
    printf '%s\n' 'CORBA_Object* ReportFactory::newService(const char16_t*, const char16_t*) { return nullptr; }' \
        'void ReportServer::stop() {}' 'void waitUntilStopped() {}' 'int main() { return 0; }'
} >docs_server.cpp
grep -q 'void serve(CORBA_ORB\* orb)' docs_server.cpp
# shellcheck disable=SC2086
"$compiler" -std=c++20 docs_server.cpp $flags -Wl,-rpath,"$prefix/$libdir" -o docs_server
./docs_server
# shellcheck disable=SC2086
"$compiler" -std=c++20 "$examples/cluster_client.cpp" $flags -Wl,-rpath,"$prefix/$libdir" -o cluster_client
if ./cluster_client >/dev/null 2>&1; then
    echo "The client ran without the arguments that it needs" >&2
    exit 1
fi

# A plug-in that is missing beside the libraries is not taken from the working directory, nor from the search path.
mv "$prefix/$libdir"/libkepnameservice*.so .
if LD_LIBRARY_PATH=$scratch ./with-pkg-config 2>/dev/null; then
    echo "The name-service client was loaded from outside the installation" >&2
    exit 1
fi
