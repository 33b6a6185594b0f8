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

// A library opened at run time is described by one list of the functions the program calls, an
// X(function, member) line each, expanded into the table of pointers and into their loading:
//   #define CANBERRA_FUNCTIONS(X) X(ca_context_create, contextCreate) X(ca_context_destroy, contextDestroy)
//   struct Canberra { CANBERRA_FUNCTIONS(DESKCLIP_FUNCTION_POINTER) };
//   bool Load(void* library, Canberra& table) { return library CANBERRA_FUNCTIONS(DESKCLIP_FUNCTION_LOADED); }
#define DESKCLIP_FUNCTION_POINTER(function, member) decltype(&::function) member = nullptr;
#define DESKCLIP_FUNCTION_LOADED(function, member) &&LoadSymbol(library, #function, table.member)
