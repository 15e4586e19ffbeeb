# The Debian packages the build, the tests and the demo need; sourced by test.sh,
# bench/run.sh and demo.sh. KX_PACKAGES: everything, for the tests and benchmarks;
# KX_DEMO_PACKAGES: only what building the program and making the demo drive need.
# nlohmann-json3-dev (header-only) writes and reads the run's report.
# libvhdi, libvmdk and libqcow read the virtual-disk containers: the build takes their headers
# where present, and the program loads them at run time for a container drive; qemu-utils
# (qemu-img) makes container images for the tests only. dpkg-dev (dpkg-shlibdeps) and file make
# the Debian package, lintian judges it.
KX_CONTAINER_PACKAGES=(pkg-config libvhdi-dev libvmdk-dev libqcow-dev libbfio-dev)
KX_PACKAGES=(cmake g++ make pkg-config nlohmann-json3-dev libgtest-dev libbenchmark-dev libvterm-dev
             dosfstools mtools fdisk util-linux groff-base time
             "${KX_CONTAINER_PACKAGES[@]}" qemu-utils dpkg-dev file lintian)
# jq reads kx-guard's JSON in its tests.
KX_PACKAGES+=(jq)
KX_DEMO_PACKAGES=(cmake g++ make nlohmann-json3-dev dosfstools mtools "${KX_CONTAINER_PACKAGES[@]}")

# kx_ensure_packages [demo]: installs what is missing of KX_PACKAGES (of KX_DEMO_PACKAGES).
kx_ensure_packages() {
  local missing=() p list=("${KX_PACKAGES[@]}")
  [ "${1:-}" != demo ] || list=("${KX_DEMO_PACKAGES[@]}")
  for p in "${list[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Install them with:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}
