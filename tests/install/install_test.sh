#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) and checks what a user of the
# installed files gets: the files in their places, the module's SONAME, a C host built
# through pkg-config and through find_package, and the installed inkpopup-host finding
# the module and the sample package installed with it (and the monitor, the module).
#   install_test.sh BUILD_DIR SOURCE_DIR PREFIX LIBDIR BINDIR SYSCONFDIR C_COMPILER "SANITIZE_FLAGS"
set -euo pipefail
build=$1 source=$2 prefix=$3 libdir=$4 bindir=$5 sysconfdir=$6 cc=$7 sanitize=$8

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
stage=$scratch/stage
fail() { echo "FAILED: $*" >&2; exit 1; }

DESTDIR=$stage cmake --install "$build" > "$scratch/install.log" || { cat "$scratch/install.log"; fail "cmake --install"; }

root=$stage$prefix
lib=$root/$libdir
case $libdir in /*) lib=$stage$libdir ;; esac
for file in "$root/$bindir/inkpopup-host" "$root/$bindir/inkpopup-websim" "$root/include/inkpopup/inkpopup.h" \
            "$lib/libinkpopup.so.1" "$lib/pkgconfig/inkpopup.pc" "$lib/cmake/inkpopup/inkpopupConfig.cmake" \
            "$lib/inkpopup/sample/libprinter_library.so" "$root/share/inkpopup/sample/driver/VKPX100.VIF" \
            "$root/share/inkpopup/sample/resources/VKPOPSTR.DLL" "$root/share/man/man1/inkpopup-host.1.gz"; do
  [ -e "$file" ] || fail "not installed: ${file#"$stage"}"
done
# The generic CUPS package: its record where the spooler looks, its printer library below
# libdir and reached from beside the record.
drivers=$root/share/inkpopup/drivers/generic
if [ -e "$source/cups/generic_package" ]; then
  [ -f "$drivers/generic.driver" ] && [ -f "$drivers/GENERIC.DAT" ] || fail "generic package record not installed"
  [ -L "$drivers/libinkpopup_ipp_printer.so" ] || fail "no link to the IPP printer library beside the record"
  case $(readlink "$drivers/libinkpopup_ipp_printer.so") in /*) fail "the library link is absolute" ;; esac
  [ "$(readlink -f "$drivers/libinkpopup_ipp_printer.so")" = "$(readlink -f "$lib/inkpopup/generic/libinkpopup_ipp_printer.so")" ] \
    || fail "the library link does not lead to $lib/inkpopup/generic"
fi
# The status monitor, when the build has it: program, manual page, autostart entry, user unit.
if [ -e "$source/monitor/CMakeLists.txt" ]; then
  for file in "$root/$bindir/inkpopup-monitor" "$root/share/man/man1/inkpopup-monitor.1.gz" \
              "$stage$sysconfdir/xdg/autostart/inkpopup-monitor.desktop" "$root/lib/systemd/user/inkpopup-monitor.service"; do
    [ -e "$file" ] || fail "not installed: ${file#"$stage"}"
  done
fi
# The link name is a symbolic link to the versioned file; the SONAME carries the major version.
[ -L "$lib/libinkpopup.so" ] || fail "libinkpopup.so is not a symbolic link"
soname=$(readelf -d "$lib/libinkpopup.so.1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libinkpopup.so.1" ] || fail "SONAME is '$soname'"
gzip -t "$root/share/man/man1/inkpopup-host.1.gz" || fail "the manual page is not gzip"

run_host() {  # a C host: prints the answers of the exports in a fresh sandbox
  local program=$1 box=$scratch/box-$RANDOM
  mkdir -p "$box"
  INKPOPUP_ROOT=$box LD_LIBRARY_PATH=$lib "$program"
}
expect_answers() {
  local out=$1
  for line in "CloseExA(NULL)=-3" "DeleteCashW(absent)=0" "IsAllowInvitationA()=0"; do
    grep -qxF "$line" <<<"$out" || fail "the C host printed no line '$line':"$'\n'"$out"
  done
  grep -qx "DeleteCashW(..)=-[0-9]*" <<<"$out" || fail "'..' was not refused: $out"
}

# pkg-config, as a C host's build finds the module in a staged tree.
flags=$(PKG_CONFIG_SYSROOT_DIR=$stage PKG_CONFIG_LIBDIR=$lib/pkgconfig pkg-config --cflags --libs inkpopup)
[ "$(PKG_CONFIG_LIBDIR=$lib/pkgconfig pkg-config --modversion inkpopup)" != "" ] || fail "no version in inkpopup.pc"
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Werror $sanitize "$source/tests/install/c_host.c" $flags -o "$scratch/c_host_pc"
expect_answers "$(run_host "$scratch/c_host_pc")"

# find_package, as a CMake host project finds it.
cmake -S "$source/tests/install/find_package" -B "$scratch/consumer" -DCMAKE_C_COMPILER="$cc" \
      -DCMAKE_PREFIX_PATH="$root" -DHOST_SOURCE="$source/tests/install/c_host.c" \
      -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" > "$scratch/consumer.log" 2>&1 \
  || { cat "$scratch/consumer.log"; fail "find_package(inkpopup)"; }
cmake --build "$scratch/consumer" > "$scratch/consumer-build.log" 2>&1 || { cat "$scratch/consumer-build.log"; fail "building the CMake host"; }
expect_answers "$(run_host "$scratch/consumer/c_host")"

# The installed inkpopup-host takes the module and the sample package installed with it.
host=$root/$bindir/inkpopup-host
"$host" --version | grep -qx "inkpopup-host [0-9]*\.[0-9]*\.[0-9]*" || fail "inkpopup-host --version"
box=$scratch/sandbox
"$host" sandbox "$box" > "$scratch/sandbox.log" || { cat "$scratch/sandbox.log"; fail "inkpopup-host sandbox"; }
cmp -s "$box/monitor/VKPOPSTR.DLL" "$root/share/inkpopup/sample/resources/VKPOPSTR.DLL" || fail "sandbox resources"
# The dynamic loader's account of the files it loads names the module's path.
out=$(INKPOPUP_ROOT=$box LD_DEBUG=files LD_DEBUG_OUTPUT=$scratch/loader \
      "$host" invitation-timer "Vornak PX-100" "Vornak PX-100 Series" 2>&1) || true
grep -q "FY08BrisvoIsInvitationTimerW answered 3600000" <<<"$out" || fail "invitation-timer: $out"
grep -qh "file=$lib/libinkpopup.so.1 " "$scratch"/loader.* || fail "the installed host did not load the installed module"
# The installed monitor loads the installed module too (it then stops: there is no system bus).
monitor=$root/$bindir/inkpopup-monitor
if [ -x "$monitor" ]; then
    rm -f "$scratch"/loader.*
    XDG_STATE_HOME=$scratch/state DBUS_SYSTEM_BUS_ADDRESS=unix:path=$scratch/no-bus CUPS_SERVER=$scratch/no-cups.sock \
        LD_DEBUG=files LD_DEBUG_OUTPUT=$scratch/loader timeout 60 "$monitor" > "$scratch/monitor.log" 2>&1 || true
    grep -qh "file=$lib/libinkpopup.so.1 " "$scratch"/loader.* || { cat "$scratch/monitor.log"; fail "the installed monitor did not load the installed module"; }
fi
echo "install test passed"
