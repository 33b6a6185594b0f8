# Turns one file into a C++ source defining `EmbeddedFile FUNC()` over its bytes, 16 to a line; with
# -DGZIP=ON over the file gzip-compressed, marked so (the large pictures, which compress about sevenfold).
# Usage: cmake -DINPUT=file -DOUTPUT=file.cpp -DFUNC=Name [-DGZIP=ON] -P embed.cmake
file(SIZE "${INPUT}" size)
if(size EQUAL 0)
  message(FATAL_ERROR "embed.cmake: ${INPUT} is empty")
endif()
set(gzipped false)
set(source "${INPUT}")
if(GZIP)
  set(source "${OUTPUT}.gz")
  file(ARCHIVE_CREATE OUTPUT "${source}" PATHS "${INPUT}" FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
  file(SIZE "${source}" size)
  set(gzipped true)
endif()
file(READ "${source}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])"
       "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${name} by assets/embed.cmake; do not edit.\n"
  "#include \"assets/assets.h\"\n\n"
  "namespace {\nconst unsigned char kData[${size}] = {\n${bytes}};\n}  // namespace\n\n"
  "EmbeddedFile ${FUNC}() { return {kData, sizeof kData, ${gzipped}}; }\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
