#pragma once

#include "utils/errors.h"

namespace corvane {

/// A ciphertext was refused: its authentication tag does not match (wrong key, tampered or
/// damaged data), it is too short to hold one, or its padding is malformed. No plaintext,
/// not even a part, is ever returned alongside this failure.
class DecryptionError : public AppError {
public:
    using AppError::AppError;
    const char* kind() const noexcept override { return "DecryptionException"; }
};

} // namespace corvane
