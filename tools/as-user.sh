# Sourced by the set-up scripts. Started through sudo, they still build and run as the calling
# user, so no root-owned build folder is left behind.
as_user() { if [ -n "${SUDO_USER:-}" ] && [ "$(id -u)" -eq 0 ]; then runuser -u "$SUDO_USER" -- "$@"; else "$@"; fi; }
exec_user() { if [ -n "${SUDO_USER:-}" ] && [ "$(id -u)" -eq 0 ]; then exec runuser -u "$SUDO_USER" -- "$@"; else exec "$@"; fi; }
