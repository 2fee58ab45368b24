#include "core/solana/solana_browser_bridge.h"

#include "core/encoding/base64_codec.h"
#include "utils/errors.h"

namespace corvane {

QCoro::Task<QString> SolanaBrowserBridge::signMessage(QString site, QString messageBase64, QString privateKeyBase58) const
{
    auto lookup = m_sessions.hasPermission(site, QStringLiteral("sign_message"));
    const bool allowed = co_await std::move(lookup);
    if (!allowed) throw AppError(QStringLiteral("Permission denied for sign_message"));
    const QByteArray message = Base64Codec::decode(messageBase64.trimmed());
    co_return Base64Codec::encode(m_wallet.signMessage(message, privateKeyBase58));
}

} // namespace corvane
