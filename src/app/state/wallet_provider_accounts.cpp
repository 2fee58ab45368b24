// Key, accounts and lock; wallet creation, import, accounts, backup and removal.
#include "state/wallet_provider.h"

#include <QPointer>

namespace corvane {

namespace {

bool isAsciiSpace(std::uint8_t byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f' || byte == '\v';
}

// Trims and lower-cases in a new wiping buffer; the phrase is ASCII words separated by
// blanks, so bytes outside ASCII are kept as they are.
SecretBytes normalizedPhrase(const SecretBytes& phrase)
{
    qsizetype begin = 0;
    qsizetype end = phrase.size();
    while (begin < end && isAsciiSpace(phrase.data()[begin])) ++begin;
    while (end > begin && isAsciiSpace(phrase.data()[end - 1])) --end;
    SecretBytes result = phrase.mid(begin, end - begin);
    for (qsizetype i = 0; i < result.size(); ++i) {
        std::uint8_t& byte = result.data()[i];
        if (byte >= 'A' && byte <= 'Z') byte = static_cast<std::uint8_t>(byte - 'A' + 'a');
    }
    return result;
}

} // namespace

bool WalletProvider::hasWalletMaterial() const
{
    return m_privateKey.has_value() || m_address.has_value() || !m_accounts.isEmpty();
}

QCoro::Task<std::optional<SecretBytes>> WalletProvider::loadHdMnemonic()
{
    if (!m_isHdWallet) co_return std::nullopt;
    QPointer<WalletProvider> self(this);
    std::optional<SecretBytes> stored = co_await m_vault.loadMnemonic();
    if (!self || !stored) co_return std::nullopt;
    SecretBytes phrase = normalizedPhrase(*stored);
    stored->clear();
    if (phrase.isEmpty()) co_return std::nullopt;
    co_return phrase;
}

} // namespace corvane
