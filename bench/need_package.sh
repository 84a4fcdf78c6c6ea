# Sourced by the benchmark scripts: installs what is missing with apt-get.
#   need_package COMMAND DEBIAN_PACKAGE   (COMMAND: a name on PATH or a path)
#   need_python_module MODULE DEBIAN_PACKAGE   (a module of /usr/bin/python3)
install_package() {
  echo "installing $1 ..." >&2
  local log
  log=$(mktemp)
  export DEBIAN_FRONTEND=noninteractive
  { apt-get install -y -q "$1" || { apt-get update -q && apt-get install -y -q "$1"; }; } >"$log" 2>&1 || {
    cat "$log" >&2
    exit 2
  }
  rm -f "$log"
}

need_package() {
  if ! command -v "$1" >/dev/null 2>&1 && [[ ! -x $1 ]]; then install_package "$2"; fi
}

need_python_module() {
  if ! /usr/bin/python3 -c "import $1" >/dev/null 2>&1; then install_package "$2"; fi
}
