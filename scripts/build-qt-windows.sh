#!/usr/bin/env bash
# Builds Qt 5.15.8 for 64-bit Windows with Debian's MinGW-w64 cross compiler (posix threads), from
# Debian's own source packages (qtbase, qtcharts, sqlite3) and qtserialport's upstream 5.15.8
# release (not on the package mirror: QTSERIALPORT_TARBALL, by default the one in
# ../shared/toolchains beside the project), into PREFIX (default /opt/qt5-mingw64).
# scripts/test-windows.sh runs it only where no prebuilt tree is at hand. Only what the project links is built: Core, Gui,
# Widgets, Sql (SQLite driver), Test, the Windows platform plugin and styles, SerialPort, Charts.
# About 40 minutes on 2 cores; run once per machine. Afterwards:
#   cmake ... -DCMAKE_PREFIX_PATH=PREFIX   (with a MinGW-w64 toolchain file)
# and PREFIX/bin holds the DLLs to ship beside the programs, PREFIX/plugins the plugins.
#   scripts/build-qt-windows.sh [PREFIX]
set -euo pipefail
PREFIX="${1:-/opt/qt5-mingw64}"
HERE="$(cd "$(dirname "$0")" && pwd)"
SERIALPORT="${QTSERIALPORT_TARBALL:-$HERE/../../shared/toolchains/qtserialport-everywhere-src-5.15.8.tar.xz}"
[ -f "$SERIALPORT" ] || { echo "qtserialport's release is missing: $SERIALPORT" >&2; exit 1; }
# Two compilers at a time: the machine is shared with the rest of CI.
JOBS="${QT_MINGW_JOBS:-2}"
WORK="${QT_MINGW_WORK:-/var/tmp/qt-mingw-build}"
[ -f "$PREFIX/.complete" ] && { echo "Qt for MinGW-w64 already in $PREFIX"; exit 0; }

export DEBIAN_FRONTEND=noninteractive
need=()
for p in g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix tcl make python3 xz-utils dpkg-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    apt-get update -qq && apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
# Debian's source packages need deb-src entries.
if ! apt-cache showsrc qtbase-opensource-src >/dev/null 2>&1 ||
   [ -z "$(apt-cache showsrc qtbase-opensource-src 2>/dev/null)" ]; then
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
    done
    apt-get update -qq
fi

mkdir -p "$WORK" && cd "$WORK"
[ -d qtbase-everywhere-src-5.15.8 ] || {
    apt-get source --download-only qtbase-opensource-src qtcharts-opensource-src sqlite3 >/dev/null 2>&1
    tar xJf qtbase-opensource-src_5.15.8*.orig.tar.xz
    tar xJf qtcharts-opensource-src_5.15.8*.orig.tar.xz
    tar xJf sqlite3_*.orig.tar.xz --exclude='*/test/*'
}
[ -d qtserialport-everywhere-src-5.15.8 ] || tar xJf "$SERIALPORT"

# Debian's qtbase leaves out the bundled SQLite; the amalgamation is made from Debian's sqlite3 source.
if [ ! -f qtbase-everywhere-src-5.15.8/src/3rdparty/sqlite/sqlite3.c ]; then
    (cd sqlite3-*/ && { [ -f sqlite3.c ] || { ./configure >/dev/null && make sqlite3.c >/dev/null; }; })
    mkdir -p qtbase-everywhere-src-5.15.8/src/3rdparty/sqlite
    cp sqlite3-*/sqlite3.c sqlite3-*/sqlite3.h qtbase-everywhere-src-5.15.8/src/3rdparty/sqlite/
fi

mkdir -p b-qtbase && cd b-qtbase
[ -f Makefile ] || ../qtbase-everywhere-src-5.15.8/configure -xplatform win32-g++ \
    -device-option CROSS_COMPILE=x86_64-w64-mingw32- -prefix "$PREFIX" -opensource -confirm-license \
    -release -shared -nomake examples -nomake tests -no-opengl -no-dbus -no-icu \
    -no-feature-tabletevent -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-sqlite \
    -no-sql-psql -no-sql-mysql -no-sql-odbc -no-sql-db2 -no-sql-ibase -no-sql-oci -no-sql-tds \
    -no-sql-sqlite2 >configure.log 2>&1
(cd src && make -j"$JOBS" sub-winmain-make_first sub-corelib-make_first sub-gui-make_first \
    sub-widgets-make_first sub-sql-make_first sub-testlib-make_first \
    sub-platformsupport-make_first >../make.log 2>&1)
(cd src && make sub-plugins-qmake_all >>../make.log 2>&1 || true)
for d in platforms/windows platforms/offscreen sqldrivers; do
    (cd "src/plugins/$d" && make -j"$JOBS") >>make.log 2>&1
done
# The styles' folder is not made by the step above; its project is run on its own.
mkdir -p src/plugins/styles && (cd src/plugins/styles && "$WORK/b-qtbase/bin/qmake" -r \
    "$WORK/qtbase-everywhere-src-5.15.8/src/plugins/styles/styles.pro" && make -j"$JOBS") >>make.log 2>&1
for d in qmake src/winmain src/corelib src/gui src/widgets src/sql src/testlib src/platformsupport \
         src/platformheaders src/plugins/platforms/windows src/plugins/platforms/offscreen \
         src/plugins/sqldrivers src/plugins/styles src/tools/moc src/tools/rcc src/tools/uic; do
    make -C "$d" install >>install.log 2>&1
done
# The installed host tools and mkspecs: qmake finds the prefix through a relative qt.conf (so the
# tree can be moved), the cross compiler through qdevice.pri, the modules through their installed
# .pri files, and syncqt is there for modules built from a source tree without forwarding headers.
mkdir -p "$PREFIX/bin" "$PREFIX/mkspecs"
cp -a bin/moc bin/rcc bin/uic bin/qmake "$PREFIX/bin/" 2>/dev/null || true
cp -a ../qtbase-everywhere-src-5.15.8/mkspecs/* "$PREFIX/mkspecs/"
cp -a mkspecs/qconfig.pri mkspecs/qmodule.pri mkspecs/qdevice.pri "$PREFIX/mkspecs/"
rm -rf "$PREFIX/mkspecs/modules" && cp -a mkspecs/modules-inst "$PREFIX/mkspecs/modules"
printf '[Paths]\nPrefix=..\nHostPrefix=..\nSysroot=\nSysrootifyPrefix=false\nTargetSpec=win32-g++\nHostSpec=linux-g++\n' \
    >"$PREFIX/bin/qt.conf"
cp ../qtbase-everywhere-src-5.15.8/bin/syncqt.pl "$PREFIX/bin/"
printf '#!/bin/sh\nexec perl "$(dirname "$0")/syncqt.pl" "$@"\n' >"$PREFIX/bin/syncqt" && chmod +x "$PREFIX/bin/syncqt"
cd "$WORK"

# qtserialport comes as an upstream source tree without generated headers: a .git marker makes
# qmake run syncqt for it.
mkdir -p qtserialport-everywhere-src-5.15.8/.git
for m in qtserialport-everywhere-src-5.15.8 qtcharts-everywhere-src-5.15.8; do
    mkdir -p "b-$m" && (cd "b-$m" && "$PREFIX/bin/qmake" "../$m" >qmake.log 2>&1 &&
        make -j"$JOBS" >make.log 2>&1 && make install >install.log 2>&1)
done
touch "$PREFIX/.complete"
echo "Qt for MinGW-w64 in $PREFIX"
