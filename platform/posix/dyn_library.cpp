// dlopen and dlsym for the loaders of libraries opened on first use.
#include "platform/posix/dyn_library.h"

#include <dlfcn.h>

namespace platform::dyn {

void* open(const char* soname) { return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

void* symbol(void* library, const char* name) { return library ? ::dlsym(library, name) : nullptr; }

}  // namespace platform::dyn
