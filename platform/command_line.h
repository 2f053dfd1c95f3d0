// The Windows command-line convention (as CommandLineToArgvW splits it back):
// every argument quoted, backslashes doubled only before a quote. Pure text
// functions, used by the Windows process layer and tested everywhere.
#pragma once
#include <string>
#include <vector>

namespace platform {

// One argument, quoted.
std::wstring quoted(const std::wstring& argument);
// The program path and every argument (UTF-8, converted to UTF-16), quoted and
// joined by single blanks.
std::wstring command_line(const std::wstring& program, const std::vector<std::string>& arguments);
// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring widen(const std::string& utf8);

}  // namespace platform
