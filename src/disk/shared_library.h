// The container libraries (libvhdi, libvmdk, libqcow and libbfio) are not linked into the
// program: a run loads one only when drive C: carries its container's signature, so that a
// raw image or a device starts without mapping or binding any of them. Each reader keeps a
// table of the functions it calls, typed from the library's own header (decltype of the
// declaration), so that the compiler checks every call as it would a linked one.
#pragma once

// The library of that soname, loaded with every symbol bound at once and kept to itself
// (RTLD_LOCAL: libvhdi and libqcow each carry a copy of libbfio of their own, which must not
// stand in for another library's); loaded once per process and never unloaded. nullptr when
// it is not installed.
void* OpenSharedLibrary(const char* soname);

// The function of that name in the library or in the libraries it loaded; nullptr if none.
void* SharedLibraryFunction(void* library, const char* name);

template <typename Function>
bool ResolveFunction(void* library, const char* name, Function*& function) {
  function = reinterpret_cast<Function*>(SharedLibraryFunction(library, name));
  return function != nullptr;
}

// A table's entry for a library function, named and typed as the header declares it.
#define KX_LIBRARY_FUNCTION(name) decltype(&::name) name = nullptr
// Fills the table's entry from the loaded library: false when the library lacks it.
#define KX_RESOLVE(library, table, name) ResolveFunction(library, #name, (table).name)
