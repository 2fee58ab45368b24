// The gas speed selector as drawn: loading, loaded tiles at several widths, the selection
// highlight, and custom gwei inputs that refuse what is not a fee.
#include "features/send/gas_speed_selector.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "ui_test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

class GasSpeedSelectorTest : public UiTest {
protected:
    // The base class is set up first, then the route is added. The handler captures `this`, so it
    // reads the fixture's delay when a request arrives, not when the route is registered.
    void SetUp() override
    {
        UiTest::SetUp();
        // A node that answers neither call: chain 137 then prices at its 30 gwei fallback.
        node.route("POST", "/rpc", [this](const RecordedRequest&) {
            ScriptedResponse r = ScriptedResponse::text("down", 503);
            // A test that wants a visible loading phase must set delayMs before it calls open().
            r.delayMs = delayMs;
            return r;
        });
    }

    // Builds a new window with one selector in it and shows it. The layout makes the window the
    // selector's owner, so the returned reference is valid until the next open() or the end of the
    // test.
    GasSpeedSelector& open(int width, GasSpeedTier initial = GasSpeedTier::standard)
    {
        window = std::make_unique<QWidget>();
        window->setStyleSheet(QString());
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(16, 16, 16, 16);
        GasSpeedSelector::Config config;
        // These inputs fix the expected numbers: chain 137 with a failing node gives the fallback
        // fees, while gas limit, native price and currency turn them into the fee text on the
        // tiles.
        config.chainId = 137;
        config.rpcUrl = node.url("/rpc").toString();
        config.gasLimit = 21000;
        config.nativePrice = 0.5;
        config.currencyCode = QStringLiteral("EUR");
        config.initialSpeed = initial;
        // Stores each reported option in order, so tests can check both how many reports came and
        // what the last one held.
        auto* selector = new GasSpeedSelector(config, [this](const GasSpeedOption& o) { reports.append(o); });
        layout->addWidget(selector);
        layout->addStretch();
        window->resize(width, 420);
        // The picture checks compare pixels with pageBackground, so the window has to be painted
        // in exactly that colour.
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(WalletUiColors::pageBackground));
        window->setPalette(palette);
        window->setAutoFillBackground(true);
        window->show();
        return *selector;
    }
    // ASSERT_TRUE needs a function returning void, which is why the wait is a helper apart from
    // open(). On a timeout it leaves this helper only, and the test goes on with the failure
    // recorded.
    void waitLoaded(GasSpeedSelector& s) { ASSERT_TRUE(spinUntil([&] { return !s.isLoading(); })); }

    // Declared before `window`, so it is destroyed after it: the selector never outlives the
    // server it talks to.
    LocalHttpServer node;
    int delayMs = 0;
    std::unique_ptr<QWidget> window;
    QList<GasSpeedOption> reports;
};

