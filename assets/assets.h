// The pictures deskclip carries inside its executable.
#pragma once
#include <cstddef>

struct EmbeddedFile {
  const unsigned char* data;
  size_t size;
};

EmbeddedFile ClipLargeBmp();
EmbeddedFile ClipSmallBmp();
EmbeddedFile ClippedLargeBmp();
EmbeddedFile ClippedSmallBmp();
EmbeddedFile HowtoBmp();
EmbeddedFile IconBmp();
