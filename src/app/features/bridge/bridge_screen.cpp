/*
 * Builds the bridge page as two stacked pages, a notice and a hub, and switches between them as
 * the operator configuration changes. The constructor creates both once, with fixed application
 * cards, so that later updates change just the visible page and the rows of recent transfers. A
 * configuration change runs through applySwitch(), and a change of the transfer source through
 * refreshTransfers(), which compares a text key of the history with the last one before it
 * rebuilds rows. m_enabled links the two: while it is false refreshes are dropped, and switching
 * back on forces one. A tap on a card takes its page URL through openProvider() to the browser
 * screen.
 */
#include "features/bridge/bridge_screen.h"

#include "core/bridge/bridge_settings.h"
#include "screens/screen_registry.h"
#include "state/activity_feed_sources.h"
#include "state/admin_config_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/icon_view.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/line_icons.h"
#include "ui_kit/pressable.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

namespace {

// Shared by rebuildKey() and refreshTransfers(). Both must cover the same rows, or a change in a
// shown row could leave the key equal and the row stale.
constexpr int kRecentRows = 5;
constexpr QRgb kBadgeGreen = 0xFF22C55E;

enum class HubIcon { hub, bolt, globe, star, swap, altRoute };

// Each drawn icon is a function-local static, made on the first request for its kind and then
// handed out as a copy. The drawings share one coordinate space centred on (12, 12), so a new one
// has to use the same scale to match the others in size.
UiIcon hubIcon(HubIcon kind)
{
    switch (kind) {
    case HubIcon::hub: {
        static const UiIcon icon = line_icons::drawn([](QPainter& p) {
            p.drawEllipse(QPointF(12, 12), 3, 3);
            for (const QPointF end : {QPointF(12, 3.5), QPointF(4.5, 17), QPointF(19.5, 17)}) {
                p.drawEllipse(end, 1.8, 1.8);
                // The spoke is cut short at both ends so that it meets the circle outlines instead
                // of crossing them. For the top node it runs from y = 12 - 8.5 * 0.35 = 9.025,
                // next to the hub's edge at 9, to y = 3.5 + 8.5 * 0.2 = 5.2, next to the node's
                // edge at 5.3.
                p.drawLine(QPointF(12, 12) + (end - QPointF(12, 12)) * 0.35, end + (QPointF(12, 12) - end) * 0.2);
            }
        });
        return icon;
    }
    case HubIcon::bolt: {
        static const UiIcon icon = line_icons::drawn([](QPainter& p) {
            p.drawPolygon(QPolygonF({QPointF(13, 2.5), QPointF(5, 13.5), QPointF(11.5, 13.5), QPointF(10.5, 21.5),
                                     QPointF(19, 10), QPointF(12.5, 10)}));
        });
        return icon;
    }
    case HubIcon::globe: {
        static const UiIcon icon = line_icons::drawn([](QPainter& p) {
            p.drawEllipse(QPointF(12, 12), 9, 9);
            p.drawEllipse(QPointF(12, 12), 4, 9);
            p.drawLine(QPointF(3, 12), QPointF(21, 12));
        });
        return icon;
    }
    case HubIcon::star: {
        static const UiIcon icon = line_icons::drawn([](QPainter& p) {
            QPolygonF star;
            for (int i = 0; i < 10; ++i) {
                const double r = i % 2 == 0 ? 9.5 : 4.2;
                // Ten corners, 36 degrees apart, alternate between the outer and the inner radius.
                // Since y grows downwards, starting at -90 degrees puts the first tip on top: i =
                // 0 gives (12, 3.3), and i = 5 gives the inner corner at (12, 17).
                const double a = -M_PI / 2 + i * M_PI / 5;
                star << QPointF(12 + r * std::cos(a), 12.8 + r * std::sin(a));
            }
            p.drawPolygon(star);
        });
        return icon;
    }
    case HubIcon::swap: return Glyph::swap;
    case HubIcon::altRoute: {
        static const UiIcon icon = line_icons::drawn([](QPainter& p) {
            p.drawLine(QPointF(12, 21), QPointF(12, 12));
            QPainterPath left;
            left.moveTo(12, 12);
            left.cubicTo(12, 8, 6, 8, 6, 3.5);
            p.drawPath(left);
            QPainterPath right;
            right.moveTo(12, 12);
            right.cubicTo(12, 8, 18, 8, 18, 3.5);
            p.drawPath(right);
            p.drawPolyline(QPolygonF({QPointF(3.5, 6), QPointF(6, 3.5), QPointF(8.5, 6)}));
            p.drawPolyline(QPolygonF({QPointF(15.5, 6), QPointF(18, 3.5), QPointF(20.5, 6)}));
        });
        return icon;
    }
    }
    // Reached just for a value outside the enumeration. The switch has no default, which lets a
    // compiler warn about a newly added kind without a case.
    return Glyph::swap;
}

UiIcon openInNewIcon()
{
    static const UiIcon icon = line_icons::drawn([](QPainter& p) {
        p.drawPolyline(QPolygonF({QPointF(11, 4.5), QPointF(5, 4.5), QPointF(4.5, 5), QPointF(4.5, 19), QPointF(5, 19.5),
                                  QPointF(19, 19.5), QPointF(19.5, 19), QPointF(19.5, 13)}));
        p.drawLine(QPointF(11, 13), QPointF(20, 4));
        p.drawPolyline(QPolygonF({QPointF(14, 4), QPointF(20, 4), QPointF(20, 10)}));
    });
    return icon;
}

/// An icon in its accent colour on a lightly tinted rounded square.
class TintedIcon : public QWidget {
public:
    TintedIcon(UiIcon icon, QColor accent, int size, QWidget* parent = nullptr)
        : QWidget(parent), m_icon(std::move(icon)), m_accent(accent)
    {
        setFixedSize(size, size);
        // Lets clicks fall through to the widget beneath, so a tap on the icon of an application
        // card still counts as a tap on the card.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(m_accent, 0.14));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        // A quarter of the width stays free on each side, so the icon takes half the square: at
        // size 44 the inset is 11 and the icon is 22 by 22.
        const double inset = width() * 0.25;
        m_icon.paint(p, QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_accent);
    }

private:
    UiIcon m_icon;
    QColor m_accent;
};

/// A small green label on a tinted pill, such as "Recommended".
class BadgePill : public QWidget {
public:
    BadgePill(const QString& text, QWidget* parent = nullptr) : QWidget(parent), m_text(text)
    {
        setObjectName(QStringLiteral("bridgeBadge"));
        TextStyle style = Theme::current().labelSmall.withWeight(700);
        // Stored as the widget's font because sizeHint() measures with font() and paintEvent()
        // draws with it. Both must use the same one or the text would no longer fit the pill.
        setFont(style.font());
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAccessibleName(text);
    }
    QString text() const { return m_text; }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Leaves 7 pixels beside the text on each side and 2 above and below. The fixed size
        // policy keeps the layout from stretching the pill beyond this.
        return {metrics.horizontalAdvance(m_text) + 14, metrics.height() + 4};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(kBadgeGreen, 0.16));
        // A radius of half the height turns the short sides into full semicircles, whatever the
        // font height is.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setPen(QColor::fromRgba(kBadgeGreen));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

// The label is made without a parent, so the caller must add it to a layout, whose widget then
// owns it. With `elide` a long text is shortened rather than widening the row.
StyledLabel* label(const QString& text, const TextStyle& style, const QString& name = {}, bool elide = false)
{
    auto* l = new StyledLabel(text, style);
    if (!name.isEmpty()) l->setObjectName(name);
    l->setElide(elide);
    return l;
}

StyledLabel* wrapped(const QString& text, const TextStyle& style, const QString& name = {})
{
    auto* l = label(text, style, name);
    l->setWordWrap(true);
    return l;
}

// Pairs the public description of an application with its icon kind, which stays private to this
// file; hubApps() hands out the first part alone.
struct HubEntry {
    BridgeScreen::HubApp app;
    HubIcon icon;
};

// The page URLs are read from the settings on each call. Cards keep the URL they were built with,
// while a later call of hubApps() reports the settings of that moment. The order here is the order
// of the cards.
QList<HubEntry> hubEntries()
{
    const BridgeHubSettings pages = BridgeHubSettings::current();
    return {
        {{QStringLiteral("LI.FI Jumper"), QStringLiteral("Aggregator · 30+ chains incl. Solana"), QStringLiteral("EVM · Solana · Cosmos"),
          QStringLiteral("Recommended"), QColor::fromRgba(0xFFEC4899), pages.jumper},
         HubIcon::hub},
        {{QStringLiteral("deBridge"), QStringLiteral("Fast cross-chain swap, low fees"), QStringLiteral("EVM · Solana"), std::nullopt,
          QColor::fromRgba(0xFF06B6D4), pages.deBridge},
         HubIcon::bolt},
        {{QStringLiteral("Wormhole Portal"), QStringLiteral("Trusted messaging bridge"), QStringLiteral("EVM · Solana · Cosmos"),
          std::nullopt, QColor::fromRgba(0xFFF59E0B), pages.portal},
         HubIcon::globe},
        {{QStringLiteral("Stargate"), QStringLiteral("LayerZero — deep stablecoin liquidity"), QStringLiteral("EVM only"),
          std::nullopt, QColor::fromRgba(0xFFA855F7), pages.stargate},
         HubIcon::star},
        {{QStringLiteral("Across"), QStringLiteral("Fast L2 ↔ L1 ETH transfers"), QStringLiteral("EVM L1 · L2s"), std::nullopt,
          QColor::fromRgba(0xFFEF4444), pages.across},
         HubIcon::swap},
        {{QStringLiteral("Hop Protocol"), QStringLiteral("L1 ↔ L2 specialist for ETH and stables"), QStringLiteral("EVM L1 · L2s"),
          std::nullopt, QColor::fromRgba(0xFFFBBF24), pages.hop},
         HubIcon::altRoute},
    };
}

} // namespace

