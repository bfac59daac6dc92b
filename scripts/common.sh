# Shared by the build scripts: how many compile jobs (JOBS, or one a core).
# The build itself uses ccache when the machine has it.
# shellcheck shell=sh
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# The generator for a new build tree (none for one that has its own): Ninja
# where the machine has it, which compiles a layer's sources while the
# layers below it still link, where make waits for them.
generator_for() {
  if [ ! -f "$1/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then echo "-GNinja"; fi
}
