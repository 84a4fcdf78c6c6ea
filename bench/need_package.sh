# Sourced by the whole-run scripts: installs a missing tool with apt-get.
#   need_package COMMAND DEBIAN_PACKAGE   (COMMAND: a name on PATH or a path)
need_package() {
  if ! command -v "$1" >/dev/null 2>&1 && [[ ! -x $1 ]]; then
    echo "installing $2 ..." >&2
    local log
    log=$(mktemp)
    export DEBIAN_FRONTEND=noninteractive
    { apt-get install -y -q "$2" || { apt-get update -q && apt-get install -y -q "$2"; }; } >"$log" 2>&1 || {
      cat "$log" >&2
      exit 2
    }
    rm -f "$log"
  fi
}
