#pragma once

#include "core/multichain/chain_adapter.h"

namespace corvane {

/// Common base of the adapters of privacy chains. It adds nothing yet; it marks the
/// families whose addresses and links may need their own treatment.
class PrivateChainAdapter : public ChainAdapter {};

} // namespace corvane
