#pragma once

#include "utils/big_int.h"

#include <QHash>
#include <QString>
#include <memory>
#include <optional>

namespace corvane {

class AsyncMutex;

/// The one send queue and local nonce count per (chain id, account) of the process, shared by
/// every RPC client: a client replaced in the middle of a send (a chain's endpoints changed)
/// neither loses the order of the sends waiting behind it nor the nonces it handed out.
/// Accounts are matched ignoring letter case. Runs on the UI event loop only.
class EvmNonceQueue {
public:
    static EvmNonceQueue& instance();

    /// The line that sends taking their nonce from the count wait in, one at a time, in
    /// arrival order. The same line for every caller of the chain and account.
    std::shared_ptr<AsyncMutex> line(qint64 chainId, const QString& account);
    /// The nonce after the last one used on the chain by the account, if any was.
    std::optional<BigInt> nextNonce(qint64 chainId, const QString& account) const;
    /// Notes `nonce` as used (sent or maybe sent); the kept next nonce never goes down.
    void noteUsed(qint64 chainId, const QString& account, const BigInt& nonce);
    /// Forgets the kept count when it still stands at `nonce`: the node called that nonce too
    /// low, so the chain moved on without this count and the node's own count is used again.
    void forgetIfAt(qint64 chainId, const QString& account, const BigInt& nonce);

    /// Test hook: forgets every count (each test starts from the chain state of its node).
    void resetForTesting();

private:
    static QString keyOf(qint64 chainId, const QString& account);

    QHash<QString, std::shared_ptr<AsyncMutex>> m_lines;
    QHash<QString, BigInt> m_next;
};

} // namespace corvane
