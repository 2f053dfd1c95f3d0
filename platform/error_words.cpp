// The launcher's own words for file-system errors.
#include "platform/error_words.h"

#include <cerrno>

namespace platform::error_words {

// Maps a C library error number to fixed Spanish words, which with_code joins with the number; it
// takes the nullptr given for an unlisted number too, so the two can be chained without a check.
const char* for_errno(int value) {
    switch (value) {
        case EACCES:
        case EPERM: return "permiso denegado";
        case ENOENT: return "no existe";
        case EEXIST: return "ya existe";
        case ENOTDIR: return "una parte de la ruta no es una carpeta";
        case EISDIR: return "es una carpeta";
        case ENOSPC: return "no queda espacio en el disco";
        case EROFS: return "la unidad es de solo lectura";
        case ENAMETOOLONG: return "la ruta es demasiado larga";
        case EIO: return "error de lectura o escritura en el disco";
        case EBUSY: return "está en uso";
        case ELOOP: return "demasiados enlaces seguidos";
        default: return nullptr;
    }
}

std::string with_code(const char* words, int value) {
    // The test comes first because a std::string must not be built from a null pointer.
    return std::string(words ? words : "error del sistema") + " (código " + std::to_string(value) + ")";
}

}  // namespace platform::error_words
