// The whale tracker screen over a recording tracker service: which side each chain filter
// asks, dropped loads, the minimum value, the watched-wallet alert, the add dialog's address
// rules, the tiles and the relative times as drawn, the hash copy, the error card, and the
// screen as the running program reaches it through the registry.
#include "features/premium/screens/whale_tracker_screen.h"

#include "core/security/secure_clipboard_service.h"
#include "features/premium/widgets/insight_visuals.h"
#include "features/redesign/shell_bottom_bar.h"
#include "screens/screen_registry.h"
#include "state/premium_provider.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/pull_to_refresh.h"
#include "ui_kit/snack_bar_host.h"

#include "support/drawn_layout_check.h"
#include "support/premium_provider_test_access.h"
#include "ui/home_shell_fixture.h"

#include <QLineEdit>
#include <QTest>

namespace corvane::test {
namespace {

/// Answers from its lists and records what was asked, in order. A call waits while its gate
/// is set; `failLoads` makes both transfer reads throw.
class RecordingWhaleService : public WhaleTrackerService {
public:
    mutable QStringList calls;
    QList<WhaleActivity> solana;
    QList<WhaleActivity> recent;
    QList<WatchedWallet> stored;
    QList<WhaleActivity> watchedActivity;
    bool failLoads = false;
    bool failAdds = false;
    mutable std::optional<Gate> solanaGate;
    mutable std::optional<Gate> watchedGate;

    QCoro::Task<QList<WhaleActivity>> getSolanaWhaleActivity() const override
    {
        calls.append(QStringLiteral("solana"));
        if (solanaGate) {
            Gate gate = *solanaGate;
            solanaGate.reset();
            co_await gate.wait();
        }
        if (failLoads) throw std::runtime_error("scan failed");
        co_return solana;
    }
    QCoro::Task<QList<WhaleActivity>> getRecentWhaleActivity(double minValueUsd) const override
    {
        calls.append(QStringLiteral("recent %1").arg(minValueUsd, 0, 'f', 0));
        if (failLoads) throw std::runtime_error("explorer failed");
        co_return recent;
    }
    QCoro::Task<QList<WatchedWallet>> getWatchedWallets() const override
    {
        calls.append(QStringLiteral("watched"));
        if (watchedGate) {
            Gate gate = *watchedGate;
            watchedGate.reset();
            co_await gate.wait();
        }
        co_return stored;
    }
    QCoro::Task<void> addWatchedAddress(QString address, QString label) override
    {
        calls.append(QStringLiteral("add ") + address + u'|' + label);
        if (failAdds) throw std::runtime_error("store refused");
        stored.append(WatchedWallet{address, label, QDateTime::currentDateTime()});
        co_return;
    }
    QCoro::Task<void> removeWatchedAddress(QString address) override
    {
        calls.append(QStringLiteral("remove ") + address);
        stored.removeIf([&](const WatchedWallet& w) { return w.address.toLower() == address.trimmed().toLower(); });
        co_return;
    }
    QCoro::Task<QList<WhaleActivity>> getWatchedWalletActivity() const override
    {
        calls.append(QStringLiteral("watchedActivity"));
        co_return watchedActivity;
    }
};

const QString kWhale = QStringLiteral("7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU");
const QString kOther = QStringLiteral("9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM");

bool draws(const QWidget* root, const QString& text)
{
    for (const QLabel* l : root->findChildren<QLabel*>())
        if (l->text() == text && l->isVisible() && l->width() > 0 && l->height() > 0) return true;
    return false;
}

class WhaleTrackerScreenTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        service = std::make_shared<RecordingWhaleService>();
        WhaleTrackerScreen::setServiceFactoryForTesting([this] { return service; });
        premium = std::make_unique<PremiumProvider>();
    }
    void TearDown() override
    {
        host.reset();
        spinFor(5ms);
        premium.reset();
        WhaleTrackerScreen::setServiceFactoryForTesting({});
        SecureClipboardService::resetForTests();
        UiTest::TearDown();
    }

