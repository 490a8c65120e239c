#!/usr/bin/env bash
# Builds the Debian package of this build with CPack into a scratch folder and checks it:
# its metadata (name, version, architecture, dependencies found from the linked shared
# libraries and the ones the module opens when first needed, the module's shlibs entry and ldconfig trigger), its contents, and the
# programs of the package unpacked into a scratch root.
#   package_test.sh BUILD_DIR PREFIX LIBDIR BINDIR VERSION
set -euo pipefail
build=$1 prefix=$2 libdir=$3 bindir=$4 version=$5

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" > "$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/out/*.deb)
[ "$(basename "$deb")" = "inkpopup_${version}_$(dpkg --print-architecture).deb" ] || fail "package file $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = inkpopup ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no Maintainer or Description"
# What the module and the programs link, as dpkg-shlibdeps found it (libsoup for the
# downloads among them), and what the module opens itself (libcups, GLib's TLS module).
depends=$(field Depends)
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for package in libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 libsoup-3.0-0 glib-networking libcups2 libpng16-16; do
  grep -qxF "$package" <<<"$names" || fail "Depends lacks $package: $depends"
done

control=$scratch/control
dpkg-deb -e "$deb" "$control"
grep -qx "libinkpopup 1 inkpopup (>= $version)" "$control/shlibs" || fail "shlibs: $(cat "$control/shlibs")"
grep -qx "activate-noawait ldconfig" "$control/triggers" || fail "no ldconfig trigger"

lib=.$prefix/$libdir
case $libdir in /*) lib=.$libdir ;; esac
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ".$prefix/$bindir/inkpopup-host" ".$prefix/$bindir/inkpopup-websim" "$lib/libinkpopup.so.$version" \
            "$lib/libinkpopup.so.1" "$lib/pkgconfig/inkpopup.pc" "$lib/cmake/inkpopup/inkpopupConfig.cmake" \
            ".$prefix/include/inkpopup/inkpopup.h" ".$prefix/share/man/man1/inkpopup-host.1.gz" \
            "$lib/inkpopup/sample/libprinter_library.so" ".$prefix/share/inkpopup/sample/resources/VKPOPBMP.DLL"; do
  grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
done
# The generic CUPS package, when the build has it: record and data for the spooler, the
# IPP printer library below libdir.
if grep -qxF ".$prefix/share/inkpopup/drivers/generic/generic.driver" <<<"$contents"; then
  grep -qxF "$lib/inkpopup/generic/libinkpopup_ipp_printer.so" <<<"$contents" || fail "no IPP printer library"
fi
# Nothing outside the prefix but configuration below /etc.
outside=$(grep -vE "^\./($|${prefix#/}/|etc/)" <<<"$contents" | grep -vxE '\./(usr/?|usr/local/?)' || true)
[ -z "$outside" ] || fail "files outside the prefix: $outside"

# Unpacked into a scratch root, the host finds the module and the sample package beside it.
root=$scratch/root
dpkg-deb -x "$deb" "$root"
host=$root$prefix/$bindir/inkpopup-host
"$host" --version | grep -qx "inkpopup-host $version" || fail "inkpopup-host --version"
"$host" sandbox "$scratch/box" > "$scratch/sandbox.log" || { cat "$scratch/sandbox.log"; fail "inkpopup-host sandbox"; }
out=$(INKPOPUP_ROOT=$scratch/box "$host" delete-cache "Vornak PX-100 Series" 2>&1) || fail "delete-cache: $out"
grep -q "FY07BrisvoDeleteCashW answered 0" <<<"$out" || fail "delete-cache: $out"
echo "package test passed"
