#include "core/crypto/random.h"

#include "core/crypto/sodium_ready.h"
#include "utils/errors.h"

#include <sodium.h>

namespace corvane {

namespace detail {

void ensureSodiumReady()
{
    // sodium_init is itself safe to call concurrently; the static keeps it to one call.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw StateError(QStringLiteral("The cryptography library failed to start"));
}

} // namespace detail

namespace {

void checkCount(qsizetype count)
{
    if (count < 0) throw InvalidArgumentError(QStringLiteral("Random byte count must not be negative"));
}

} // namespace

QByteArray secureRandomBytes(qsizetype count)
{
    checkCount(count);
    detail::ensureSodiumReady();
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0) randombytes_buf(out.data(), static_cast<std::size_t>(count));
    return out;
}

SecretBytes secureRandomSecret(qsizetype count)
{
    checkCount(count);
    detail::ensureSodiumReady();
    SecretBytes out(count);
    if (count > 0) randombytes_buf(out.data(), static_cast<std::size_t>(count));
    return out;
}

} // namespace corvane
