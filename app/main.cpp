// Entry point: SDL's main wrapper hands the command line over as UTF-8.
#include <SDL3/SDL_main.h>

#include "app/startup.h"

int main(int argc, char** argv) { return launcher_main(argc, argv); }
