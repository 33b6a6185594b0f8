# shellcheck shell=bash
# Sourced by run.sh, test.sh and the Windows build: how every build tree of deskclip is configured.
# Ninja for a new tree (a tree configured before keeps its generator), and ccache for every compile, whose
# cache lives outside the work tree: a fresh clone, and the trees of one clone that compile the same file
# with the same flags, hit it.
if command -v ninja >/dev/null; then export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}; fi
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  # Paths below the clone are hashed relative to it, so another clone's objects are reused.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi
