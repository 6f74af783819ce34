#!/usr/bin/env bash
# Checks what the install rules and the Debian package deliver.
#   CheckInstall.sh tree BUILD       install into a temporary DESTDIR; the tree
#   CheckInstall.sh package BUILD OUT  build the two packages into OUT;
#                                      contents, control fields, maintainer
#                                      scripts, no Qt in the service package,
#                                      lintian on both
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

# Every file and link a prefix gets, relative to it, sorted: the service
# package's, then the desktop package's.
readonly service_files="bin/KavrinAvPublish
lib/kavrin/AV/unamscan.so
lib/kavrin/KavrinAvProbe
lib/systemd/system/kavrin.service
sbin/KavrinSrv
share/doc/kavrin/README.md
share/doc/kavrin/changelog.gz
share/doc/kavrin/copyright
share/kavrin/kavrin-dialup.conf
share/kavrin/kavrin.service
share/man/man1/KavrinAvPublish.1.gz
share/man/man8/KavrinSrv.8.gz"
readonly desktop_files="bin/KavrinAdmin
sbin/KavrinSetup
share/applications/kavrin-admin.desktop
share/applications/kavrin-setup.desktop
share/doc/kavrin-desktop/changelog.gz
share/doc/kavrin-desktop/copyright
share/icons/hicolor/scalable/apps/kavrin.svg
share/man/man1/KavrinAdmin.1.gz
share/man/man8/KavrinSetup.8.gz"
export LC_ALL=C
readonly expected_files=$(printf '%s\n%s\n' "$service_files" "$desktop_files" | sort)

listing() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort); }

# check_tree ROOT PREFIX [FILES]: what an install or a package put there.
check_tree() {
    local root=$1 prefix=$2 files=${3:-$expected_files}
    [ "$(listing "$root$prefix")" = "$files" ] ||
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
    if grep -qx sbin/KavrinSetup <<<"$files"; then
        [ -x "$root$prefix/sbin/KavrinSetup" ] || fail "KavrinSetup is not executable"
        grep -qx "Exec=$prefix/sbin/KavrinSetup" "$root$prefix/share/applications/kavrin-setup.desktop" ||
            fail "the setup's desktop entry does not start $prefix/sbin/KavrinSetup"
    fi
    local rc=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root$prefix/sbin/KavrinSrv" >"$tmp/usage" 2>&1 || rc=$?
    [ "$rc" -eq 2 ] && grep -q "usage: KavrinSrv debug | service" "$tmp/usage" ||
        fail "installed KavrinSrv without a command word: exit $rc, $(cat "$tmp/usage")"
}

# What lintian says of these packages that Debian accepts of a package built
# outside Debian's archive: none so far.
readonly lintian_accepted=""

# The release of libclamav12 in Debian 12's own archive (bookworm/main).
readonly stable_libclamav="1.4.3+dfsg-1~deb12u2"

