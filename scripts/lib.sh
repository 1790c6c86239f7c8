# Sourced by the scripts that install Debian packages:
#   source "$(dirname "$0")/lib.sh"
# as_root CMD...         runs CMD as root (through sudo when not root)
# apt_update_once        apt-get update, once for the whole script
# install_missing PKG... installs, with apt, those of the packages that are
#                        not installed yet; nothing when all of them are

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

zhuvi_apt_updated=""
apt_update_once() {
  [ -n "$zhuvi_apt_updated" ] && return 0
  as_root apt-get update -qq
  zhuvi_apt_updated=1
}

install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  apt_update_once
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
