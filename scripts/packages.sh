# Debian packages the project needs, and a helper that makes sure they are
# installed. Sourced by demo.sh and test.sh.

# To build jitterplay and jitterlab.
BUILD_PACKAGES=(cmake g++ make pkg-config libpcap-dev libcli11-dev nlohmann-json3-dev libfmt-dev
                libjs-dygraphs libjs-chart.js libssl-dev libopus-dev libogg-dev)
# To build and run the tests on top of that.
TEST_PACKAGES=(libgtest-dev libopencore-amrnb-dev libopencore-amrwb-dev libvo-amrwbenc-dev python3-distributed
               parallel chromium)
# To remake the capture fixtures of tests/data/captures (make_captures.sh) and
# the speech fixtures (scripts/make_*speech_fixtures.sh); not needed to test.
FIXTURE_PACKAGES=(tcpdump tshark gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
                  gstreamer1.0-plugins-ugly gstreamer1.0-plugins-bad ffmpeg libavcodec-extra59 sox iproute2
                  python3 python3-gi gir1.2-gstreamer-1.0 gir1.2-gst-plugins-base-1.0 espeak-ng)
# To build and run the fuzz targets (clang with libFuzzer and the sanitizers).
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)

# ensure_packages PKG...: installs the missing ones when run as root;
# otherwise names them and exits.
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
  else
    echo "These Debian packages are needed: ${missing[*]}" >&2
    echo "Install them (e.g. sudo apt-get install ${missing[*]}) or run this script as root." >&2
    exit 1
  fi
}
