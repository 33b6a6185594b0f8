# Turns one file into a C++ source defining `EmbeddedFile FUNC()` over its bytes, 16 to a line.
# Usage: cmake -DINPUT=file -DOUTPUT=file.cpp -DFUNC=Name -P embed.cmake
file(READ "${INPUT}" hex HEX)
file(SIZE "${INPUT}" size)
if(size EQUAL 0)
  message(FATAL_ERROR "embed.cmake: ${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])"
       "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${name} by assets/embed.cmake; do not edit.\n"
  "#include \"assets/assets.h\"\n\n"
  "namespace {\nconst unsigned char kData[${size}] = {\n${bytes}};\n}  // namespace\n\n"
  "EmbeddedFile ${FUNC}() { return {kData, sizeof kData}; }\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
