# Sourced by nspawn-root.sh and check-nspawn.sh.
# The tools the booted check installs beside the packages (sudo: the
# guide's commands, run as root, as written).
# shellcheck disable=SC2034 # for the scripts that source it
check_tools="curl jq man-db sudo"
# in_root ROOT COMMAND...: COMMAND run chrooted in ROOT with the kernel's
# process file system mounted there, for apt; its status.
in_root() {
  local root=$1 status=0
  shift
  mount -t proc proc "$root/proc"
  chroot "$root" "$@" || status=$?
  umount "$root/proc"
  return $status
}
