# Shared by the build scripts: how many compile jobs. (The build itself uses
# ccache when the machine has it.)
# shellcheck shell=sh
jobs=$(nproc 2>/dev/null || echo 2)
