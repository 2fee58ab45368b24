#include "core/evm/evm_address_text.h"

#include "core/encoding/eip55.h"
#include "utils/errors.h"

namespace corvane::evm {

QString checksummedAddress(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (!Eip55::isValid(trimmed)) throw InvalidArgumentError(QStringLiteral("Invalid EVM address"));
    return Eip55::checksumAddress(trimmed);
}

} // namespace corvane::evm