QList<BridgeScreen::HubApp> BridgeScreen::hubApps()
{
    QList<HubApp> apps;
    for (const HubEntry& e : hubEntries()) apps.append(e.app);
    return apps;
}

QString BridgeScreen::amountText(double amount)
{
    QString text = QString::number(amount, 'g', QLocale::FloatingPointShortest);
    // A whole number comes out without a decimal point, so 2 becomes "2" and then "2.0", while 0.5
    // is left as it is. A text with an exponent must not get the suffix, nor must infinity or NaN,
    // which contain neither character and are held back by the finiteness test.
    if (std::isfinite(amount) && !text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
    return text;
}

// A single transfer with id "a", status position 1 and no destination hash gives "1|a:1:". The
// count is in front so that a longer history changes the key even when its first five entries stay
// equal. Any further row text that can change under the same id has to be added here to reach the
// screen.
QString BridgeScreen::rebuildKey(const QList<BridgeTransferModel>& history)
{
    QString key = QString::number(history.size());
    for (qsizetype i = 0; i < history.size() && i < kRecentRows; ++i) {
        const BridgeTransferModel& t = history[i];
        key += u'|' + t.id + u':' + QString::number(static_cast<int>(t.status)) + u':' + t.destinationTxHash.value_or(QString());
    }
    return key;
}

// Creates the whole widget tree first, then connects the signals, and applies the current state
// last, because applySwitch() and refreshTransfers() use the stack, the section and the row layout
// without null checks. `bridge` may be null; both sources are held as QPointer and may be
// destroyed before the screen.
BridgeScreen::BridgeScreen(AdminConfigProvider& adminConfig, BridgeTransferSource* bridge, QWidget* parent)
    : QWidget(parent), m_adminConfig(&adminConfig), m_bridge(bridge)
{
    setObjectName(QStringLiteral("bridgeScreen"));
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(WalletUiColors::muted);

    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new PageAppBar(QStringLiteral("Bridge"), inner));
    auto* stackHolder = new QWidget(inner);
    // A stacked layout shows the first widget added to it, here the notice, until applySwitch()
    // picks the page at the end of the constructor.
    m_stack = new QStackedLayout(stackHolder);
    page->addWidget(stackHolder, 1);

    // Switched off: the notice alone.
    m_unavailable = new QWidget;
    m_unavailable->setObjectName(QStringLiteral("bridgeUnavailable"));
    auto* offColumn = new QVBoxLayout(m_unavailable);
    offColumn->setContentsMargins(32, 24, 32, 24);
    offColumn->setSpacing(12);
    offColumn->addStretch();
    offColumn->addWidget(new IconView(Glyph::swap, 64, muted), 0, Qt::AlignHCenter);
    auto* offTitle = wrapped(QStringLiteral("Bridge temporarily unavailable"), t.titleLarge.withWeight(700), QStringLiteral("bridgeUnavailableTitle"));
    offTitle->setAlignment(Qt::AlignHCenter);
    offColumn->addWidget(offTitle);
    auto* offText = wrapped(QStringLiteral("This feature has been disabled by the operator. Please check back later."),
                            t.bodyMedium.withColor(muted), QStringLiteral("bridgeUnavailableText"));
    offText->setAlignment(Qt::AlignHCenter);
    offColumn->addWidget(offText);
    offColumn->addStretch();
    m_stack->addWidget(m_unavailable);

    // Switched on: hero, the six applications, the footer note and the recent transfers.
    auto* scroll = new WalletScrollArea;
    m_hub = scroll;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(12);

    auto* heroBody = new QWidget;
    auto* heroRow = new QHBoxLayout(heroBody);
    heroRow->setContentsMargins(0, 0, 0, 0);
    heroRow->setSpacing(14);
    heroRow->addWidget(new TintedIcon(Glyph::swap, WalletUiColors::primary(), 48), 0, Qt::AlignTop);
    auto* heroTexts = new QVBoxLayout;
    heroTexts->setSpacing(4);
    heroTexts->addWidget(wrapped(QStringLiteral("Cross-chain bridges"), t.titleLarge.withWeight(800), QStringLiteral("bridgeHeroTitle")));
    heroTexts->addWidget(wrapped(QStringLiteral("Move assets between EVM chains and Solana via trusted providers. Your wallet stays "
                                                "connected throughout."),
                                 t.bodyMedium.withColor(muted), QStringLiteral("bridgeHeroText")));
    heroRow->addLayout(heroTexts, 1);
    AppCard::Params heroParams;
    heroParams.color = WalletUiColors::at(WalletUiColors::primary(), 0.12);
    auto* hero = new AppCard(heroBody, heroParams);
    hero->setObjectName(QStringLiteral("bridgeHero"));
    column->addWidget(hero);

    for (const HubEntry& entry : hubEntries()) {
        const HubApp& app = entry.app;
        auto* body = new QWidget;
        auto* row = new QHBoxLayout(body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(new TintedIcon(hubIcon(entry.icon), app.accent, 44));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* nameRow = new QHBoxLayout;
        nameRow->setSpacing(8);
        // The name may shrink and elide, while the badge keeps its fixed size. The stretch added
        // after them takes the spare width, so the badge sits right beside the name and not at the
        // far edge.
        nameRow->addWidget(label(app.name, t.titleMedium.withWeight(700), QStringLiteral("bridgeProviderName"), true), 0);
        if (app.badge) nameRow->addWidget(new BadgePill(*app.badge), 0, Qt::AlignVCenter);
        nameRow->addStretch(1);
        texts->addLayout(nameRow);
        texts->addWidget(label(app.description, t.bodySmall.withColor(muted), QStringLiteral("bridgeProviderDescription"), true));
        texts->addWidget(label(app.networkTags, t.labelSmall.withColor(app.accent).withWeight(600), QStringLiteral("bridgeProviderTags"), true));
        row->addLayout(texts, 1);
        row->addWidget(new IconView(openInNewIcon(), 20, muted));
        AppCard::Params params;
        params.padding = QMargins(14, 14, 14, 14);
        // The tap handler lives in the card's parameters, so it holds the screen weakly and does
        // nothing once the screen is gone. The URL is copied because `app` refers into a temporary
        // list that ends with the loop.
        QPointer<BridgeScreen> self(this);
        const QUrl target = app.page;
        params.onTap = [self, target] {
            // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs
            // on without its task object, and the tap has no use for the result.
            if (self) static_cast<void>(self->openProvider(target));
        };
        auto* card = new AppCard(body, params);
        card->setObjectName(QStringLiteral("bridgeProviderCard"));
        card->setAccessibleName(app.name);
        m_cards.append(card);
        column->addWidget(card);
    }

    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("bridgeFooter"));
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(4, 4, 4, 4);
    footerRow->setSpacing(10);
    footerRow->addWidget(new IconView(Glyph::shield, 18, muted), 0, Qt::AlignTop);
    footerRow->addWidget(wrapped(QStringLiteral("Every provider runs inside the in-app browser with your wallet injected. Always "
                                                "review the destination address and fee before signing."),
                                 t.bodySmall.withColor(muted), QStringLiteral("bridgeFooterText")),
                         1);
    column->addWidget(footer);

    m_recentSection = new QWidget;
    m_recentSection->setObjectName(QStringLiteral("bridgeRecentSection"));
    auto* recentColumn = new QVBoxLayout(m_recentSection);
    recentColumn->setContentsMargins(0, 8, 0, 0);
    recentColumn->setSpacing(8);
    recentColumn->addWidget(label(QStringLiteral("Recent bridge transfers"), t.titleMedium.withWeight(700), QStringLiteral("bridgeRecentTitle")));
    auto* rowsBody = new QWidget;
    m_rowsLayout = new QVBoxLayout(rowsBody);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(10);
    recentColumn->addWidget(new AppCard(rowsBody));
    // Stays hidden until refreshTransfers() finds a transfer. That call has to come after the
    // section is in the column, since making a widget without a parent visible would open it as a
    // window of its own.
    m_recentSection->hide();
    column->addWidget(m_recentSection);
    column->addStretch();
    scroll->setContent(content);
    m_stack->addWidget(m_hub);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    connect(&adminConfig, &AdminConfigProvider::changed, this, &BridgeScreen::applySwitch);
    // A change signal does not force a rebuild, so notifications that leave the key equal cost no
    // widgets. Without a transfer source there is nothing to connect, and the history counts as
    // empty.
    if (m_bridge) connect(m_bridge, &BridgeTransferSource::changed, this, [this] { refreshTransfers(false); });
    applySwitch();
    // Needed even after applySwitch(): m_enabled starts as true, so a configuration that is on
    // counts as no change there and builds no rows. If the configuration is off, this call returns
    // early and the first switch-on builds them.
    refreshTransfers(true);
}

