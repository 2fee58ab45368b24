/*
 * Shows a list of default assets, each with a switch that decides whether it is tracked on Home.
 * The wallet holds the chosen symbols; the screen reduces them to a bit mask and sets its switches
 * from that. A user's toggle goes to the wallet through setSpotlight(), and the wallet's change
 * signal comes back through follow(). Bit positions, list order and switch order are the same
 * throughout, so all three have to be kept in step.
 */
#include "features/settings/home_assets_settings_screen.h"

#include "features/redesign/shell_tab_widgets.h"
#include "features/settings/settings_blocks.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/components/wallet_switch.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

// An entry's position is its bit in spotlightMask() and its index in m_switches. The symbols must
// be upper case, because spotlightMask() compares them with upper-cased input.
const QList<HomeAssetsSettingsScreen::SpotlightItem>& HomeAssetsSettingsScreen::spotlightItems()
{
    static const QList<SpotlightItem> items{
        {QStringLiteral("BTC"), QStringLiteral("Bitcoin")},     {QStringLiteral("ETH"), QStringLiteral("Ethereum")},
        {QStringLiteral("SOL"), QStringLiteral("Solana")},      {QStringLiteral("SUI"), QStringLiteral("Sui")},
        {QStringLiteral("TRX"), QStringLiteral("Tron")},        {QStringLiteral("USDT"), QStringLiteral("Tether USD")},
        {QStringLiteral("USDC"), QStringLiteral("USD Coin")},
    };
    return items;
}

// Sets bit i when item i is among the symbols, ignoring case and outer spaces. " btc" and "USDT"
// are items 0 and 5, giving 1 + 32 = 33. Duplicates change nothing, and symbols outside the list
// are dropped.
int HomeAssetsSettingsScreen::spotlightMask(const QStringList& symbols)
{
    QStringList normal;
    for (const QString& s : symbols) normal.append(s.trimmed().toUpper());
    int mask = 0;
    const QList<SpotlightItem>& items = spotlightItems();
    for (qsizetype i = 0; i < items.size(); ++i)
        if (normal.contains(items[i].symbol)) mask |= 1 << i;
    return mask;
}

HomeAssetsSettingsScreen::HomeAssetsSettingsScreen(WalletProvider& wallet, QWidget* parent) : QWidget(parent), m_wallet(&wallet)
{
    setObjectName(QStringLiteral("homeAssetsSettingsScreen"));
    const AppTheme& t = Theme::current();
    QPointer<HomeAssetsSettingsScreen> self(this);

    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new PageAppBar(QStringLiteral("Home Assets"), inner));
    auto* scroll = new WalletScrollArea;
    scroll->setObjectName(QStringLiteral("homeAssetsScroll"));
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);

    AppCardParams introParams;
    introParams.padding = QMargins(16, 16, 16, 16);
    auto* intro = new AppCard(shell_tab::label(QStringLiteral("Choose which default assets should always appear in Home as tracked "
                                                              "spotlight items. These are watch items, not guaranteed holdings."),
                                               t.bodyMedium, QStringLiteral("homeAssetsIntro"), true),
                              introParams);
    intro->setObjectName(QStringLiteral("homeAssetsIntroCard"));
    column->addWidget(intro);

    auto* body = new QWidget;
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const QList<SpotlightItem>& items = spotlightItems();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const SpotlightItem& item = items[i];
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("spotlightRow"));
        row->setAccessibleName(item.symbol);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 10, 14, 10);
        line->setSpacing(12);
        line->addWidget(new settings_blocks::LetterCircle(item.symbol.left(1), WalletUiColors::at(WalletUiColors::primary(), 0.20), 14));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(shell_tab::label(item.symbol, t.titleMedium.withWeight(600), QStringLiteral("spotlightSymbol")));
        texts->addWidget(shell_tab::label(item.name, t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::muted)),
                                          QStringLiteral("spotlightName")));
        line->addLayout(texts, 1);
        // Starts off whatever the wallet says; the follow() call at the end of the constructor
        // brings in the stored state.
        auto* toggle = new WalletSwitch(false);
        toggle->setObjectName(QStringLiteral("spotlightSwitch"));
        toggle->setAccessibleName(item.symbol);
        const QString symbol = item.symbol;
        connect(toggle, &QAbstractButton::toggled, this, [self, symbol](bool on) {
            if (self) self->setSpotlight(symbol, on);
        });
        // Appended in item order, which showMask() relies on to match bits to switches.
        m_switches.append(toggle);
        line->addWidget(toggle);
        rows->addWidget(row);
        // Dividers go between rows only, so none follows the last one.
        if (i + 1 < items.size()) rows->addWidget(shell_tab::divider());
    }
    AppCardParams listParams;
    listParams.padding = QMargins(0, 4, 0, 4);
    auto* list = new AppCard(body, listParams);
    list->setObjectName(QStringLiteral("spotlightCard"));
    column->addWidget(list);
    column->addStretch(1);

    scroll->setContent(holder);
    page->addWidget(scroll, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    // From here on wallet changes made elsewhere also reach the switches.
    connect(m_wallet.data(), &WalletProvider::changed, this, &HomeAssetsSettingsScreen::follow);
    follow();
}

// Finds a switch by its accessible name, which the constructor sets to the symbol. The match is
// exact, so "btc" finds nothing and returns null.
WalletSwitch* HomeAssetsSettingsScreen::switchFor(const QString& symbol) const
{
    for (WalletSwitch* s : m_switches)
        if (s->accessibleName() == symbol) return s;
    return nullptr;
}

// Asks the wallet to store the change, then sets the switches from what the wallet really holds.
// It calls showMask() directly because follow() returns early on an unchanged mask, which would
// leave a switch flipped after a change that wasn't stored. `symbol` is taken by value, so it
// lives as long as the coroutine.
QCoro::Task<void> HomeAssetsSettingsScreen::setSpotlight(QString symbol, bool on)
{
    QPointer<HomeAssetsSettingsScreen> self(this);
    QPointer<WalletProvider> wallet = m_wallet;
    if (!wallet) co_return;
    auto storing = settings_blocks::runQuietly(wallet->setHomeSpotlightSymbolEnabled(symbol, on));
    co_await std::move(storing);
    // A change that did not land leaves the set as it was; the switch goes back to it.
    if (self) self->showMask(spotlightMask(wallet ? wallet->homeSpotlightSymbols() : QStringList()));
}

// Runs on each wallet change, whatever its cause, and does nothing unless the spotlight set
// differs from the last one seen. m_redraws therefore counts mask changes, not signals.
void HomeAssetsSettingsScreen::follow()
{
    if (!m_wallet) return;
    const int mask = spotlightMask(m_wallet->homeSpotlightSymbols());
    if (mask == m_mask) return;
    m_mask = mask;
    ++m_redraws;
    showMask(mask);
}

// Sets each switch from its bit: mask 33 turns on switches 0 and 5 and turns the others off.
void HomeAssetsSettingsScreen::showMask(int mask)
{
    for (qsizetype i = 0; i < m_switches.size(); ++i) {
        WalletSwitch* s = m_switches[i];
        // Without the blocker, setChecked() would emit toggled and so call setSpotlight(), writing
        // the wallet's own state back to it.
        const QSignalBlocker quiet(s);
        s->setChecked((mask >> i) & 1);
    }
}

} // namespace corvane