TEST_F(GasSpeedSelectorTest, ShowsLoadingThenFourEqualTilesAndReportsTheSelection)
{
    // The delay of 400 ms leaves room to check the loading state and, after a spin of 50 ms, to
    // take its picture before the node answers.
    delayMs = 400;
    GasSpeedSelector& selector = open(600);
    EXPECT_TRUE(selector.isLoading());
    EXPECT_FALSE(selector.tile(GasSpeedTier::slow)->isVisible());
    EXPECT_FALSE(selector.findChild<QWidget*>("gasSelectorRefresh")->isVisible());
    spinFor(std::chrono::milliseconds(50));
    savePicture(*window, QStringLiteral("gas_selector_loading"));
    waitLoaded(selector);
    // Loading ends in exactly one report, for the initial tier, without a click.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.last().speed, GasSpeedTier::standard);
    EXPECT_TRUE(selector.findChild<QWidget*>("gasSelectorRefresh")->isVisible());

    // With margins of 16 on each side, the narrowest window leaves 328 pixels for four tiles and
    // their gaps. The spin after each resize lets the layout settle before it is measured.
    for (int width : {360, 600, 960}) {
        window->resize(width, 420);
        spinFor(std::chrono::milliseconds(250));
        QList<QRect> rects;
        for (GasSpeedTier tier : kAllGasSpeedTiers) rects.append(rectIn(selector.tile(tier), window.get()));
        for (const QRect& r : rects) {
            EXPECT_TRUE(window->rect().contains(r)) << width;
            // One pixel of tolerance covers a row width that does not divide evenly by four.
            EXPECT_NEAR(r.width(), rects.first().width(), 1) << width << ": tiles share the row";
        }
        // QRect::right() is the last pixel inside the rectangle, so a strict comparison with the
        // next left edge means the tiles share no pixel column.
        EXPECT_LT(rects[0].right(), rects[1].left()) << "slow, standard, fast, custom from the left";
        EXPECT_LT(rects[2].right(), rects[3].left());
        EXPECT_TRUE(clippingProblems(window.get()).isEmpty()) << clippingProblems(window.get()).join(u'\n').toStdString();
    }
    window->resize(600, 420);
    // The highlight moves between 0 and 1, so the colours are stable only once both tiles have
    // reached their end values. The short spin after it leaves time for the last repaint.
    ASSERT_TRUE(spinUntil([&] {
        return selector.tile(GasSpeedTier::standard)->highlight() == 1.0 &&
               selector.tile(GasSpeedTier::slow)->highlight() == 0.0;
    }));
    spinFor(std::chrono::milliseconds(30));
    const QImage picture = savePicture(*window, QStringLiteral("gas_selector_loaded"));
    // The selected tile is tinted with the primary colour, the others are not.
    const QRect standard = rectIn(selector.tile(GasSpeedTier::standard), window.get());
    const QRect slow = rectIn(selector.tile(GasSpeedTier::slow), window.get());
    const QColor background = QColor::fromRgba(WalletUiColors::pageBackground);
    // The expected fill is the page colour with 12 percent of primary over it. It is sampled 6
    // pixels in from the lower left corner, inside the border.
    const QColor tint = blended(background, WalletUiColors::primary(), 0.12);
    EXPECT_LT(colourDistance(picture.pixelColor(standard.left() + 6, standard.bottom() - 6), tint), 24);
    EXPECT_LT(colourDistance(picture.pixelColor(slow.left() + 6, slow.bottom() - 6), background), 12);
    // Returns the smallest distance to `colour` over the area. A thin border then counts wherever
    // it falls in the strip, even if antialiasing or rounding moves it by a pixel.
    auto closestTo = [&](const QRect& area, const QColor& colour) {
        int best = 1000;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                best = std::min(best, colourDistance(picture.pixelColor(x, y), colour));
        return best;
    };
    // Strips 3 pixels wide and 6 high at the middle of the left edge, away from the corners.
    const QRect standardEdge(standard.left(), standard.center().y() - 3, 3, 6);
    const QRect slowEdge(slow.left(), slow.center().y() - 3, 3, 6);
    EXPECT_LT(closestTo(standardEdge, WalletUiColors::primary()), 60) << "the selected border is primary";
    EXPECT_GT(closestTo(slowEdge, WalletUiColors::primary()), 60) << "the others keep a grey border";
    // Fees are in the user's currency: 21,000 × 30.5 gwei × 0.5 = 0.00032 shows as 0.000.
    EXPECT_EQ(selector.tile(GasSpeedTier::standard)->feeText(), QStringLiteral("\u20AC0.000"));

    QTest::mouseClick(selector.tile(GasSpeedTier::fast), Qt::LeftButton);
    // The first report came from loading, the second from this click.
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports.last().speed, GasSpeedTier::fast);
    EXPECT_EQ(reports.last().maxFeePerGas, BigInt("32000000000"));
    EXPECT_TRUE(selector.tile(GasSpeedTier::fast)->isSelected());
    EXPECT_FALSE(selector.tile(GasSpeedTier::standard)->isSelected());
}

