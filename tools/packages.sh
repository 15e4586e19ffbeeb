# The Debian packages the build, the tests and the demo need; sourced by test.sh and demo.sh.
# libvhdi, libvmdk and libqcow read the virtual-disk containers and stay with the program at
# run time; qemu-utils (qemu-img) makes container images for the tests only.
KX_PACKAGES=(cmake g++ make pkg-config libgtest-dev libbenchmark-dev libvterm-dev
             dosfstools mtools fdisk util-linux
             libvhdi-dev libvmdk-dev libqcow-dev libbfio-dev qemu-utils)

kx_ensure_packages() {
  local missing=() p
  for p in "${KX_PACKAGES[@]}"; do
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
