#!/usr/bin/env bash
# Kavrin's one entry for set-up on a fresh Debian 12 machine.
#   scripts/kavrin.sh run    install what is missing, build, run "KavrinSrv debug"
#   scripts/kavrin.sh test   install what is missing, build, run every test
#   scripts/kavrin.sh build  install what is missing and build
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${KAVRIN_BUILD_DIR:-$here/build}"

# Build tools, libraries, and the real peers the integration tests start on
# loopback (each test starts and stops its own instance).
packages=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3 libssl-dev openssl libldap-dev libpcre2-dev
  dovecot-pop3d dovecot-imapd postfix dnsmasq-base tinyproxy dante-server vsftpd slapd ldap-utils
  iproute2 util-linux python3 perl procps
  # the package and unit checks (cpack's dpkg-shlibdeps and file,
  # systemd-analyze, and adduser for the package's postinst)
  dpkg-dev file systemd adduser
)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  # The daemons are only used by the tests, which start private instances;
  # keep the packages from starting system-wide ones. The machine's own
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

build_all() {
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$(nproc)"
}

case "${1:-}" in
  run)
    install_missing
    build_all
    home="${KAVRIN_HOME:-$here/run}"
    mkdir -p "$home"
    export KAVRIN_HOME="$home"
    exec "$build/service/KavrinSrv" debug
    ;;
  test)
    install_missing
    build_all
    cd "$build"
    ctest --output-on-failure -j "$(nproc)" --timeout 900
    ;;
  build)
    install_missing
    build_all
    ;;
  *)
    echo "usage: $0 run|test|build" >&2
    exit 2
    ;;
esac