TEST_F(GasSpeedSelectorTest, CustomInputsAreFilledFromStandardAndRefuseWhatIsNotAFee)
{
    GasSpeedSelector& selector = open(600, GasSpeedTier::custom);
    waitLoaded(selector);
    // The standard tier's values with two decimals: 30.50 gwei is 30,500,000,000 wei in the report
    // below.
    EXPECT_EQ(selector.maxFeeEdit()->text(), "30.50");
    EXPECT_EQ(selector.tipEdit()->text(), "1.50");
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.last().speed, GasSpeedTier::custom);
    EXPECT_EQ(reports.last().maxFeePerGas, BigInt("30500000000"));
    EXPECT_TRUE(selector.maxFeeEdit()->isVisible());

    // Sends key events, so the selector sees each step of the edit: "40,5" passes through an empty
    // field, "4", "40" and "40,". Valid steps may report too, so the checks after a retype look at
    // the last report.
    auto retype = [&](QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    };
    auto* error = selector.findChild<QLabel*>("gasCustomError");
    retype(selector.maxFeeEdit(), QStringLiteral("40,5"));
    EXPECT_EQ(reports.last().maxFeePerGas, BigInt("40500000000")) << "a comma is the decimal separator";

    struct Case {
        const char* maxFee;
        const char* tip;
        const char* error;
    };
    // The first three rows fail on the max fee itself. The fourth has two valid numbers whose
    // order is wrong, 12 being above 10.
    const Case refused[] = {
        {"abc", "1.5", "Max fee must be a number of Gwei above zero"},
        {"", "1.5", "Max fee must be a number of Gwei above zero"},
        {"-2", "1.5", "Max fee must be a number of Gwei above zero"},
        {"10", "12", "Priority tip cannot exceed max fee"},
    };
    for (const Case& c : refused) {
        retype(selector.tipEdit(), QString::fromLatin1(c.tip));
        // Counted after the tip is typed, because those edits may still report while the max fee
        // is valid. From here no keystroke may report, not even the "1" on the way to "10", which
        // is below the tip of 12.
        const qsizetype before = reports.size();
        retype(selector.maxFeeEdit(), QString::fromLatin1(c.maxFee));
        EXPECT_EQ(reports.size(), before) << c.maxFee << ": a refused input reports nothing";
        EXPECT_TRUE(error->isVisible()) << c.maxFee;
        EXPECT_EQ(error->text(), QString::fromLatin1(c.error)) << c.maxFee;
        // While the input is refused, the custom tile shows a dash instead of a fee from the last
        // valid option.
        EXPECT_EQ(selector.tile(GasSpeedTier::custom)->feeText(), QStringLiteral("\u2014"));
    }
    EXPECT_EQ(reports.last().maxFeePerGas, BigInt("40500000000")) << "the parent keeps the last valid option";
    spinFor(std::chrono::milliseconds(250));
    const QImage picture = savePicture(*window, QStringLiteral("gas_selector_custom_refused"));
    EXPECT_LT(colourDistance(strongestInk(picture, rectIn(error, window.get())), QColor::fromRgba(WalletUiColors::error)),
              60);

    // 20 is accepted because the tip left by the last refused case is 12. It is under the base
    // fee, though, so a warning appears while the option is still reported.
    retype(selector.maxFeeEdit(), QStringLiteral("20"));
    EXPECT_FALSE(error->isVisible());
    EXPECT_TRUE(selector.findChild<QLabel*>("gasCustomWarning")->isVisible()) << "below the 29 gwei base fee";
    EXPECT_EQ(reports.last().maxFeePerGas, BigInt("20000000000"));
    EXPECT_EQ(reports.last().maxPriorityFeePerGas, BigInt("12000000000"));

    // A refetch puts the standard values back.
    QTest::mouseClick(selector.findChild<QWidget*>("gasSelectorRefresh"), Qt::LeftButton);
    // This returns at once unless the click has already put the selector into its loading state,
    // so the checks below depend on that happening within the click.
    waitLoaded(selector);
    EXPECT_EQ(selector.maxFeeEdit()->text(), "30.50");
    EXPECT_EQ(reports.last().maxFeePerGas, BigInt("30500000000"));
}

} // namespace
} // namespace corvane::test
