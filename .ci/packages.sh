# Debian packages the build and its tests need, and the one function that
# installs the missing ones. Sourced by test.sh, run.sh and .ci/run.
TOVRIN_PACKAGES=(
  g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev nlohmann-json3-dev
  libxml2-dev libxml2-utils
  libzip-dev pkgconf
  python3-olefile libgsf-bin
  ffmpeg mediainfo
  qt6-base-dev qt6-wayland xvfb xauth fonts-dejavu-core desktop-file-utils shared-mime-info
  # a private session bus for the tests of the file-manager interface
  dbus-daemon
  # OpenTimelineIO's validator, built by test.sh from ../shared/oracles
  libimath-dev rapidjson-dev
)
TOVRIN_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  if ((${#missing[@]})); then
    local sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}
