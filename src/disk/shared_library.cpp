// Loading the container libraries at run time: dlopen by soname, dlsym by name.
#include "disk/shared_library.h"

#include <dlfcn.h>

void* OpenSharedLibrary(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

void* SharedLibraryFunction(void* library, const char* name) { return dlsym(library, name); }
