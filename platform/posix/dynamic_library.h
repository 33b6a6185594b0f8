// Libraries opened at run time, where a path needs them, rather than by the loader at start: what the
// first frame does not need is not loaded before it.
#pragma once
#include <dlfcn.h>

// Resolves `name` in a library opened with dlopen into `f`, a pointer of the declared function's type
// (decltype(&function), from the library's own header); false when the library lacks it.
template <class F>
bool LoadSymbol(void* library, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(library, name));
  return f != nullptr;
}
