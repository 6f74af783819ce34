#!/usr/bin/env bash
# Kavrin's one entry for set-up on a fresh Debian 12 machine.
#   scripts/kavrin.sh run    install what running needs, build, run "KavrinSrv debug"
#   scripts/kavrin.sh test   install that and what the tests need, build, run every test
#   scripts/kavrin.sh build  install what running needs and build
#   scripts/kavrin.sh cycle  ask the service that "run" started for a mail cycle now
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${KAVRIN_BUILD_DIR:-$here/build}"

# What building and running the service needs: the compiler and build tools,
# the libraries it is built against (SQLite for the registry, OpenSSL, whose
# libssl.so.3 it loads for TLS, OpenLDAP for the directory lookup, libiberty
# for the crash logger's demangler, Qt 6 for the setup and configuration
# dialogs, libclamav for the antivirus engine plug-in), the system's
# certificate authorities (ca-certificates) against which the servers of TLS
# mailboxes are checked, Qt's German translation and its SVG plug-in (the
# program icon) for the desktop programs, and the sqlite3 tool with which
# the README edits the registry file.
run_packages=(
  build-essential cmake pkg-config
  libsqlite3-dev libssl-dev libldap-dev libiberty-dev qt6-base-dev libclamav-dev
  qt6-translations-l10n libqt6svg6
  ca-certificates sqlite3
)
# What the tests and benchmarks need besides: GoogleTest, Google Benchmark,
# PCRE2, Hyperscan and the German and English word lists (benchmarks only),
# Qt's offscreen platform and a font for the dialog tests and screenshots,
# the real peers the integration tests start on loopback (each test starts
# and stops its own instance), the tools they use,
# the package and unit checks (cpack's dpkg-shlibdeps and file,
# systemd-analyze, adduser for the package's postinst, and lintian), and
# clang for the fuzz targets with its sanitizer and libFuzzer run-time
# (libclang-rt-14-dev, which clang only recommends).
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev libpcre2-dev libhyperscan-dev wngerman wamerican
  qt6-qpa-plugins fonts-dejavu-core
  openssl gnutls-bin dovecot-pop3d dovecot-imapd postfix dnsmasq-base tinyproxy dante-server vsftpd slapd ldap-utils
  iproute2 util-linux python3 perl procps
  dpkg-dev file systemd adduser lintian
  clang libclang-rt-14-dev
)

# install_missing PACKAGE...: installs those of the packages that are missing.
install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  # The daemons of the test list are only used by the tests, which start
  # private instances; keep the packages from starting system-wide ones. The machine's own
  # policy is left as it was: an existing one is not touched, ours is removed
  # again however the installation ends.
  local policy=/usr/sbin/policy-rc.d ours=0
  if [ ! -e "$policy" ]; then
    echo 'exit 101' | $sudo tee "$policy" >/dev/null
    $sudo chmod +x "$policy"
    ours=1
  fi
  local rc=0
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" || rc=$?
  [ "$ours" -eq 0 ] || $sudo rm -f "$policy"
  return "$rc"
}

# build_all ON|OFF [TARGET...]: configures the build folder (once, with the
# tests on or off; a folder configured before keeps its build type and
# options, except that the test command switches the tests on) and builds the
# targets named, or everything without a name. A folder the
# test command configures gets the unity build (KAVRIN_UNITY_BUILD), which
# compiles the whole tree as a few dozen large units instead of ~470.
build_all() {
  local tests=$1
  shift
  local targets=("$@")
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRIN_TESTS="$tests" \
      -DKAVRIN_UNITY_BUILD="$tests" >/dev/null
  elif [ "$tests" = ON ]; then
    cmake -S "$here" -B "$build" -DKAVRIN_TESTS=ON >/dev/null
  fi
  cmake --build "$build" -j "$(nproc)" ${targets[@]+--target "${targets[@]}"}
}

# What the service needs to run in the console: itself, the antivirus plug-in
# and the probe that tries a plug-in before the service loads it. "run" builds
# only these, so the service starts before the desktop programs and the tests
# are compiled; "build" and "test" build everything.
service_targets=(KavrinSrv kavrin_clamav_engine KavrinAvProbe)

case "${1:-}" in
  run)
    install_missing "${run_packages[@]}"
    build_all OFF "${service_targets[@]}"
    home="${KAVRIN_HOME:-$here/run}"
    mkdir -p "$home"
    export KAVRIN_HOME="$home"
    exec "$build/service/KavrinSrv" debug
    ;;
  test)
    install_missing "${run_packages[@]}" "${test_packages[@]}"
    build_all ON
    cd "$build"
    ctest --output-on-failure -j "$(nproc)" --timeout 900
    ;;
  build)
    install_missing "${run_packages[@]}"
    build_all OFF
    ;;
  cycle)
    # The request goes to the control socket of that program folder: only
    # its service hears it, whatever else runs on the machine.
    export KAVRIN_HOME="${KAVRIN_HOME:-$here/run}"
    exec "$build/service/KavrinSrv" cycle
    ;;
  *)
    echo "usage: $0 run|test|build|cycle" >&2
    exit 2
    ;;
esac
