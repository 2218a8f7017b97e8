# Shared by the scripts: paths and the Debian packages the project needs.
# Sourced, never run.
KESTREL_ROOT=${KESTREL_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
KESTREL_BUILD=${KESTREL_BUILD:-$KESTREL_ROOT/build}
export KESTREL_ROOT KESTREL_BUILD

KESTREL_PACKAGES=(
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 mingw-w64-tools
  wine64 wine xvfb xauth xdotool imagemagick ffmpeg googletest libgtest-dev cmake ninja-build
  g++ gstreamer1.0-plugins-base gstreamer1.0-plugins-good fonts-ipafont-gothic x11-utils
)

kestrel_log() { printf '[kestrel] %s\n' "$*" >&2; }

# Installs whatever of the package list is missing (the machines run as root).
kestrel_ensure_packages() {
  local missing=() p
  for p in "${KESTREL_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  kestrel_log "installing: ${missing[*]}"
  local sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q >/dev/null || kestrel_log "apt-get update failed; trying the cached lists"
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

# Parallel jobs: one per core, but no more than the free memory allows (about
# 1.5 GB per compiler or test process), so a busy machine does not run out.
kestrel_jobs() {
  local cores mem_kb by_mem
  cores=$(nproc 2>/dev/null || echo 2)
  mem_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null)
  by_mem=$(( ${mem_kb:-3000000} / 1500000 ))
  [ "$by_mem" -lt 1 ] && by_mem=1
  [ "$by_mem" -lt "$cores" ] && cores=$by_mem
  echo "$cores"
}
