// The game's table of bindable actions: 13 actions for two players.
#pragma once
#include "recomp/bindings.h"

namespace port {

struct BoundAction {
    const char* name;
    const char* label;
};
extern const BoundAction kBoundActions[13];

// Built once on first use.
const recomp::BindTable& BindingTable();

}  // namespace port
