#!/usr/bin/env bash
# Checks what the install rules and the Debian package deliver.
#   CheckInstall.sh tree BUILD       install into a temporary DESTDIR; the tree
#   CheckInstall.sh package BUILD OUT  build the package into OUT; contents,
#                                      control fields, maintainer script
#   CheckInstall.sh unit BUILD       systemd-analyze verify and security on the
#                                    installed unit (exit 77 = skipped)
set -euo pipefail

mode=${1:?mode}
build=${2:?build folder}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Every file and link a prefix gets, relative to it, sorted.
readonly expected_files="bin/KavrinAdmin
bin/KavrinAvPublish
lib/kavrin/AV/unamscan.so
lib/systemd/system/kavrin.service
sbin/KavrinSetup
sbin/KavrinSrv
share/doc/kavrin/README.md
share/kavrin/kavrin-dialup.conf
share/kavrin/kavrin.service"

listing() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort); }

check_tree() {
    local root=$1 prefix=$2
    [ "$(listing "$root$prefix")" = "$expected_files" ] ||
        fail "installed below $prefix:"$'\n'"$(listing "$root")"
    [ "$(listing "$root")" = "$(listing "$root$prefix" | sed "s|^|${prefix#/}/|")" ] ||
        fail "files outside $prefix:"$'\n'"$(listing "$root")"
    [ -x "$root$prefix/sbin/KavrinSrv" ] || fail "KavrinSrv is not executable"
    local unit="$root$prefix/lib/systemd/system/kavrin.service"
    cmp -s "$unit" "$root$prefix/share/kavrin/kavrin.service" ||
        fail "the share folder's unit differs from the installed one"
    grep -qx "ExecStart=$prefix/sbin/KavrinSrv service" "$unit" ||
        fail "ExecStart does not name $prefix/sbin/KavrinSrv: $(grep ExecStart= "$unit")"
    # Apart from ExecStart, the unit is the template as it is in the repository.
    diff <(grep -v '^ExecStart=' "$unit") <(grep -v '^ExecStart=' "$source/service/kavrin.service") >/dev/null ||
        fail "the installed unit differs from service/kavrin.service beyond ExecStart"
    # The installed program runs (no command word and no display: usage,
    # exit code 2; with a display it would open the setup).
    [ -x "$root$prefix/sbin/KavrinSetup" ] || fail "KavrinSetup is not executable"
    local rc=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root$prefix/sbin/KavrinSrv" >"$tmp/usage" 2>&1 || rc=$?
    [ "$rc" -eq 2 ] && grep -q "usage: KavrinSrv debug | service" "$tmp/usage" ||
        fail "installed KavrinSrv without a command word: exit $rc, $(cat "$tmp/usage")"
}

source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
[ -n "$source" ] || fail "no source folder in $build/CMakeCache.txt"

case "$mode" in
tree)
    for prefix in /usr /opt/kavrin; do
        DESTDIR="$tmp/root$prefix-dest" cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
            fail "cmake --install --prefix $prefix: $(cat "$tmp/install.log")"
        check_tree "$tmp/root$prefix-dest" "$prefix"
    done
    echo "install tree as expected for /usr and /opt/kavrin"
    ;;

package)
    out=${3:?output folder}
    rm -rf "$out"
    mkdir -p "$out"
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$tmp/cpack.log" 2>&1 ||
        fail "cpack: $(cat "$tmp/cpack.log")"
    rm -rf "$out/_CPack_Packages"
    debs=("$out"/kavrin_*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single kavrin_*.deb in $out"
    deb=${debs[0]}
    dpkg-deb -I "$deb"

    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = kavrin ] || fail "Package: $(field Package)"
    [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
    [ "$(field Section)" = mail ] || fail "Section: $(field Section)"
    [ -n "$(field Version)" ] && [ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] ||
        fail "Version, Maintainer or Description missing"
    # Found by dpkg-shlibdeps, plus what it cannot see (OpenSSL is loaded at
    # run time, postinst runs adduser).
    depends=$(field Depends)
    names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
    for dep in libc6 libstdc++6 libsqlite3-0 libldap-2.5-0 libssl3 libclamav12 adduser; do
        grep -qxF "$dep" <<<"$names" || fail "Depends lacks $dep: $depends"
    done

    dpkg-deb -x "$deb" "$tmp/root"
    check_tree "$tmp/root" /usr
    dpkg-deb -c "$deb" | awk '{print $2}' | grep -vx root/root && fail "files not owned by root"

    # The only maintainer script creates the user and group; it neither
    # enables nor starts the unit.
    dpkg-deb -e "$deb" "$tmp/control"
    [ "$(cd "$tmp/control" && ls | sort | tr '\n' ' ')" = "control md5sums postinst " ] ||
        fail "control files: $(ls "$tmp/control")"
    [ -x "$tmp/control/postinst" ] || fail "postinst is not executable"
    sh -n "$tmp/control/postinst" || fail "postinst does not parse"
    grep -q "addgroup --system --quiet kavrin" "$tmp/control/postinst" || fail "postinst creates no group kavrin"
    grep -q "adduser --system --quiet --ingroup kavrin" "$tmp/control/postinst" || fail "postinst creates no user kavrin"
    grep -Eq "systemctl|deb-systemd|invoke-rc" "$tmp/control/postinst" && fail "postinst touches the service"
    echo "package $deb as expected"
    ;;

unit)
    if ! command -v systemd-analyze >/dev/null; then
        echo "SKIPPED: systemd-analyze is missing (Debian package systemd)"
        exit 77
    fi
    # Installed with a real prefix, so that verify finds the binary ExecStart names.
    cmake --install "$build" --prefix "$tmp/usr" >"$tmp/install.log" 2>&1 ||
        fail "cmake --install: $(cat "$tmp/install.log")"
    unit="$tmp/usr/lib/systemd/system/kavrin.service"
    systemd-analyze verify --man=no "$unit" || fail "systemd-analyze verify"

    systemd-analyze security --offline=yes "$unit" >"$tmp/security" || fail "systemd-analyze security"
    grep '✗' "$tmp/security" || true
    figure=$(sed -n 's/.*Overall exposure level for kavrin.service: \([0-9.]*\).*/\1/p' "$tmp/security")
    [ -n "$figure" ] || fail "no exposure level in: $(cat "$tmp/security")"
    echo "exposure level of kavrin.service: $figure"
    awk -v f="$figure" 'BEGIN { exit !(f <= 3.0) }' || fail "exposure level $figure is above 3.0"

    # The unit with the dial-up drop-in applied (same section, later lines win).
    mkdir -p "$tmp/dialup"
    cat "$unit" "$tmp/usr/share/kavrin/kavrin-dialup.conf" >"$tmp/dialup/kavrin.service"
    systemd-analyze verify --man=no "$tmp/dialup/kavrin.service" || fail "verify with the dial-up drop-in"
    systemd-analyze security --offline=yes "$tmp/dialup/kavrin.service" >"$tmp/security-dialup" || true
    grep -q "NoNewPrivileges=.*Service processes may acquire new privileges" "$tmp/security-dialup" ||
        fail "the dial-up drop-in leaves NoNewPrivileges in force"
    echo "with the dial-up drop-in: $(grep 'Overall exposure level' "$tmp/security-dialup")"
    ;;

*)
    fail "unknown mode $mode"
    ;;
esac
