#pragma once

namespace corvane::detail {

/// Initialises libsodium once per process (thread-safe); every sodium call goes after it.
void ensureSodiumReady();

} // namespace corvane::detail
