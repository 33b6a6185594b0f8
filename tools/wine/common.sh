# shellcheck shell=bash
# Sourced by the Windows build and Wine scripts: installing Debian packages and Wine's shared settings.

# Installs the named Debian packages that are missing (apt-get update first); quick when all are there.
deskclip_need_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing: ${missing[*]}" >&2
  local t0=$SECONDS
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -o DPkg::Lock::Timeout=600 -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
  echo "Installed in $((SECONDS - t0)) s" >&2
}

# Wine and what every run needs. fonts-wine brings Marlett, the font of the message box's close button.
DESKCLIP_WINE_PACKAGES=(wine wine64 fonts-wine)
deskclip_need_wine() {
  deskclip_need_packages "${DESKCLIP_WINE_PACKAGES[@]}"
}

# A prefix must be an absolute path: with a relative one Wine silently never starts the program.
deskclip_absolute_prefix() {
  case "$1" in
    /*) printf '%s\n' "$1" ;;
    *) echo "Wine prefix '$1' is not an absolute path" >&2; return 1 ;;
  esac
}

# No Mono or Gecko installer prompts, and no flood of FIXME lines unless asked for.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEDEBUG="${WINEDEBUG:--all}"
