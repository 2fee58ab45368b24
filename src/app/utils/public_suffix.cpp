#include "utils/public_suffix.h"

#include <libpsl.h>

namespace corvane::public_suffix {

namespace {

const psl_ctx_t* context()
{
    // The newer of the library's built-in list and the distribution's file, loaded once for
    // the process.
    static const psl_ctx_t* loaded = psl_latest(nullptr);
    return loaded ? loaded : psl_builtin();
}

} // namespace

bool isPublicSuffix(const QString& host)
{
    const psl_ctx_t* psl = context();
    if (host.isEmpty() || !psl) return true;
    const QByteArray name = host.toUtf8();
    return psl_is_public_suffix2(psl, name.constData(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
}

bool hasRegistrableDomain(const QString& host)
{
    const psl_ctx_t* psl = context();
    if (host.isEmpty() || !psl) return false;
    const QByteArray name = host.toUtf8();
    return psl_registrable_domain(psl, name.constData()) != nullptr;
}

} // namespace corvane::public_suffix
