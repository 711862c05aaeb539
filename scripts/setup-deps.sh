#!/usr/bin/env bash
# Installs the Debian packages the build, the app and the test suites need; skips what is already there,
# so a second run costs a dpkg query and nothing more.
set -euo pipefail

PKGS=(
  # build
  cmake ninja-build pkg-config ccache g++ git
  # core libraries
  libsqlite3-dev nlohmann-json3-dev libcurl4-openssl-dev libasio-dev libpcre2-dev libhowardhinnant-date-dev
  libssl-dev uuid-dev libcpp-httplib-dev
  # the network library cloud sync opens at run time (the -dev package above only brings its header)
  libcurl4
  # the WebSocket road of the test bridge
  libsoup-3.0-dev
  # the zone rules that local times are computed with
  tzdata
  # documents and text encodings
  libuchardet-dev libicu-dev libzip-dev libpugixml-dev libpoppler-cpp-dev libxml2-dev
  # the CJK encodings and character collections poppler reads the text of standard, non-embedded
  # Chinese, Japanese and Korean PDF fonts with
  poppler-data
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # desktop shell
  libwebkit2gtk-4.1-dev libgtk-3-dev libayatana-appindicator3-dev libkeybinder-3.0-dev libnotify-dev
  # GUI and browser test machinery
  xvfb xauth xdotool imagemagick dbus dbus-x11 python3-dbusmock chromium fonts-wqy-microhei fonts-noto-color-emoji curl
  # the end-to-end cases in the app's own window: WebKitGTK's WebDriver, of the engine's own release
  webkit2gtk-driver
  # front end toolchain
  nodejs npm
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node and npm may come from outside Debian's packages (a newer toolchain already on PATH); accept that.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  echo "[setup] installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "[setup] system packages present"
fi
