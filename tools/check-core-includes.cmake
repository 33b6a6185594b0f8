# Fails when a core source includes anything but core files, the platform contract and the standard
# library (and libjpeg and zlib, which the core is built on): the core must build on any platform.
# Usage: cmake -DROOT=<source dir> -P check-core-includes.cmake
cmake_minimum_required(VERSION 3.25)
set(core_folders gfx window selection capture save)
set(contract platform/platform.h platform/os_services.h platform/outputs.h assets/assets.h)
# Their public headers only: libjpeg's private jpegint.h changes its layout between releases.
set(libraries jpeglib.h jerror.h zlib.h)
set(standard
  algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv chrono cinttypes climits
  clocale cmath compare concepts condition_variable csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib
  cstring ctime cwchar cwctype deque exception filesystem format forward_list fstream functional future
  initializer_list iomanip ios iosfwd iostream istream iterator limits list locale map memory mutex new
  numbers numeric optional ostream queue random ranges ratio regex set shared_mutex source_location span
  sstream stack stdexcept stop_token streambuf string string_view system_error thread tuple type_traits
  typeindex typeinfo unordered_map unordered_set utility valarray variant vector version)

set(sources)
foreach(folder ${core_folders})
  file(GLOB_RECURSE found ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  list(APPEND sources ${found})
endforeach()
set(bad "")
foreach(f ${sources})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(name ${CMAKE_MATCH_1})
      string(REGEX MATCH "^[^/]+" top "${name}")
      if(NOT top IN_LIST core_folders AND NOT name IN_LIST contract)
        list(APPEND bad "${f}: ${line}")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(name ${CMAKE_MATCH_1})
      if(NOT name IN_LIST standard AND NOT name IN_LIST libraries)
        list(APPEND bad "${f}: ${line}")
      endif()
    else()
      list(APPEND bad "${f}: ${line}")
    endif()
  endforeach()
endforeach()
if(NOT sources)
  message(FATAL_ERROR "No core sources under ${ROOT}")
endif()
if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "Includes outside the core, the platform contract and the standard library:\n${text}")
endif()
