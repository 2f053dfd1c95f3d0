// Start-up: command line, folders, and one of the four roads.
#pragma once

int launcher_main(int argc, char** argv);