    QDateTime ago(qint64 minutes) const
    {
        return QDateTime::fromMSecsSinceEpoch(clock->nowMs() - minutes * 60'000).toLocalTime();
    }
    WhaleActivity transfer(const QString& hash, double usd, qint64 minutesAgo, QString from = kOther, QString to = kOther,
                           QString chain = QStringLiteral("solana")) const
    {
        return WhaleActivity{hash, std::move(from), std::move(to), usd,
                             chain == QLatin1String("solana") ? QStringLiteral("SOL") : QStringLiteral("ETH"),
                             chain, ago(minutesAgo), false};
    }
    WhaleActivityItem feedItem(const QString& id, WhaleActivityImpact impact, qint64 minutesAgo, QString note = {}) const
    {
        return WhaleActivityItem{id, QStringLiteral("Large buy pressure on SOL"),
                                 QStringLiteral("Buys outpaced sells over the last hour on the deepest market."),
                                 QStringLiteral("SOLANA"), QStringLiteral("$1.2M"), impact, ago(minutesAgo), std::move(note)};
    }

    WhaleTrackerScreen* open(QSize size = {900, 1000})
    {
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(size);
        host->show();
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        PremiumProvider* feed = premium.get();
        host->navigator()->push(new WalletPageRoute([feed] { return new WhaleTrackerScreen(feed); }, QStringLiteral("WhaleTrackerScreen")));
        EXPECT_TRUE(spinUntil([&] { return host->findChild<WhaleTrackerScreen*>() != nullptr; }));
        spinFor(10ms);
        return host->findChild<WhaleTrackerScreen*>();
    }
    void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible());
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        spinFor(10ms);
    }
    /// A pull, as the scroll area's refresh gesture runs it; waits until the load ended.
    void pull(WhaleTrackerScreen* screen)
    {
        auto refreshing = screen->pull()->trigger();
        QCoro::waitFor(std::move(refreshing));
        spinFor(5ms);
    }
    QStringList cardTexts(KeyedWidgetList* list, const QString& name) const
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) {
            auto* label = list->rowAt(i)->findChild<StyledLabel*>(name);
            texts.append(label ? label->text() : QString());
        }
        return texts;
    }

    std::shared_ptr<RecordingWhaleService> service;
    std::unique_ptr<PremiumProvider> premium;
    std::unique_ptr<OverlayHost> host;
    QStringList notices;
};

