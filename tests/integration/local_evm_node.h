#pragma once

// The local node lives with the shared test support, so every area that needs a real chain
// can start one.
#include "support/local_evm_node.h"
