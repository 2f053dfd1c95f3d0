// The menu entry's text. Desktop entries escape in layers: the value (\\ for
// a backslash, \t for a tab, \r for a carriage return), inside it Exec's
// quoted argument (\" \` \$ \\), and Exec's field codes (%% for a percent).
#include "platform/desktop_entry.h"

namespace platform {
namespace {

bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        char32_t cp = 0, least = 0;
        if (c < 0x80) n = 0, cp = c;
        else if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F, least = 0x80;
        else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F, least = 0x800;
        else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07, least = 0x10000;
        else return false;
        if (i + n >= s.size()) return false;  // cut off at the end
        for (size_t k = 1; k <= n; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// A C0 control but tab and carriage return, DEL, or a C1 control (U+0080 to
// U+009F, which a menu would show as nothing or as boxes).
bool holds_control(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < s.size()) {
            const unsigned char t = static_cast<unsigned char>(s[i + 1]);
            if (t >= 0x80 && t <= 0x9F) return true;
        }
    }
    return false;
}

std::string value(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

std::string argument(std::string_view s) {
    std::string quoted;
    for (char c : s) {
        if (c == '\\' || c == '"' || c == '`' || c == '$') quoted += '\\';
        quoted += c;
    }
    std::string out;
    for (char c : value(quoted)) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

}  // namespace

std::optional<std::string> desktop_entry_text(std::string_view folder, std::string& why) {
    if (folder.empty() || folder.front() != '/') {
        why = "la carpeta del launcher no es una ruta absoluta";
        return std::nullopt;
    }
    if (!valid_utf8(folder)) {
        why = "el nombre de la carpeta no es texto UTF-8 y una entrada de menú no puede llevarlo: cambia el nombre "
              "de la carpeta";
        return std::nullopt;
    }
    if (holds_control(folder)) {
        why = "el nombre de la carpeta lleva un salto de línea o un carácter de control, que una entrada de menú "
              "no puede llevar: cambia el nombre de la carpeta";
        return std::nullopt;
    }
    const std::string dir(folder);
    // Appended piece by piece: GCC 12's -O3 takes "literal" + string for an
    // overlapping copy (-Wrestrict).
    std::string launcher;
    // GLib looks for the program itself before it reads the field codes, so
    // a "%%" in the program's own name makes it refuse the entry; env runs it.
    if (dir.find('%') != std::string::npos) launcher.append("env ");
    launcher.append("\"").append(argument(dir + "/lanternfield")).append("\"");
    std::string entry;
    entry.append("[Desktop Entry]\n");
    entry.append("Type=Application\n");
    entry.append("Name=Lanternfield\n");
    entry.append("GenericName=Marble Wars launcher\n");
    entry.append("Comment=Prepare your Marble Wars discs, set up the game and play\n");
    entry.append("Exec=").append(launcher).append("\n");
    entry.append("Path=").append(value(dir)).append("\n");
    entry.append("Icon=").append(value(dir + "/lanternfield.png")).append("\n");
    entry.append("Terminal=false\n");
    entry.append("Categories=Game;\n");
    entry.append("Keywords=Marble Wars;Saturn;launcher;\n");
    entry.append("Actions=play;\n");
    entry.append("\n");
    entry.append("[Desktop Action play]\n");
    entry.append("Name=Play without the launcher\n");
    entry.append("Exec=").append(launcher).append(" --play\n");
    return entry;
}

}  // namespace platform