# The maintainer scripts as dpkg runs them on a machine under systemd (a
# private /run that holds /run/systemd/system), with every command they call
# on the system recorded instead of run and the package's folders below
# DPKG_ROOT.
check_maintainer_scripts() {
    local stubs=$tmp/stubs root=$tmp/dpkg-root calls=$tmp/calls
    mkdir -p "$stubs"
    for command in deb-systemd-invoke deb-systemd-helper adduser addgroup deluser delgroup getent systemctl; do
        printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$command" "$calls" >"$stubs/$command"
        chmod 755 "$stubs/$command"
    done
    # run SCRIPT ARGUMENT...: the calls it made, one a line.
    run() {
        local script=$1
        shift
        : >"$calls"
        unshare -m sh -c 'mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/system &&
            stubs=$1 root=$2 script=$3 && shift 3 &&
            exec env PATH="$stubs:$PATH" DPKG_ROOT="$root" sh "$script" "$@"' \
            sh "$stubs" "$root" "$tmp/control/$script" "$@" || fail "$script $* failed"
        cat "$calls"
    }
    # expect WHAT CALLS CALL...: each call was made, in this order.
    expect() {
        local what=$1 made=$2 at=0 line
        shift 2
        for call in "$@"; do
            line=$(grep -nxF "$call" <<<"$made" | head -n 1 | cut -d: -f1)
            [ -n "$line" ] && [ "$line" -gt "$at" ] || fail "$what does not run '$call' (in order): $made"
            at=$line
        done
    }
    mkdir -p "$root/var/lib/kavrin" "$root/etc/systemd/system"
    echo kept >"$root/var/lib/kavrin/registry.db"
    local calls_made
    local reload="systemctl --system daemon-reload"

    # A first install: the unit's links recorded, systemd told, nothing started.
    calls_made=$(run postinst configure)
    expect "postinst configure" "$calls_made" "deb-systemd-helper update-state kavrin.service" "$reload"
    grep -q "deb-systemd-invoke" <<<"$calls_made" && fail "a first install starts the service: $calls_made"

    # An upgrade as dpkg runs it: the old prerm, the new postinst with the
    # version before; a running service is restarted, a stopped one not.
    calls_made=$(run prerm upgrade 2.0)
    [ -z "$calls_made" ] || fail "prerm upgrade touches the service: $calls_made"
    calls_made=$(run postrm upgrade 2.0)
    [ -z "$calls_made" ] || fail "postrm upgrade touches the service: $calls_made"
    calls_made=$(run postinst configure 1.0)
    expect "postinst configure (upgrade)" "$calls_made" "$reload" "deb-systemd-invoke try-restart kavrin.service"

    # Remove: stopped, disabled, systemd told; the program folder stays.
    calls_made=$(run prerm remove)
    expect "prerm remove" "$calls_made" "deb-systemd-invoke stop kavrin.service"
    calls_made=$(run postrm remove)
    expect "postrm remove" "$calls_made" "deb-systemd-helper disable kavrin.service" "$reload"
    grep -Eq "deluser|delgroup" <<<"$calls_made" && fail "postrm remove deletes the user: $calls_made"
    [ -f "$root/var/lib/kavrin/registry.db" ] || fail "postrm remove deleted the service's folder"

    # Purge: the folder, user and group go, and so does a unit the setup
    # program wrote; an administrator's own unit stays.
    echo "# my own kavrin unit" >"$root/etc/systemd/system/kavrin.service"
    calls_made=$(run postrm purge)
    [ -f "$root/etc/systemd/system/kavrin.service" ] || fail "postrm purge deleted an administrator's unit"
    head -n 1 "$source/service/kavrin.service" >"$root/etc/systemd/system/kavrin.service"
    echo "ExecStart=/usr/sbin/KavrinSrv service" >>"$root/etc/systemd/system/kavrin.service"
    calls_made=$(run postrm purge)
    expect "postrm purge" "$calls_made" "deb-systemd-helper purge kavrin.service" "$reload" \
        "deluser --system --quiet kavrin" "delgroup --system --quiet kavrin"
    [ ! -e "$root/etc/systemd/system/kavrin.service" ] || fail "postrm purge left the setup's unit"
    [ ! -e "$root/var/lib/kavrin" ] || fail "postrm purge left $root/var/lib/kavrin"
    echo "maintainer scripts: install, upgrade, remove and purge as expected"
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
    desktops=("$out"/kavrin-desktop_*.deb)
    [ ${#desktops[@]} -eq 1 ] && [ -f "${desktops[0]}" ] || fail "no single kavrin-desktop_*.deb in $out"
    desktop=${desktops[0]}
    dpkg-deb -I "$deb"
    dpkg-deb -I "$desktop"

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

    # Met from Debian's stable archive itself, not only from its security
    # updates: libclamav12 there is 1.4.3+dfsg-1~deb12u2.
    clamav_floor=$(sed -nE 's/.*libclamav12 \(>= ([^)]*)\).*/\1/p' <<<"$depends")
    [ -z "$clamav_floor" ] || dpkg --compare-versions "$clamav_floor" le "$stable_libclamav" ||
        fail "libclamav12 (>= $clamav_floor) is not in the stable archive ($stable_libclamav): $depends"

    # A headless server gets no Qt: neither through Depends nor through a
    # library any of its files needs.
    grep -Eq "(^|[, ])(libqt|qt6)" <<<"$depends" && fail "the service package depends on Qt: $depends"
    dpkg-deb -x "$deb" "$tmp/root"
    check_tree "$tmp/root" /usr "$service_files"
    while IFS= read -r -d '' file; do
        if file -b "$file" | grep -q '^ELF'; then
            needed=$(objdump -p "$file" | awk '$1 == "NEEDED" {print $2}')
            grep -q "Qt" <<<"$needed" && fail "${file#$tmp/root} of the service package needs Qt: $needed"
        fi
    done < <(find "$tmp/root" -type f -print0)
    dpkg-deb -c "$deb" | awk '{print $2}' | grep -vx root/root && fail "files not owned by root"

    # The desktop package: the Qt programs, on top of the service package.
    dfield() { dpkg-deb -f "$desktop" "$1"; }
    [ "$(dfield Package)" = kavrin-desktop ] || fail "Package: $(dfield Package)"
    ddepends=$(dfield Depends)
    dnames=$(tr ',' '\n' <<<"$ddepends" | awk '{print $1}')
    for dep in libqt6widgets6 qt6-translations-l10n libqt6svg6 kavrin; do
        grep -qxF "$dep" <<<"$dnames" || fail "kavrin-desktop's Depends lacks $dep: $ddepends"
    done
    grep -q "kavrin (= $(field Version))" <<<"$ddepends" || fail "kavrin-desktop needs another kavrin: $ddepends"
    dpkg-deb -x "$desktop" "$tmp/desktop-root"
    [ "$(listing "$tmp/desktop-root/usr")" = "$desktop_files" ] ||
        fail "kavrin-desktop holds:"$'\n'"$(listing "$tmp/desktop-root")"
    dpkg-deb -c "$desktop" | awk '{print $2}' | grep -vx root/root && fail "desktop files not owned by root"
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$tmp/desktop-root/usr/share/applications/"*.desktop || fail "desktop entries"
    fi

    # Debian's own checks: no error and no warning on either package.
    if command -v lintian >/dev/null; then
        lintian --fail-on error,warning ${lintian_accepted:+--suppress-tags "$lintian_accepted"} "$deb" "$desktop" ||
            fail "lintian"
    else
        echo "lintian is missing (Debian package lintian): not run"
    fi

    # The maintainer scripts: postinst creates the user and group, records
    # the unit's links and restarts a running service after an upgrade
    # (neither enables nor starts it); prerm stops
    # the service on removal; postrm disables it on removal and deletes its
    # folder, user and group on purge.
    dpkg-deb -e "$deb" "$tmp/control"
    [ "$(cd "$tmp/control" && ls | sort | tr '\n' ' ')" = "control md5sums postinst postrm prerm " ] ||
        fail "control files: $(ls "$tmp/control")"
    for script in postinst prerm postrm; do
        [ -x "$tmp/control/$script" ] || fail "$script is not executable"
        sh -n "$tmp/control/$script" || fail "$script does not parse"
    done
    grep -q "addgroup --system --quiet kavrin" "$tmp/control/postinst" || fail "postinst creates no group kavrin"
    grep -q "adduser --system --quiet --ingroup kavrin" "$tmp/control/postinst" || fail "postinst creates no user kavrin"
    # It restarts a service that runs (try-restart), and starts or enables none.
    grep -Eq "systemctl +(--system +)?(start|restart|enable)|deb-systemd-invoke +(start|restart)|invoke-rc|deb-systemd-helper +(enable|reenable|unmask)" \
        "$tmp/control/postinst" && fail "postinst enables or starts the service"
    if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null; then
        check_maintainer_scripts
    else
        echo "not root or no unshare: the maintainer scripts were not run"
    fi
    echo "packages $deb and $desktop as expected"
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
