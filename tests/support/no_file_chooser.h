// SDL's file dialogs on a machine with no chooser at all: only the zenity
// driver is asked for, and no zenity lies on the program path. Both are put
// back on the way out.
#pragma once
#include <SDL3/SDL_hints.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/support/run.h"

namespace testing_support {

struct NoFileChooser {
    std::string path;
    bool had_path;
    NoFileChooser() {
        const char* p = ::getenv("PATH");
        had_path = p != nullptr;
        if (p) path = p;
        ::setenv("PATH", temp_folder("no-file-chooser").c_str(), 1);
        SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "zenity");
    }
    ~NoFileChooser() {
        if (had_path) ::setenv("PATH", path.c_str(), 1);
        else ::unsetenv("PATH");
        SDL_ResetHint(SDL_HINT_FILE_DIALOG_DRIVER);
    }
    NoFileChooser(const NoFileChooser&) = delete;
    NoFileChooser& operator=(const NoFileChooser&) = delete;
};

}  // namespace testing_support
