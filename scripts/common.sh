# Shared by the build scripts: how many compile jobs (JOBS, or one a core).
# The build itself uses ccache when the machine has it.
# shellcheck shell=sh
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
