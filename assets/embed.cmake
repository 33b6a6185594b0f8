# Turns one file into a C++ source defining `EmbeddedFile FUNC()` over its bytes.
# Usage: cmake -DINPUT=file -DOUTPUT=file.cpp -DFUNC=Name -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(SIZE "${INPUT}" size)
file(WRITE "${OUTPUT}" "#include \"assets/assets.h\"\nstatic const unsigned char kData[] = {${bytes}};\nEmbeddedFile ${FUNC}() { return {kData, ${size}}; }\n")
