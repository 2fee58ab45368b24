#pragma once

#include "core/rpc_service.h"

#include <QProcess>
#include <QString>
#include <gtest/gtest.h>
#include <memory>

namespace corvane::test {

/// A real EVM JSON-RPC node (the ganache package pinned beside these tests) on 127.0.0.1 and
/// a free port, with deterministic unlocked accounts and the given chain id (1337 unless
/// asked otherwise). Started by `start`, stopped when destroyed.
class LocalEvmNode {
public:
    static constexpr qint64 defaultChainId = 1337;
    /// The chain id of a node made with the default.
    static constexpr qint64 chainId = defaultChainId;

    explicit LocalEvmNode(qint64 chainId = defaultChainId) : m_chainId(chainId) {}
    ~LocalEvmNode();
    qint64 configuredChainId() const { return m_chainId; }
    /// Empty when the node is up; else why it could not start (package not installed,
    /// no answer within 60 s).
    QString start();
    QString url() const;

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    qint64 m_chainId = defaultChainId;
};

/// Fixture of the suites that talk to the node: one node per suite, and a fresh client per
/// test. Each test runs between a snapshot and a revert of the chain, so it starts from the
/// state the suite started with. Skips when the node cannot start, unless
/// CORVANE_REQUIRE_EVM_NODE makes that a failure. A suite that needs another chain id
/// declares its own SetUpTestSuite calling startNode.
class LocalEvmNodeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startNode(LocalEvmNode::defaultChainId); }
    static void startNode(qint64 chainId)
    {
        node = new LocalEvmNode(chainId);
        startError = node->start();
    }
    static void TearDownTestSuite()
    {
        delete node;
        node = nullptr;
    }
    void SetUp() override
    {
        if (!startError.isEmpty()) {
            if (qEnvironmentVariableIsSet("CORVANE_REQUIRE_EVM_NODE")) FAIL() << startError.toStdString();
            GTEST_SKIP() << startError.toStdString();
        }
        service = std::make_shared<RpcService>(node->url(), QStringList{}, RpcService::Options{node->configuredChainId(), {}});
        snapshotId = takeSnapshot();
    }
    void TearDown() override
    {
        if (!snapshotId.isEmpty()) revertTo(snapshotId);
        snapshotId.clear();
    }

    /// evm_snapshot: the id to revert to; empty when the node refused.
    QString takeSnapshot();
    /// evm_revert: back to the chain state of the snapshot, which it uses up.
    void revertTo(const QString& id);

    static inline LocalEvmNode* node = nullptr;
    static inline QString startError;
    std::shared_ptr<RpcService> service;
    QString snapshotId;
};

} // namespace corvane::test
