/*
 * Gives the swap tests a closed world: stored answers, loopback servers in place of three
 * aggregators, a log capture and a request builder. `SwapSourceTest` points the process-wide host
 * table at its own servers; a test then scripts a route and calls `quote` or `failure`, which run
 * the source from `subject()`. Hosts, fee configuration and Qt's message handler are process-wide,
 * so the fixture and the capture undo their changes when they end.
 */
#pragma once

#include "support/build_paths.h"
#include "core/monetization/swap_fee_config.h"
#include "core/swap/swap_api_hosts.h"
#include "core/swap/swap_quote_service.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStringList>
#include <functional>
#include <stdexcept>
#include <gtest/gtest.h>

namespace corvane::test {

inline QByteArray swapFixture(const QString& name)
{
    QFile file((corvane::test::testDataDir() + QStringLiteral("/")) + name);
    // A missing file is recorded as a failure without stopping the caller, which goes on with
    // empty bytes; `swapFixtureObject` turns those into an empty object.
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name.toStdString();
        return {};
    }
    return file.readAll();
}

inline QJsonObject swapFixtureObject(const QString& name) { return QJsonDocument::fromJson(swapFixture(name)).object(); }

inline QByteArray jsonBytes(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

/// The fixture with `edit` applied to its object.
inline QByteArray editedFixture(const QString& name, const std::function<void(QJsonObject&)>& edit)
{
    QJsonObject object = swapFixtureObject(name);
    edit(object);
    return jsonBytes(object);
}

/// A query value as the service reads it.
inline QString queryValue(const RecordedRequest& request, const QString& key)
{
    return request.query.queryItemValue(key, QUrl::FullyDecoded);
}

/// Collects the swap diagnostics while it lives.
class SwapLogCapture {
public:
    SwapLogCapture()
    {
        // The category is enabled and `current()` set before the handler goes in, so the first
        // message already finds its target. Captures cannot be nested: there is one pointer, and
        // the inner destructor clears it.
        QLoggingCategory::setFilterRules(QStringLiteral("corvane.swap.debug=true"));
        current() = this;
        m_previous = qInstallMessageHandler(&SwapLogCapture::handle);
    }
    ~SwapLogCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
        QLoggingCategory::setFilterRules(QStringLiteral("corvane.swap.debug=false"));
    }
    QStringList lines;

private:
    static SwapLogCapture*& current()
    {
        // Qt's handler is a plain function pointer without user data, so the live capture is
        // reached through this static.
        static SwapLogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        // Messages of other categories are dropped while a capture lives, not passed on to the
        // previous handler.
        if (current() && context.category && QByteArray(context.category) == "corvane.swap") current()->lines.append(message);
    }
    QtMessageHandler m_previous = nullptr;
};

/// The live quote services on loopback stand-ins, a fake clock and the fee switched off.
class SwapSourceTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        SwapFeeConfigHolder::resetForTests();
        SwapApiHosts hosts;
        hosts.zeroX = zeroX.url();
        hosts.oneInch = oneInch.url();
        hosts.jupiter = jupiter.url();
        SwapApiHosts::setCurrent(hosts);
    }

    void TearDown() override
    {
        settleNetwork();
        SwapApiHosts::reset();
        SwapFeeConfigHolder::resetForTests();
        PlatformTest::TearDown();
    }

    static void setFee(int bps, const QString& wallet)
    {
        // 25 basis points become the rate 0.0025; 0 or less also switches the fee off.
        SwapFeeConfigHolder::setConfig(SwapFeeConfig::fromValues(bps > 0, wallet, bps / 10000.0));
    }

    /// The message of the failure `run` throws; empty when it throws none.
    template <typename Run>
    static QString failureOf(Run run)
    {
        try {
            run();
        } catch (const AppError& error) {
            return error.message();
        }
        return QString();
    }

    /// The source a fixture tests, for `quote` and `failure`.
    virtual SwapQuoteSource& subject()
    {
        // Not pure virtual, so a fixture that drives several sources, such as
        // `SwapTransactionCheckTest`, need not override it.
        throw std::logic_error("this fixture tests no single source");
    }

    /// The one quote the source gives for `r`.
    SwapQuoteModel quote(const SwapQuoteRequest& r)
    {
        const QList<SwapQuoteModel> quotes = await(subject().loadQuotes(r));
        // A wrong count does not stop the test; an empty list then yields a default-constructed
        // quote.
        EXPECT_EQ(quotes.size(), 1);
        return quotes.value(0);
    }

    QString failure(const SwapQuoteRequest& r)
    {
        return failureOf([&] { await(subject().loadQuotes(r)); });
    }

    LocalHttpServer zeroX;
    LocalHttpServer oneInch;
    LocalHttpServer jupiter;
};

/// A request as the quote service passes it: `amount` follows the typed text.
inline SwapQuoteRequest swapRequest(std::optional<qint64> chainId, const QString& from, const QString& to,
                                    const QString& amountText, std::optional<QString> wallet = std::nullopt,
                                    double slippagePct = 0.5)
{
    SwapQuoteRequest r;
    r.chainId = chainId;
    r.amountText = amountText;
    r.fromSymbol = from;
    // Text that is no number gives 0 here, while `amountText` keeps it as typed.
    r.amount = amountText.toDouble();
    r.slippagePct = slippagePct;
    r.walletAddress = std::move(wallet);
    r.toSymbol = to;
    return r;
}

inline const QString kEvmWallet = QStringLiteral("0x1111111111111111111111111111111111111111");
inline const QString kEvmFeeWallet = QStringLiteral("0x2222222222222222222222222222222222222222");
inline const QString kSolanaFeeWallet = QStringLiteral("7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU");
inline const QString kZeroAddress = QStringLiteral("0x0000000000000000000000000000000000000000");

} // namespace corvane::test
