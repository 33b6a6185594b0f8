# Fails when a core source includes an operating-system header: the core must build on any platform.
# Usage: cmake -DROOT=<source dir> -P check-core-includes.cmake
file(GLOB_RECURSE sources ${ROOT}/gfx/* ${ROOT}/window/* ${ROOT}/selection/* ${ROOT}/capture/* ${ROOT}/save/*)
set(bad "")
foreach(f ${sources})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*<(unistd|fcntl|dirent|pwd|langinfo|dlfcn|pthread|windows|winbase|shlobj|mmsystem|X11/|sys/|linux/|canberra)")
  foreach(l ${lines})
    list(APPEND bad "${f}: ${l}")
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "Operating-system headers in the core:\n${text}")
endif()