bool BridgeScreen::isShowingUnavailable() const { return m_stack->currentWidget() == m_unavailable; }

void BridgeScreen::applySwitch()
{
    // If the configuration object no longer exists, the hub counts as switched on.
    const bool enabled = !m_adminConfig || m_adminConfig->config().bridgeEnabled;
    const bool changedSwitch = enabled != m_enabled;
    m_enabled = enabled;
    m_stack->setCurrentWidget(enabled ? m_hub : m_unavailable);
    // Rows are kept current only while they can be seen.
    if (enabled && changedSwitch) refreshTransfers(true);
}

void BridgeScreen::refreshTransfers(bool force)
{
    if (!m_enabled) return;
    const QList<BridgeTransferModel> history = m_bridge ? m_bridge->history() : QList<BridgeTransferModel>();
    const QString key = rebuildKey(history);
    // The key is stored just when a rebuild follows, so m_key describes the rows on screen. Before
    // the first build it is empty, which differs even from the "0" of an empty history.
    if (!force && key == m_key) return;
    m_key = key;
    ++m_transferRebuilds;
    for (QWidget* row : std::as_const(m_rows)) {
        m_rowsLayout->removeWidget(row);
        // Deletes the row with its labels immediately, so pointers taken earlier from
        // transferRows() are invalid after a rebuild. The list is cleared right after the loop for
        // the same reason.
        delete row;
    }
    m_rows.clear();
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(WalletUiColors::muted);
    for (qsizetype i = 0; i < history.size() && i < kRecentRows; ++i) {
        const BridgeTransferModel& transfer = history[i];
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("bridgeTransferRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        line->addWidget(new TintedIcon(Glyph::swap, WalletUiColors::primary(), 36));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // An amount of 2 with the symbol ETH reads "2.0 ETH"; the line below it names both chains
        // by number, such as "Chain 1 → 137".
        texts->addWidget(label(amountText(transfer.amountIn) + u' ' + transfer.assetSymbol, t.bodyMedium.withWeight(700),
                               QStringLiteral("bridgeTransferAmount"), true));
        texts->addWidget(label(QStringLiteral("Chain ") + QString::number(transfer.sourceChainId) + QStringLiteral(" → ") +
                                   QString::number(transfer.destinationChainId),
                               t.bodySmall.withColor(muted), QStringLiteral("bridgeTransferRoute"), true));
        line->addLayout(texts, 1);
        line->addWidget(label(bridgeTransferStatusName(transfer.status), t.labelMedium.withWeight(700),
                              QStringLiteral("bridgeTransferStatus")));
        m_rowsLayout->addWidget(row);
        m_rows.append(row);
    }
    // With an empty history the heading and its card disappear together instead of leaving an
    // empty card.
    m_recentSection->setVisible(!history.isEmpty());
}

// Takes the URL by value because a coroutine keeps its value parameters in its own frame, while a
// reference could dangle once the caller has returned.
QCoro::Task<void> BridgeScreen::openProvider(QUrl page)
{
    playHaptic(HapticKind::lightImpact);
    // Checked at the moment of the tap, before any screen opens. A page that is not accepted ends
    // here without a message, after the haptic feedback.
    if (!BridgeHubSettings::isAcceptedPage(page)) co_return;
    auto opening = openScreen(ScreenRegistry::instance().browserScreen, QPointer<Navigator>(Navigator::of(this)),
                              QPointer<QWidget>(this), page.toString(), std::optional<QString>(), qint64(1));
    // The screen can be destroyed during this wait, which is why it was passed as a QPointer and
    // why no member is used afterwards.
    co_await std::move(opening);
}

} // namespace corvane
