#pragma once

#include "core/non_evm/non_evm_retry_executor.h"

#include "support/local_http_server.h"
#include "support/platform_fixture.h"

namespace corvane::test {

/// A loopback server standing in for a chain's explorer or node, with the retry executor's
/// pauses skipped so retries run at once.
class ExplorerNodeTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        NonEvmRetryExecutor::setPauseForTests([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
    }
    void TearDown() override
    {
        NonEvmRetryExecutor::setPauseForTests(nullptr);
        PlatformTest::TearDown();
    }
    LocalHttpServer server;
};

} // namespace corvane::test
