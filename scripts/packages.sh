# Debian package checks for the scripts, sourced (not run):
#   . scripts/packages.sh
#   package_installed NAME   # status 0 when the package is installed

# Compared as a whole string, never with `grep -q` at the end of a pipe:
# grep may exit at its match before dpkg-query is done writing, and
# pipefail then counts the writer's SIGPIPE as a failure, so a package that
# is present would count as missing.
package_installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}
