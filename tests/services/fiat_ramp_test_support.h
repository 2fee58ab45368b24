#pragma once

#include "core/onramp/fiat_ramp_hosts.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"

#include <QLoggingCategory>
#include <QStringList>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace corvane::test {

/// Every message the program logs while it lives, whatever its category.
class AllLogCapture {
public:
    AllLogCapture()
    {
        current() = this;
        m_previous = qInstallMessageHandler(&AllLogCapture::handle);
    }
    ~AllLogCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    QStringList lines;
    QString joined() const { return lines.join(u'\n'); }

private:
    static AllLogCapture*& current()
    {
        static AllLogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (current()) current()->lines.append(QString::fromLatin1(context.category ? context.category : "") + u' ' + message);
    }
    QtMessageHandler m_previous = nullptr;
};

/// The query keys of a request in the order they were sent.
inline QStringList queryKeys(const RecordedRequest& request)
{
    QStringList keys;
    for (const auto& [key, value] : request.query.queryItems(QUrl::FullyDecoded)) keys.append(key);
    return keys;
}

inline QString queryValue(const RecordedRequest& request, const QString& key)
{
    return request.query.queryItemValue(key, QUrl::FullyDecoded);
}

/// The three providers on loopback stand-ins: API hosts on their own servers, hosted pages on
/// fixed addresses that the links are compared with.
class FiatRampTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        QLoggingCategory::setFilterRules(QStringLiteral("corvane.onramp.info=true"));
        FiatRampHosts hosts;
        hosts.moonPayApi = moonPay.url();
        hosts.transakApi = transak.url();
        hosts.rampApi = ramp.url();
        hosts.moonPayBuy = QUrl(QStringLiteral("https://buy.example/"));
        hosts.moonPaySell = QUrl(QStringLiteral("https://sell.example"));
        hosts.transakCheckout = QUrl(QStringLiteral("https://checkout.example"));
        hosts.rampWeb = QUrl(QStringLiteral("https://ramp-web.example"));
        hosts.rampSell = QUrl(QStringLiteral("https://ramp-sell.example"));
        FiatRampHosts::setCurrent(hosts);
    }

    void TearDown() override
    {
        settleNetwork();
        FiatRampHosts::reset();
        PlatformTest::TearDown();
    }

    int requestCount() const { return int(moonPay.requests().size() + transak.requests().size() + ramp.requests().size()); }

    LocalHttpServer moonPay;
    LocalHttpServer transak;
    LocalHttpServer ramp;
};

} // namespace corvane::test
