#pragma once

#include "core/rpc_service.h"

#include <QProcess>
#include <QString>
#include <gtest/gtest.h>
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

/// Fixture of the suites that talk to the node: one node per suite, and a fresh client per
/// test. Skips when the node cannot start, unless CORVANE_REQUIRE_EVM_NODE makes that a failure.
class LocalEvmNodeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        node = new LocalEvmNode;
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
        service = std::make_shared<RpcService>(node->url(), QStringList{}, RpcService::Options{LocalEvmNode::chainId, {}});
    }

    static inline LocalEvmNode* node = nullptr;
    static inline QString startError;
    std::shared_ptr<RpcService> service;
};

} // namespace corvane::test
