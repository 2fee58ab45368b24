#include "widgets/design_system/mnemonic_gated_view.h"

#include "ui_kit/components/filled_button.h"
#include "ui_test_support.h"
#include "utils/errors.h"

#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

class MnemonicGateTest : public UiTest {
protected:
    // Each load waits `delays[n]` and then gives `results[n]` (empty text: throws "keys lost").
    std::vector<std::chrono::milliseconds> delays;
    std::vector<std::optional<QString>> results;
    int loads = 0;
    std::optional<QString> received{QStringLiteral("<unbuilt>")};

    std::unique_ptr<MnemonicGatedView> makeGate()
    {
        auto gate = std::make_unique<MnemonicGatedView>(
            [this]() -> QCoro::Task<std::optional<SecretBytes>> {
                const int n = loads++;
                co_await QCoro::sleepFor(delays.at(n));
                const auto result = results.at(n);
                if (result && result->isEmpty()) throw StorageError(QStringLiteral("keys lost"));
                if (!result) co_return std::nullopt;
                co_return SecretBytes(result->toUtf8());
            },
            [this](QWidget* parent, std::optional<SecretBytes> phrase) -> QWidget* {
                received = phrase ? std::optional<QString>(QString::fromUtf8(phrase->view())) : std::nullopt;
                return new QLabel(received.value_or(QStringLiteral("none")), parent);
            });
        gate->resize(420, 640);
        gate->show();
        return gate;
    }
};

TEST_F(MnemonicGateTest, LoadingThenThePageWithThePhraseOrNone)
{
    delays = {30ms};
    results = {QStringLiteral("abandon ability")};
    auto gate = makeGate();
    EXPECT_EQ(gate->phase(), MnemonicGatedView::Phase::loading);
    const QImage loading = savePicture(*gate, QStringLiteral("mnemonic_gate_loading"));
    EXPECT_EQ(loading.pixelColor(5, 5), QColor::fromRgba(WalletUiColors::pageBackground));
    const QColor ring = strongestInk(loading, QRect(gate->width() / 2 - 12, gate->height() / 2 - 12, 24, 24));
    EXPECT_LT(colourDistance(ring, WalletUiColors::primary()), 40);
    ASSERT_TRUE(spinUntil([&] { return gate->phase() == MnemonicGatedView::Phase::built; }));
    EXPECT_EQ(received, QStringLiteral("abandon ability"));

    delays = {1ms};
    results = {std::nullopt};
    loads = 0;
    auto keyOnly = makeGate();
    ASSERT_TRUE(spinUntil([&] { return keyOnly->phase() == MnemonicGatedView::Phase::built; }));
    EXPECT_EQ(received, std::nullopt);
}

TEST_F(MnemonicGateTest, AFailureShowsTheErrorPageAndTryAgainLoadsAfresh)
{
    delays = {1ms, 30ms};
    results = {QString(), QStringLiteral("old phrase")};
    auto gate = makeGate();
    ASSERT_TRUE(spinUntil([&] { return gate->phase() == MnemonicGatedView::Phase::failed; }));
    auto* summary = gate->findChild<QLabel*>(QStringLiteral("mnemonicGateSummary"));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->text(), QStringLiteral("keys lost"));
    const QImage error = savePicture(*gate, QStringLiteral("mnemonic_gate_error"));
    EXPECT_TRUE(clippingProblems(gate.get()).isEmpty());
    const QRect summaryRect = rectIn(summary, gate.get());
    EXPECT_LT(colourDistance(strongestInk(error, summaryRect), QColor::fromRgba(WalletUiColors::muted)), 40);

    auto* retry = gate->findChild<FilledButton*>();
    ASSERT_TRUE(retry);
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(gate->phase(), MnemonicGatedView::Phase::loading);
    ASSERT_TRUE(spinUntil([&] { return gate->phase() == MnemonicGatedView::Phase::built; }));
    EXPECT_EQ(received, QStringLiteral("old phrase"));
    EXPECT_EQ(gate->attempt(), 1);
}

TEST_F(MnemonicGateTest, AResultAfterTheGateIsGoneIsDropped)
{
    delays = {40ms};
    results = {QStringLiteral("late phrase")};
    auto gate = makeGate();
    gate.reset();
    spinFor(80ms);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(received, QStringLiteral("<unbuilt>"));
}

TEST(MnemonicGateSummary, CutsLongTextsAndNamesAnEmptyOne)
{
    EXPECT_EQ(MnemonicGatedView::summariseError(QString()), QStringLiteral("An unknown error occurred."));
    const QString exact(160, u'x');
    EXPECT_EQ(MnemonicGatedView::summariseError(exact), exact);
    const QString cut = MnemonicGatedView::summariseError(QString(161, u'y'));
    EXPECT_EQ(cut.size(), 158);
    EXPECT_EQ(cut, QString(157, u'y') + QChar(0x2026));
}

} // namespace
