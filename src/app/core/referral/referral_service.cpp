#include "core/referral/referral_service.h"

#include "platform/preferences_store.h"

#include <QUrl>
#include <sodium.h>

namespace corvane {

const QString ReferralService::kMyCodeKey = QStringLiteral("wallet.referral.my_code.v1");
const QString ReferralService::kUsedCodesKey = QStringLiteral("wallet.referral.used_codes.v1");
const QString ReferralService::kAlphabet =
    QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");

namespace {
constexpr int kPrefixLength = 6;
constexpr int kRandomLength = 4;

quint32 sodiumUniform(quint32 bound)
{
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
    return randombytes_uniform(bound);
}
} // namespace

ReferralService::ReferralService(RandomIndex random) : m_random(random ? std::move(random) : RandomIndex(sodiumUniform))
{
}

QCoro::Task<std::optional<QString>> ReferralService::getMyCode() const
{
    const std::optional<QString> stored = PreferencesStore::instance().getString(kMyCodeKey);
    if (!stored || stored->isEmpty()) co_return std::nullopt;
    const QString code = *stored;
    co_return code;
}

QCoro::Task<QString> ReferralService::generateCode(QString address) const
{
    QString code = address.left(kPrefixLength).leftJustified(kPrefixLength, u'0');
    code += u'-';
    const auto size = static_cast<quint32>(kAlphabet.size());
    for (int i = 0; i < kRandomLength; ++i) {
        const quint32 index = m_random(size);
        // A generator answering outside its bound would bias or crash; refuse it instead.
        if (index >= size) throw std::logic_error("referral random index out of range");
        code += kAlphabet.at(static_cast<qsizetype>(index));
    }
    PreferencesStore::instance().setString(kMyCodeKey, code);
    const QString result = code;
    co_return result;
}

QCoro::Task<int> ReferralService::getReferralCount() const
{
    const auto list = PreferencesStore::instance().getStringList(kUsedCodesKey);
    const int count = list ? static_cast<int>(list->size()) : 0;
    co_return count;
}

QCoro::Task<void> ReferralService::trackReferralUsed(QString code) const
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty()) co_return;
    // Read, append and write with no suspension between them, so concurrent calls on the one
    // event loop cannot lose an entry.
    QStringList list = PreferencesStore::instance().getStringList(kUsedCodesKey).value_or(QStringList{});
    list.append(trimmed);
    if (list.size() > kMaxUsedCodes) list = list.mid(list.size() - kMaxUsedCodes);
    PreferencesStore::instance().setStringList(kUsedCodesKey, list);
}

QString ReferralService::deepLinkFor(const QString& code)
{
    // Generated codes need no escaping; a stored code of any other form must not reshape the link.
    return QStringLiteral("app://ref/") + QString::fromLatin1(QUrl::toPercentEncoding(code, "-"));
}

} // namespace corvane
