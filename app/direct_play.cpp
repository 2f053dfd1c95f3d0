// Direct play and the front-end modes (filled in with the process layer).
#include "app/frontend.h"

int frontend_setup(const std::string&, const std::vector<std::string>&, std::string&) { return -1; }

int play_directly(const std::string&, const std::vector<std::string>&) { return 1; }
