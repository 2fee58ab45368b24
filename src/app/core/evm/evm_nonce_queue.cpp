#include "core/evm/evm_nonce_queue.h"

#include "utils/async_mutex.h"

namespace corvane {

EvmNonceQueue& EvmNonceQueue::instance()
{
    static EvmNonceQueue queue;
    return queue;
}

QString EvmNonceQueue::keyOf(qint64 chainId, const QString& account)
{
    return QString::number(chainId) + u':' + account.trimmed().toLower();
}

std::shared_ptr<AsyncMutex> EvmNonceQueue::line(qint64 chainId, const QString& account)
{
    std::shared_ptr<AsyncMutex>& slot = m_lines[keyOf(chainId, account)];
    if (!slot) slot = std::make_shared<AsyncMutex>();
    return slot;
}

std::optional<BigInt> EvmNonceQueue::nextNonce(qint64 chainId, const QString& account) const
{
    const auto found = m_next.constFind(keyOf(chainId, account));
    if (found == m_next.constEnd()) return std::nullopt;
    return *found;
}

void EvmNonceQueue::noteUsed(qint64 chainId, const QString& account, const BigInt& nonce)
{
    const QString key = keyOf(chainId, account);
    const BigInt next = nonce + 1;
    const auto found = m_next.constFind(key);
    if (found == m_next.constEnd() || next > *found) m_next.insert(key, next);
}

void EvmNonceQueue::forgetIfAt(qint64 chainId, const QString& account, const BigInt& nonce)
{
    const QString key = keyOf(chainId, account);
    const auto found = m_next.constFind(key);
    if (found != m_next.constEnd() && *found == nonce) m_next.remove(key);
}

void EvmNonceQueue::resetForTesting()
{
    // Lines still held by a running send stay alive through their holders.
    m_lines.clear();
    m_next.clear();
}

} // namespace corvane
