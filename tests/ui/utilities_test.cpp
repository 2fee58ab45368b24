#include "platform/url_launcher.h"
#include "ui_kit/components/qr_code_view.h"
#include "ui_test_support.h"
#include "utils/debouncer.h"
#include "utils/launch_url_helper.h"
#include "utils/qr_utils.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

class Utilities : public UiTest {};

TEST_F(Utilities, DebouncerRunsOnlyTheLastActionOfABurst)
{
    Debouncer debouncer(30ms);
    EXPECT_EQ(Debouncer().delay(), 320ms);
    QStringList ran;
    debouncer.run([&] { ran.append("first"); });
    debouncer.run([&] { ran.append("second"); });
    debouncer.run([&] { ran.append("third"); });
    ASSERT_TRUE(spinUntil([&] { return !ran.isEmpty(); }));
    spinFor(60ms);
    EXPECT_EQ(ran, QStringList({"third"}));

    debouncer.run([&] { ran.append("disposed"); });
    debouncer.dispose();
    EXPECT_FALSE(debouncer.isPending());
    spinFor(60ms);
    EXPECT_EQ(ran, QStringList({"third"}));
}

TEST_F(Utilities, OnlyWebLinksReachTheSystem)
{
    struct Case {
        const char* url;
        LaunchSchemes schemes;
        bool opened;
    };
    const Case cases[] = {
        {"https://etherscan.io/tx/0xabc", LaunchSchemes::web, true},
        {"HTTP://example.com/a?b=c", LaunchSchemes::web, true},
        {"mailto:support@example.com", LaunchSchemes::web, false},
        {"mailto:support@example.com", LaunchSchemes::webOrMail, true},
        {"mailto:", LaunchSchemes::webOrMail, false},
        {"tel:+15551234", LaunchSchemes::webOrMail, false},
        {"sms:+15551234", LaunchSchemes::web, false},
        {"file:///etc/passwd", LaunchSchemes::web, false},
        {"javascript:alert(1)", LaunchSchemes::web, false},
        {"wc:abc@2?relay-protocol=irn", LaunchSchemes::web, false},
        {"https://", LaunchSchemes::web, false},
        {"https:///path-only", LaunchSchemes::web, false},
        {"not a url", LaunchSchemes::web, false},
        {"", LaunchSchemes::web, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        urlLauncher->launched.clear();
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(await(launchUrlSmart(url, c.schemes)), c.opened);
        EXPECT_EQ(urlLauncher->launched.size(), c.opened ? 1 : 0);
    }
    urlLauncher->accept = false;
    EXPECT_FALSE(await(launchUrlSmart(QUrl(QStringLiteral("https://example.com")))));
}

TEST_F(Utilities, LauncherFailureIsAnAnswerOfFalse)
{
    struct Throwing : UrlLauncher {
        QCoro::Task<bool> launch(QUrl) override
        {
            throw std::runtime_error("no browser");
            co_return true;
        }
    };
    UrlLauncher::install(std::make_shared<Throwing>());
    EXPECT_FALSE(await(launchUrlSmart(QUrl(QStringLiteral("https://example.com")))));
}

// Finder patterns in three corners and the timing lines between them: the matrix comes out of
// libqrencode in the right orientation and bit order.
void expectQrStructure(const QrMatrix& m)
{
    ASSERT_EQ((m.size - 17) % 4, 0);
    const auto finderAt = [&](int ox, int oy) {
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 7; ++x) {
                const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
                const bool core = x >= 2 && x <= 4 && y >= 2 && y <= 4;
                EXPECT_EQ(m.dark(ox + x, oy + y), ring || core) << ox + x << "," << oy + y;
            }
        }
    };
    finderAt(0, 0);
    finderAt(m.size - 7, 0);
    finderAt(0, m.size - 7);
    for (int i = 8; i < m.size - 8; ++i) {
        EXPECT_EQ(m.dark(i, 6), i % 2 == 0);
        EXPECT_EQ(m.dark(6, i), i % 2 == 0);
    }
    EXPECT_TRUE(m.dark(8, m.size - 8)) << "the dark module";
}

TEST_F(Utilities, QrViewPaintsLibqrencodesModules)
{
    const QString address = QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7");
    const std::optional<QrMatrix> expected = encodeQrMatrix(address);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(expected->size, 29) << "42 bytes at level M fit version 3";
    expectQrStructure(*expected);

    QrCodeView view(address, 220);
    ASSERT_TRUE(view.matrix().has_value());
    EXPECT_EQ(*view.matrix(), *expected);
    const QImage image = savePicture(view, QStringLiteral("qr_code_view"));
    ASSERT_EQ(image.size(), QSize(220, 220));
    // Read the picture back module by module.
    for (int y = 0; y < expected->size; ++y) {
        for (int x = 0; x < expected->size; ++x) {
            const QPointF c = view.moduleRect(x, y).center();
            const bool dark = qGray(image.pixel(c.toPoint())) < 128;
            ASSERT_EQ(dark, expected->dark(x, y)) << x << "," << y;
        }
    }
    // A quiet zone of four modules stays white.
    const QRectF first = view.moduleRect(0, 0);
    EXPECT_GE(first.left(), 4 * first.width());
    EXPECT_EQ(image.pixel(QPoint(qRound(first.left()) - 1, qRound(first.top()) - 1)), qRgb(255, 255, 255));
}

TEST_F(Utilities, QrCodeIsOfTheUntrimmedTextAndBlankWaits)
{
    const QrCodeView padded(QStringLiteral(" bc1qexample "), 200);
    ASSERT_TRUE(padded.matrix().has_value());
    EXPECT_EQ(*padded.matrix(), *encodeQrMatrix(QStringLiteral(" bc1qexample ")));
    EXPECT_NE(*padded.matrix(), *encodeQrMatrix(QStringLiteral("bc1qexample")));

    QrCodeView waiting(QStringLiteral("   "), 200);
    EXPECT_TRUE(waiting.showsProgress());
    EXPECT_FALSE(waiting.matrix().has_value());
    EXPECT_EQ(waiting.size(), QSize(200, 200));
    waiting.setText(QStringLiteral("So11111111111111111111111111111111111111112"));
    EXPECT_FALSE(waiting.showsProgress());
    EXPECT_TRUE(waiting.matrix().has_value());

    EXPECT_FALSE(encodeQrMatrix(QString()).has_value());
    EXPECT_FALSE(encodeQrMatrix(QString(3000, u'a')).has_value()) << "too long for any version";
}

} // namespace
