// Where the end-to-end tests under Wine find the Windows build and the script that runs its programs.
#pragma once

#include <cstdlib>
#include <string>

namespace wine_paths {

// The Windows build folder: $DESKCLIP_WIN_BUILD (its ctest sets it), else build-windows/ in the source tree.
inline std::string WinBuild() {
  const char* dir = std::getenv("DESKCLIP_WIN_BUILD");
  return dir && *dir ? dir : DESKCLIP_SOURCE_DIR "/build-windows";
}
inline std::string RunSh() { return DESKCLIP_SOURCE_DIR "/tools/wine/run.sh"; }

}  // namespace wine_paths
