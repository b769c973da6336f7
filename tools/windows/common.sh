# What the Windows tools share, sourced from the repository's root by
# tools/windows/test, demo and package and by tools/bench: the tool check,
# the dependencies and configure step of a MinGW build, and a Wine prefix of
# the build's own.

# Fails with a hint unless the cross-compiler and Wine are installed.
lumeno_windows_check_tools() {
  local tool
  for tool in x86_64-w64-mingw32-g++-posix wine wineserver; do
    command -v "$tool" >/dev/null || {
      echo "$1: missing $tool; run tools/setup --windows as root" >&2
      return 1
    }
  done
}

# lumeno_windows_configure BUILD JOBS [CMAKE ARGS...]: the dependency prefix
# (built on the first run) and a MinGW configure of the project in BUILD.
lumeno_windows_configure() {
  local build=$1 jobs=$2 deps
  shift 2
  deps=$(tools/windows/build-deps --jobs "$jobs" | tail -n 1)
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
    -DLUMENO_WINDOWS_DEPS="$deps" "$@" >/dev/null
}

# lumeno_windows_wine BUILD: exports a Wine prefix of BUILD's own (BUILD/wine;
# no prompts for Mono or Gecko, no debug channels), creating it on first use.
lumeno_windows_wine() {
  export WINEPREFIX="$(cd "$1" && pwd)/wine"  # BUILD relative or absolute
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w  # wineboot's server lingers; -p would not take it over
  fi
  # Wine's null graphics driver: without a display, windows are still made
  # (the test programs that a search by name must find own one).
  if ! grep -q '^"Graphics"="null"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || true
    wineserver -w
  fi
}

# The Windows form (Z:\...) of an absolute POSIX path, as Wine maps it.
lumeno_windows_path() {
  printf 'Z:%s' "$1" | tr / '\\'
}
