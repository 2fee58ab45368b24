#pragma once

#include <QProcess>
#include <QString>
#include <memory>

namespace corvane::test {

/// A real EVM JSON-RPC node (the ganache package pinned beside these tests) on 127.0.0.1 and
/// a free port, with deterministic unlocked accounts and chain id 1337. Started by `start`,
/// stopped when destroyed.
class LocalEvmNode {
public:
    static constexpr qint64 chainId = 1337;

    ~LocalEvmNode();
    /// Empty when the node is up; else why it could not start (package not installed,
    /// no answer within 60 s).
    QString start();
    QString url() const;

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

} // namespace corvane::test
