# The parallel jobs of the scripts' builds and CTest runs, one rule for all:
# LUMENO_JOBS when it is set, else the machine's cores (nproc). Sourced from
# the repository's root by tools/test, demo, bench, fuzz and tools/windows/*.

# lumeno_jobs SCRIPT: prints the number of jobs; fails with a message naming
# SCRIPT when LUMENO_JOBS is not a positive whole number.
lumeno_jobs() {
  if [ -n "${LUMENO_JOBS:-}" ]; then
    if ! [[ "$LUMENO_JOBS" =~ ^[1-9][0-9]*$ ]]; then
      echo "$1: LUMENO_JOBS must be a positive whole number, not '$LUMENO_JOBS'" >&2
      return 2
    fi
    echo "$LUMENO_JOBS"
  else
    nproc 2>/dev/null || echo 2
  fi
}
