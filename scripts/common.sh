# Shared by the build scripts: how many compile jobs, and ccache when the
# machine has it (it reuses the compiles of another tree or an earlier run).
# shellcheck shell=sh
jobs=$(nproc 2>/dev/null || echo 2)
launcher=""
if command -v ccache >/dev/null 2>&1; then
  launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
