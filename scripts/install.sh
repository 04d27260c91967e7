#!/usr/bin/env bash
# Installs what building, running and testing need, and nothing when it is all there already.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  cmake g++ make pkg-config ccache
  libboost1.81-dev libboost-url1.81-dev nlohmann-json3-dev
  libssl-dev libcurl4-openssl-dev libsecret-1-dev libgmime-3.0-dev ca-certificates
  libgtest-dev googletest
  # the native windows: the desktop window and quor-wrap
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev
  # page build and tests
  nodejs npm chromium
  # run time and test peers
  python3 nginx-light wrk bc
  # ttyd, built from source as the terminal benchmark's peer
  libwebsockets-dev libjson-c-dev libuv1-dev zlib1g-dev
  # a real secret store on a private session bus
  gnome-keyring dbus-daemon dbus-bin
  # private network namespaces for the model runtime's fixed ports (unshare, ip)
  util-linux iproute2
  # mail peers: an IMAP server and an SMTP server for tests and benchmarks
  dovecot-imapd python3-aiosmtpd openssl
  # real windows under a virtual display: clicks, window checks and screenshots
  xvfb xauth xdotool x11-utils imagemagick
)

missing=()
for p in "${packages[@]}"; do
  if [ "$p" = nodejs ] || [ "$p" = npm ]; then
    command -v "${p/nodejs/node}" >/dev/null 2>&1 && continue
  fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # Wait for another install's lock rather than fail on it.
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages: reinstall only when the lock file changed since the last install.
stamp=node_modules/.corvane-lock
if ! cmp -s package-lock.json "$stamp" 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi
