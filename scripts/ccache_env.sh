# Sourced by the build scripts: every C and C++ compile goes through ccache when
# it is installed. Paths are hashed relative to the checkout, so a clone in
# another folder on the same machine reuses what earlier builds cached.
ccache_args=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_NOHASHDIR=1
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
  ccache_args=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
