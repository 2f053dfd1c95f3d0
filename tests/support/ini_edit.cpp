// A child program for settings-file tests: loads one INI file the way the
// launcher does and, given a section, key and value, sets it and saves.
// Prints "readable=0|1" and, when it saved, "saved=0|1". Run as another user
// to see what that user's launcher would do with the file.
#include <cstdio>

#include "recomp/ini.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 5) return 2;
    recomp::Ini ini(argv[1]);
    ini.load();
    std::printf("readable=%d\n", ini.readable() ? 1 : 0);
    if (argc == 5) {
        ini.set(argv[2], argv[3], argv[4]);
        std::printf("saved=%d\n", ini.save() ? 1 : 0);
    }
    return 0;
}