TEST_F(WhaleTrackerScreenTest, EachChainFilterAsksOnlyItsSideAndATapDuringALoadIsDropped)
{
    service->solana = {transfer(QStringLiteral("sig1"), 150'000, 5)};
    service->recent = {transfer(QStringLiteral("0xabc"), 400'000, 2, kOther, kOther, QStringLiteral("ethereum"))};
    WhaleTrackerScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(service->calls.mid(0, 2), (QStringList{QStringLiteral("recent 100000"), QStringLiteral("solana")}));
    // Joined, newest first.
    EXPECT_EQ(cardTexts(screen->liveList(), QStringLiteral("liveValue")), (QStringList{QStringLiteral("$400K"), QStringLiteral("$150K")}));

    service->calls.clear();
    click(screen->chainChip(QStringLiteral("ethereum")));
    EXPECT_EQ(service->calls, QStringList{QStringLiteral("recent 100000")});
    EXPECT_EQ(cardTexts(screen->liveList(), QStringLiteral("liveChain")).size(), 1);

    service->calls.clear();
    Gate scan;
    service->solanaGate = scan;
    click(screen->chainChip(QStringLiteral("solana")));
    EXPECT_EQ(service->calls, QStringList{QStringLiteral("solana")});
    ASSERT_TRUE(screen->isLoading());
    EXPECT_TRUE(screen->spinner()->isVisible());
    EXPECT_FALSE(screen->sections()->isVisible());
    // The tap during the load changes the filter but starts nothing.
    click(screen->chainChip(QStringLiteral("ethereum")));
    click(screen->minValueChip(10000));
    EXPECT_EQ(service->calls, QStringList{QStringLiteral("solana")});
    EXPECT_EQ(screen->chainFilter(), QStringLiteral("ethereum"));
    scan.open();
    ASSERT_TRUE(spinUntil([&] { return !screen->isLoading(); }));
    // The running load applied the filter current when its answer came: no Solana transfer.
    EXPECT_TRUE(screen->liveActivities().isEmpty());
    EXPECT_TRUE(screen->emptyState()->isVisible());
}

TEST_F(WhaleTrackerScreenTest, TheSelectedMinimumLimitsSolanasTransfersToo)
{
    service->solana = {transfer(QStringLiteral("big"), 2'345'678, 1), transfer(QStringLiteral("mid"), 150'000, 2)};
    WhaleTrackerScreen* screen = open();
    EXPECT_EQ(cardTexts(screen->liveList(), QStringLiteral("liveValue")), (QStringList{QStringLiteral("$2.35M"), QStringLiteral("$150K")}));
    click(screen->minValueChip(1000000));
    EXPECT_EQ(service->calls.last(), QStringLiteral("solana"));
    EXPECT_TRUE(service->calls.contains(QStringLiteral("recent 1000000")));
    EXPECT_EQ(cardTexts(screen->liveList(), QStringLiteral("liveValue")), QStringList{QStringLiteral("$2.35M")});
    click(screen->minValueChip(10000));
    EXPECT_EQ(screen->liveList()->count(), 2);
}

TEST_F(WhaleTrackerScreenTest, AWatchedWalletMovingAMillionRaisesOneAlertForTheNewest)
{
    struct Case {
        const char* name;
        QList<WhaleActivity> live;
        std::optional<QString> alert;
    };
    const QString upper = kWhale.toUpper();
    const QList<Case> cases{
        {"below a million", {transfer(QStringLiteral("a"), 999'999, 1, kOther, kWhale)}, std::nullopt},
        {"a million, either side, any case", {transfer(QStringLiteral("b"), 1'000'000, 1, kWhale.toLower(), kOther)},
         QStringLiteral("Watched wallet moved $1.00M SOL")},
        {"two, the newer named",
         {transfer(QStringLiteral("old"), 3'000'000, 30, kOther, kWhale), transfer(QStringLiteral("new"), 1'500'000, 3, kWhale, kOther)},
         QStringLiteral("Watched wallet moved $1.50M SOL")},
        {"not watched", {transfer(QStringLiteral("c"), 9'000'000, 1)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service->solana = c.live;
        service->stored = {WatchedWallet{kWhale, QStringLiteral("Whale 1"), ago(100)}};
        Gate watched;
        service->watchedGate = watched;
        notices.clear();
        WhaleTrackerScreen* screen = open();
        // The live transfers came before the watched list: no alert.
        ASSERT_FALSE(screen->isLoading());
        EXPECT_TRUE(screen->watchedWallets().isEmpty());
        watched.open();
        ASSERT_TRUE(spinUntil([&] { return !screen->watchedWallets().isEmpty(); }));
        spinFor(10ms);
        EXPECT_TRUE(notices.isEmpty());
        pull(screen);
        if (c.alert) {
            ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
            EXPECT_EQ(notices, QStringList{*c.alert});
        } else {
            spinFor(20ms);
            EXPECT_TRUE(notices.isEmpty()) << notices.join(u',').toStdString();
        }
        host.reset();
        spinFor(5ms);
    }
}

TEST_F(WhaleTrackerScreenTest, TheDialogStoresOnlyValidTrimmedAddresses)
{
    struct Case {
        QString typed;
        bool valid;
    };
    const QString evm = QStringLiteral("0x") + QString(40, u'a');
    const QList<Case> table{
        {QStringLiteral("  ") + kWhale + QStringLiteral("  "), true},
        {evm, true},
        {QStringLiteral("0x") + QStringLiteral("AbCdEf0123") + QString(30, u'9'), true},
        {QStringLiteral("0X") + QString(40, u'a'), false},
        {QStringLiteral("0x") + QString(39, u'a'), false},
        {QStringLiteral("0x") + QString(39, u'a') + u'g', false},
        {QString(32, u'1'), true},
        {QString(44, u'z'), true},
        {QString(31, u'1'), false},
        {QString(45, u'z'), false},
        {kWhale.left(20) + u'0' + kWhale.mid(21), false},
        {kWhale.left(20) + u'O' + kWhale.mid(21), false},
        {kWhale.left(20) + u'I' + kWhale.mid(21), false},
        {kWhale.left(20) + u'l' + kWhale.mid(21), false},
        {kWhale.left(20) + u' ' + kWhale.mid(21), false},
        {QString(), false},
    };
    for (const Case& c : table) EXPECT_EQ(AddWatchedWalletDialog::isValidAddress(c.typed), c.valid) << c.typed.toStdString();

    WhaleTrackerScreen* screen = open();
    click(screen->addAction());
    auto* dialog = host->findChild<AddWatchedWalletDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(draws(dialog, QStringLiteral("Watch a Wallet")));
    EXPECT_TRUE(draws(dialog, QStringLiteral("Get alerted when this wallet makes large moves.")));
    EXPECT_EQ(dialog->addressEdit()->placeholderText(), QStringLiteral("0x… or Solana address"));

    // Rejected: the text shows, nothing reaches the service, whatever the label.
    dialog->addressEdit()->setText(QStringLiteral("0X") + QString(40, u'a'));
    dialog->labelEdit()->setText(QStringLiteral("Fund"));
    click(dialog->addButton());
    EXPECT_TRUE(dialog->errorLabel()->isVisible());
    EXPECT_EQ(dialog->errorLabel()->text(), QStringLiteral("Enter a valid ETH (0x…) or Solana address."));
    EXPECT_FALSE(service->calls.join(u',').contains(QStringLiteral("add")));

    // Accepted with surrounding spaces and no label: trimmed, labelled by its first 8.
    dialog->addressEdit()->setText(QStringLiteral("  ") + kWhale + QStringLiteral(" "));
    dialog->labelEdit()->setText(QStringLiteral("   "));
    click(dialog->addButton());
    ASSERT_TRUE(spinUntil([&] { return host->findChild<AddWatchedWalletDialog*>() == nullptr; }));
    EXPECT_TRUE(service->calls.contains(QStringLiteral("add ") + kWhale + u'|' + kWhale.left(8)));
    ASSERT_TRUE(spinUntil([&] { return screen->chipList()->count() == 1; }));
    EXPECT_TRUE(screen->watchedHeading()->isVisible());
    EXPECT_EQ(screen->watchedCount()->text(), QStringLiteral("1 tracked"));
    QWidget* chip = screen->chipList()->rowAt(0);
    EXPECT_EQ(chip->findChild<StyledLabel*>(QStringLiteral("watchedLabel"))->text(), kWhale.left(8));
    EXPECT_EQ(chip->findChild<StyledLabel*>(QStringLiteral("watchedAddress"))->text(), QStringLiteral("7xKXtg…gAsU"));

    // The chip's close removes the wallet and reads the list again.
    click(chip->findChild<QWidget*>(QStringLiteral("watchedRemove")));
    EXPECT_TRUE(service->calls.contains(QStringLiteral("remove ") + kWhale));
    ASSERT_TRUE(spinUntil([&] { return screen->chipList()->count() == 0; }));
    EXPECT_FALSE(screen->watchedHeading()->isVisible());

    // A short address stays whole on its chip.
    service->stored = {WatchedWallet{QStringLiteral("0x12345678"), QStringLiteral("Tiny"), ago(1)}};
    auto reading = screen->loadWatchedWallets();
    QCoro::waitFor(std::move(reading));
    EXPECT_EQ(screen->chipList()->rowAt(0)->findChild<StyledLabel*>(QStringLiteral("watchedAddress"))->text(),
              QStringLiteral("0x12345678"));
}

TEST_F(WhaleTrackerScreenTest, AFailedSaveKeepsTheDialogSavingAndCancelStillCloses)
{
    service->failAdds = true;
    WhaleTrackerScreen* screen = open();
    click(screen->addAction());
    auto* dialog = host->findChild<AddWatchedWalletDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->addressEdit()->setText(kWhale);
    click(dialog->addButton());
    EXPECT_TRUE(dialog->isSaving());
    EXPECT_TRUE(dialog->spinner()->isVisible());
    EXPECT_TRUE(dialog->addButton()->text().isEmpty());
    const int asked = int(service->calls.size());
    click(dialog->addButton());
    EXPECT_EQ(service->calls.size(), asked);
    click(dialog->cancelButton());
    EXPECT_TRUE(spinUntil([&] { return host->findChild<AddWatchedWalletDialog*>() == nullptr; }));
}

TEST_F(WhaleTrackerScreenTest, TilesTheUpdatedLineAndRelativeTimesAsDrawn)
{
    // Live transfers: Mega counts only values above 500,000.
    service->solana = {transfer(QStringLiteral("t1"), 500'000, 59), transfer(QStringLiteral("t2"), 500'001, 60),
                       transfer(QStringLiteral("t3"), 2'000'000, 23 * 60 + 59), transfer(QStringLiteral("t4"), 120'000, 24 * 60)};
    WhaleTrackerScreen* screen = open(QSize(900, 1400));
    auto tile = [&](int i) {
        QWidget* box = screen->statBoxes().at(i);
        return box->findChild<StyledLabel*>(QStringLiteral("statLabel"))->text() + u' ' +
               box->findChild<StyledLabel*>(QStringLiteral("statNumber"))->text();
    };
    EXPECT_EQ(tile(0), QStringLiteral("Mega 2"));
    EXPECT_EQ(tile(1), QStringLiteral("Large 4"));
    EXPECT_EQ(tile(2), QStringLiteral("Monitor 2"));
    EXPECT_EQ(cardTexts(screen->liveList(), QStringLiteral("liveTime")),
              (QStringList{QStringLiteral("59m ago"), QStringLiteral("1h ago"), QStringLiteral("23h ago"), QStringLiteral("1d ago")}));
    EXPECT_EQ(screen->updatedLabel()->text(), QStringLiteral("Updated 59m ago · Large wallet activity"));
    EXPECT_TRUE(draws(screen, QStringLiteral("On-chain Activity")));
    EXPECT_FALSE(screen->feedHeading()->isVisible());
    EXPECT_FALSE(screen->emptyState()->isVisible());
    EXPECT_EQ(cardTexts(screen->liveList(), QStringLiteral("liveRoute")).first(), QStringLiteral("9WzDXw…AWWM → 9WzDXw…AWWM"));

    // The value is drawn in the card's accent: green from a million, amber below.
    const QImage picture = host->grab().toImage();
    auto inkOf = [&](int row) {
        auto* value = screen->liveList()->rowAt(row)->findChild<StyledLabel*>(QStringLiteral("liveValue"));
        return strongestInk(picture, rectIn(value, host.get()));
    };
    EXPECT_LE(colourDistance(inkOf(2), QColor::fromRgba(insight_visuals::kGreen)), 40);
    EXPECT_LE(colourDistance(inkOf(0), QColor::fromRgba(insight_visuals::kAmber)), 40);

    // Feed only: the tiles count impacts and the line takes the feed's last item.
    service->solana.clear();
    PremiumProviderTestAccess{*premium}.setWhaleActivity({feedItem(QStringLiteral("f1"), WhaleActivityImpact::bullish, 5),
                                                         feedItem(QStringLiteral("f2"), WhaleActivityImpact::bullish, 10),
                                                         feedItem(QStringLiteral("f3"), WhaleActivityImpact::neutral, 90,
                                                                  QStringLiteral("Volume is thin; treat the signal with care."))});
    pull(screen);
    EXPECT_EQ(tile(0), QStringLiteral("Bullish 2"));
    EXPECT_EQ(tile(1), QStringLiteral("Bearish 0"));
    EXPECT_EQ(tile(2), QStringLiteral("Monitor 1"));
    EXPECT_EQ(screen->updatedLabel()->text(), QStringLiteral("Updated 1h ago · Large wallet activity"));
    EXPECT_FALSE(screen->onChainHeading()->isVisible());
    EXPECT_TRUE(screen->feedHeading()->isVisible());
    EXPECT_EQ(screen->feedList()->count(), 3);
    EXPECT_EQ(cardTexts(screen->feedList(), QStringLiteral("eventTime")),
              (QStringList{QStringLiteral("5m ago"), QStringLiteral("10m ago"), QStringLiteral("1h ago")}));

    // Nothing at all: "just now" and the empty card.
    PremiumProviderTestAccess{*premium}.setWhaleActivity({});
    spinFor(5ms);
    EXPECT_EQ(screen->updatedLabel()->text(), QStringLiteral("Updated just now · Large wallet activity"));
    EXPECT_TRUE(screen->emptyState()->isVisible());
    EXPECT_TRUE(draws(screen, QStringLiteral("Monitoring live flows")));
}

TEST_F(WhaleTrackerScreenTest, TheCopyIconPutsTheHashOnTheClipboard)
{
    service->solana = {transfer(QStringLiteral("5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW"),
                                250'000, 3)};
    WhaleTrackerScreen* screen = open();
    click(screen->liveList()->rowAt(0)->findChild<QWidget*>(QStringLiteral("liveCopy")));
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(clipboard->history, QStringList{service->solana.first().hash});
    EXPECT_EQ(clipboard->sensitive, QList<bool>{false});
    EXPECT_EQ(notices, QStringList{QStringLiteral("TX hash copied")});
}

TEST_F(WhaleTrackerScreenTest, AFailedLoadShowsTheErrorCardUntilRetryLoads)
{
    service->solana = {transfer(QStringLiteral("kept"), 300'000, 3)};
    WhaleTrackerScreen* screen = open();
    ASSERT_EQ(screen->liveList()->count(), 1);
    service->failLoads = true;
    pull(screen);
    EXPECT_TRUE(screen->errorCard()->isVisible());
    EXPECT_FALSE(screen->sections()->isVisible());
    EXPECT_TRUE(draws(screen, QStringLiteral("Could not load whale activity. Pull to refresh.")));
    EXPECT_EQ(screen->liveActivities().size(), 1);
    service->failLoads = false;
    service->solana.append(transfer(QStringLiteral("new"), 800'000, 1));
    click(screen->retryButton());
    ASSERT_TRUE(spinUntil([&] { return screen->sections()->isVisible(); }));
    EXPECT_FALSE(screen->errorCard()->isVisible());
    EXPECT_EQ(screen->liveList()->count(), 2);
}

TEST_F(WhaleTrackerScreenTest, DrawsWholeAtEachWidth)
{
    const QList<WhaleActivity> live{transfer(QStringLiteral("live1"), 2'345'678, 4, kWhale, kOther),
                                    transfer(QStringLiteral("live2"), 150'000, 75)};
    const QList<WhaleActivityItem> items{
        feedItem(QStringLiteral("f1"), WhaleActivityImpact::bullish, 15,
                 QStringLiteral("Three wallets added to positions within ten minutes of each other.")),
        feedItem(QStringLiteral("f2"), WhaleActivityImpact::bearish, 40), feedItem(QStringLiteral("f3"), WhaleActivityImpact::neutral, 200)};
    struct Content {
        QString name;
        QList<WhaleActivity> live;
        QList<WhaleActivityItem> feed;
        bool watched;
    };
    const QList<Content> contents{{QStringLiteral("live"), live, items, true},
                                  {QStringLiteral("feed_only"), {}, items, false},
                                  {QStringLiteral("empty"), {}, {}, false}};
    for (const Content& content : contents) {
        service->solana = content.live;
        service->stored.clear();
        if (content.watched) service->stored = {WatchedWallet{kWhale, QStringLiteral("Whale 1"), ago(600)}};
        PremiumProviderTestAccess{*premium}.setWhaleActivity(content.feed);
        for (const int width : {720, 900, 1280}) {
            SCOPED_TRACE((content.name + u' ' + QString::number(width)).toStdString());
            WhaleTrackerScreen* screen = open(QSize(width, 1400));
            ASSERT_TRUE(spinUntil([&] { return screen->watchedWallets().size() == (content.watched ? 1 : 0); }));
            spinFor(20ms);
            const QStringList problems = drawnLayoutProblems(host.get());
            EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
            const QImage picture = savePicture(*host, QStringLiteral("whale_tracker_%1_%2").arg(content.name).arg(width));
            // The selected options are filled with the brand colour; the others are not.
            const QRect selected = rectIn(screen->chainChip(QStringLiteral("all")), host.get());
            const QRect other = rectIn(screen->chainChip(QStringLiteral("solana")), host.get());
            const QColor brand = WalletUiColors::primary();
            const QColor selectedFill = picture.pixelColor(selected.left() + 6, selected.center().y());
            const QColor otherFill = picture.pixelColor(other.left() + 6, other.center().y());
            EXPECT_LT(colourDistance(selectedFill, brand) + 20, colourDistance(otherFill, brand));
            if (content.name == QLatin1String("empty")) {
                EXPECT_TRUE(draws(screen, QStringLiteral("Monitoring live flows")));
            }
            if (width == 900 && content.name == QLatin1String("live")) {
                click(screen->addAction());
                auto* dialog = host->findChild<AddWatchedWalletDialog*>();
                ASSERT_NE(dialog, nullptr);
                dialog->addressEdit()->setText(QStringLiteral("not an address"));
                click(dialog->addButton());
                for (const int dialogWidth : {720, 900, 1280}) {
                    host->resize(dialogWidth, 900);
                    spinFor(20ms);
                    const QStringList dialogProblems = drawnLayoutProblems(host.get());
                    EXPECT_TRUE(dialogProblems.isEmpty()) << dialogWidth << dialogProblems.join(u'\n').toStdString();
                    savePicture(*host, QStringLiteral("whale_tracker_dialog_%1").arg(dialogWidth));
                }
            }
            host.reset();
            spinFor(5ms);
        }
    }
}

/// The registry and the provider graph as the program fills them; the shell as its root page.
class WhaleTrackerShellTest : public HomeShellTest {};

TEST_F(WhaleTrackerShellTest, TheRegistryOpensTheScreenOverTheShellWithTheRealService)
{
    ScreenRegistry::resetForTesting();
    registerLandedScreens(ScreenRegistry::instance(), *graph);
    ScreenRegistry& registry = ScreenRegistry::instance();
    ASSERT_TRUE(registry.whaleTrackerScreen.isRegistered());
    CorvaneRedesignShell& home = makeShell();
    // The bottom bar's Insights item leads to the insights overlay.
    auto* bar = home.findChild<ShellBottomBar*>();
    ASSERT_NE(bar, nullptr);
    BottomBarTabItem* insights = bar->item(QStringLiteral("insights"));
    ASSERT_NE(insights, nullptr);
    QTest::mouseClick(insights, Qt::LeftButton, {}, insights->rect().center());
    ASSERT_TRUE(spinUntil([&] { return home.activeScreen() == QLatin1String("insights"); }));

    auto opening = openScreen(registry.whaleTrackerScreen, QPointer<Navigator>(host->navigator()), QPointer<QWidget>(&home));
    Route* route = QCoro::waitFor(std::move(opening));
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->name(), QStringLiteral("WhaleTrackerScreen"));
    WhaleTrackerScreen* screen = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (screen = host->findChild<WhaleTrackerScreen*>()) && !screen->isLoading(); }));
    // Its own endpoint, not the chain registry's, through the process-wide client.
    EXPECT_TRUE(spinUntil([&] { return http->urls.contains(QUrl(WhaleTrackerService::kDefaultSolanaRpcUrl)); }));
    // The feed comes from the graph's insights state.
    PremiumProvider* premium = graph->readAs<PremiumProvider>(ProviderGraph::Slot::premium);
    ASSERT_NE(premium, nullptr);
    ASSERT_TRUE(spinUntil([&] { return draws(screen, QStringLiteral("Monitoring live flows")); }));
    // Its own sync of the wallet has ended, so the feed set below stays.
    ASSERT_TRUE(spinUntil([&] { return !premium->isBootstrapping() && premium->syncGeneration() >= 1; }));
    ASSERT_TRUE(settleNetwork());
    PremiumProviderTestAccess{*premium}.setWhaleActivity(
        {WhaleActivityItem{QStringLiteral("x"), QStringLiteral("Whales accumulate"), QStringLiteral("Body"), QStringLiteral("ETH"),
                           QStringLiteral("$3.1M"), WhaleActivityImpact::bearish, QDateTime::fromMSecsSinceEpoch(clock->nowMs()), {}}});
    EXPECT_TRUE(spinUntil([&] { return screen->feedList()->count() == 1; }));
    EXPECT_TRUE(draws(screen, QStringLiteral("Whale Flow")));
}

} // namespace
} // namespace corvane::test
