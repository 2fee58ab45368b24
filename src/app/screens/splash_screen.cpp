#include "screens/splash_screen.h"

#include "features/onboarding/onboarding_tour_screen.h"
#include "features/security/app_lock_screen.h"
#include "core/vault_service.h"
#include "platform/clock.h"
#include "platform/clock_timer.h"
#include "screens/hand_over_route.h"
#include "screens/screen_registry.h"
#include "state/provider_graph.h"
#include "state/theme_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/ui_icon.h"
#include "utils/shared_result.h"
#include "utils/wallet_ui_colors.h"

#include <QCoro/QCoroSignal>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <exception>

namespace corvane {

const QString SplashScreen::kProductName = QStringLiteral("Corvane");
const QString SplashScreen::kTagline = QStringLiteral("Your keys. Your crypto.");
const QString SplashScreen::kFooter = QStringLiteral("v1.0.0 \u00B7 256-bit encrypted");
// The 512 one is the smallest that covers the 288 pixels decoded, at a quarter of the work.
const QString SplashScreen::kIconPath = QStringLiteral(":/assets/images/app_icon_512.png");

namespace {

constexpr qreal kIconSize = 96;
constexpr qreal kIconRadius = 28;
constexpr int kIconDecodePx = 288;
constexpr qreal kGapAfterIcon = 24;
constexpr qreal kGapAfterName = 6;
constexpr qreal kGapAfterTagline = 48;
constexpr qreal kSpinnerSize = 24;
constexpr qreal kFooterBottom = 40;
constexpr QRgb kNameColour = 0xFFF0F4FF;
constexpr QRgb kTaglineColour = 0xFF6B7FA3;
constexpr QRgb kFooterColour = 0xFF3D4F72;
constexpr QRgb kTileStart = 0xFF4F7EFF;
constexpr QRgb kTileEnd = 0xFF9945FF;
constexpr QRgb kSpinnerColour = 0xFF4F7EFF;

QString& iconPathOverride()
{
    static QString path;
    return path;
}

// The curves of the brand animation: a slight overshoot on the scale, a soft start on the fade.
QEasingCurve cubic(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}
const QEasingCurve& easeOutBack()
{
    static const QEasingCurve curve = cubic(QPointF(0.175, 0.885), QPointF(0.32, 1.275));
    return curve;
}
const QEasingCurve& easeIn()
{
    static const QEasingCurve curve = cubic(QPointF(0.42, 0.0), QPointF(1.0, 1.0));
    return curve;
}

TextStyle nameStyle()
{
    TextStyle s;
    s.size = 30;
    s.weight = 800;
    s.letterSpacing = -0.8;
    s.color = QColor::fromRgba(kNameColour);
    return s;
}
TextStyle taglineStyle()
{
    TextStyle s;
    s.size = 15;
    s.weight = 500;
    s.color = QColor::fromRgba(kTaglineColour);
    return s;
}
TextStyle footerStyle()
{
    TextStyle s;
    s.size = 11;
    s.color = QColor::fromRgba(kFooterColour);
    return s;
}

QImage readIcon(const QString& path)
{
    QImageReader reader(path);
    reader.setScaledSize(QSize(kIconDecodePx, kIconDecodePx));
    return reader.read();
}

// Whether the tour was seen; a store that cannot answer counts as not seen.
QCoro::Task<bool> readTourSeen()
{
    try {
        auto load = ScreenRegistry::instance().onboardingTourScreen.load();
        co_await std::move(load);
    } catch (const std::exception&) {
        // The flag is read all the same; showing the tour then falls back to its plain page.
    }
    try {
        auto read = OnboardingTourScreen::hasBeenSeen();
        const bool seen = co_await std::move(read);
        co_return seen;
    } catch (const std::exception&) {
        co_return false;
    }
}

/// Settles once wallet state holds its key material or the restore has ended, whichever
/// comes first: what the restore goes on to do (the data refresh) is wallet state's own
/// start-up, which the splash screen does not wait for.
class RestoreWatch : public QObject {
    Q_OBJECT
public:
    bool settled = false;
    bool failed = false;
    void settle()
    {
        if (settled) return;
        settled = true;
        Q_EMIT done();
    }
Q_SIGNALS:
    void done();
};

QCoro::Task<void> runRestore(QPointer<WalletProvider> wallet, std::shared_ptr<RestoreWatch> watch)
{
    try {
        auto restore = wallet->restorePrivateKeyFromVault();
        co_await std::move(restore);
    } catch (...) {
        // Failures after the material is held belong to the refresh, not to the restore.
        if (!watch->settled) watch->failed = true;
    }
    watch->settle();
}

/// Restores the key material from the vault; true when that failed. While wallet state's own
/// bootstrap is still to restore it, that restore is followed instead of a second one: each
/// restore reads and decrypts the phrase again, one after the other on the vault's queue.
QCoro::Task<bool> restoreFromVault(QPointer<WalletProvider> wallet)
{
    auto watch = std::make_shared<RestoreWatch>();
    auto started = std::make_shared<bool>(false);
    auto follow = [wallet, raw = watch.get(), watch = std::weak_ptr<RestoreWatch>(watch), started] {
        if (!wallet) {
            raw->settle();
            return;
        }
        if (wallet->hasWalletMaterial()) {
            raw->settle();
        } else if (!wallet->isBootstrapping() && !*started) {
            // The bootstrap ended without the material: this restore reports why.
            *started = true;
            if (std::shared_ptr<RestoreWatch> held = watch.lock()) runRestore(wallet, held);
        }
    };
    QObject::connect(wallet, &WalletProvider::changed, watch.get(), follow);
    follow();
    if (!watch->settled) {
        auto settled = qCoro(watch.get(), &RestoreWatch::done);
        co_await std::move(settled);
    }
    co_return watch->failed;
}

} // namespace

void SplashScreen::setIconPathForTesting(const QString& path) { iconPathOverride() = path; }

SplashScreen::SplashScreen(ProviderGraph& graph, QWidget* parent) : QWidget(parent), m_graph(&graph)
{
    setObjectName(QStringLiteral("splashScreen"));
    setAccessibleName(kProductName);
    setAccessibleDescription(kTagline);
    setAttribute(Qt::WA_OpaquePaintEvent);
    const QString& path = iconPathOverride();
    m_icon = readIcon(path.isEmpty() ? kIconPath : path);

    m_startedAtMs = Clock::instance().monotonicMs();
    m_frameTimer.setInterval(16);
    connect(&m_frameTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_frameTimer.start();
    bootstrap();
}

SplashScreen::~SplashScreen() = default;

void SplashScreen::discard()
{
    m_discarded = true;
    m_frameTimer.stop();
}

qreal SplashScreen::progressMs() const
{
    return std::clamp<qreal>(static_cast<qreal>(Clock::instance().monotonicMs() - m_startedAtMs), 0, animationMs);
}

qreal SplashScreen::groupScale() const
{
    return 0.75 + 0.25 * easeOutBack().valueForProgress(progressMs() / animationMs);
}

qreal SplashScreen::groupOpacity() const
{
    return std::clamp(easeIn().valueForProgress(std::min<qreal>(progressMs() / fadeInMs, 1.0)), 0.0, 1.0);
}

QRectF SplashScreen::groupRect() const
{
    const qreal nameHeight = QFontMetricsF(nameStyle().font()).height();
    const qreal taglineHeight = QFontMetricsF(taglineStyle().font()).height();
    const qreal height =
        kIconSize + kGapAfterIcon + nameHeight + kGapAfterName + taglineHeight + kGapAfterTagline + kSpinnerSize;
    const qreal width = std::max({kIconSize, QFontMetricsF(nameStyle().font()).horizontalAdvance(kProductName),
                                  QFontMetricsF(taglineStyle().font()).horizontalAdvance(kTagline)});
    return QRectF((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

QRectF SplashScreen::iconRect() const
{
    const QRectF group = groupRect();
    return QRectF(group.center().x() - kIconSize / 2, group.top(), kIconSize, kIconSize);
}

void SplashScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), QColor::fromRgba(WalletUiColors::pageBackground));

    const QRectF group = groupRect();
    painter.save();
    const qreal scale = groupScale();
    painter.translate(group.center());
    painter.scale(scale, scale);
    painter.translate(-group.center());
    painter.setOpacity(groupOpacity());

    const QRectF icon = iconRect();
    QPainterPath tile;
    tile.addRoundedRect(icon, kIconRadius, kIconRadius);
    if (!m_icon.isNull()) {
        painter.save();
        painter.setClipPath(tile);
        painter.drawImage(icon, m_icon);
        painter.restore();
    } else {
        QLinearGradient gradient(icon.topLeft(), icon.bottomRight());
        gradient.setColorAt(0, QColor::fromRgba(kTileStart));
        gradient.setColorAt(1, QColor::fromRgba(kTileEnd));
        painter.fillPath(tile, gradient);
        UiIcon(Glyph::wallet).paint(painter, QRectF(icon.center() - QPointF(24, 24), QSizeF(48, 48)), Qt::white);
    }

    qreal y = icon.bottom() + kGapAfterIcon;
    auto drawLine = [&](const QString& text, const TextStyle& style) {
        const QFont font = style.font();
        const qreal h = QFontMetricsF(font).height();
        painter.setFont(font);
        painter.setPen(style.color);
        painter.drawText(QRectF(0, y, width(), h), Qt::AlignHCenter | Qt::AlignVCenter, text);
        y += h;
    };
    drawLine(kProductName, nameStyle());
    y += kGapAfterName;
    drawLine(kTagline, taglineStyle());
    y += kGapAfterTagline;

    // The indicator turns once a second and breathes its arc, on the same clock as the group.
    const qreal spinMs = static_cast<qreal>((Clock::instance().monotonicMs() - m_startedAtMs) % 1000);
    const qreal startAngle = 90 - spinMs * 0.36;
    const qreal span = 60 + 150 * (0.5 + 0.5 * std::sin(spinMs / 1000 * 2 * M_PI));
    QColor ring = QColor::fromRgba(kSpinnerColour);
    ring.setAlphaF(0.6);
    QPen pen(ring, 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF spinner(group.center().x() - kSpinnerSize / 2 + 1, y + 1, kSpinnerSize - 2, kSpinnerSize - 2);
    painter.drawArc(spinner, qRound(startAngle * 16), qRound(-span * 16));
    painter.restore();

    const QFont footer = footerStyle().font();
    const qreal footerHeight = QFontMetricsF(footer).height();
    painter.setFont(footer);
    painter.setPen(footerStyle().color);
    painter.drawText(QRectF(0, height() - kFooterBottom - footerHeight, width(), footerHeight), Qt::AlignCenter, kFooter);
}

QCoro::Task<void> SplashScreen::bootstrap()
{
    QPointer<SplashScreen> self(this);
    auto alive = [&self] { return self && !self->m_discarded; };
    if (!m_graph) co_return;
    QPointer<WalletProvider> wallet(&m_graph->walletProvider());
    const qint64 startedAt = m_startedAtMs;

    // Read beside the vault work and waited for only when the tour could follow.
    const SharedResult<bool> tourSeen = SharedResult<bool>::start(readTourSeen());

    bool storedWallet = false;
    bool vaultError = false;
    try {
        // Vault objects share the one secure store and run their operations one at a time, so
        // this one finds what wallet state's vault would.
        VaultService vault;
        auto find = vault.findAnyWallet();
        const std::optional<bool> found = co_await std::move(find);
        if (!found) {
            // The keyring did not answer: a wallet may be stored, so onboarding must not be offered.
            vaultError = true;
        } else if (*found) {
            storedWallet = true;
        }
    } catch (const std::exception&) {
        vaultError = true;
    }
    if (storedWallet && wallet && !wallet->hasWalletMaterial()) {
        auto restore = restoreFromVault(wallet);
        const bool failed = co_await std::move(restore);
        if (failed) vaultError = true;
    }

    const qint64 left = minimumShownMs - (Clock::instance().monotonicMs() - startedAt);
    if (left > 0) {
        ClockTimer shortest;
        shortest.start(std::chrono::milliseconds(left));
        auto shortestShown = qCoro(&shortest, &ClockTimer::timeout);
        co_await std::move(shortestShown);
    }
    if (!alive()) co_return;

    const bool toShell = storedWallet || vaultError;
    bool seen = true;
    if (!toShell) {
        auto read = tourSeen.wait();
        seen = co_await std::move(read);
    }
    if (!alive()) co_return;
    if (!toShell) {
        try {
            auto load = ScreenRegistry::instance().onboardScreen.load();
            co_await std::move(load);
        } catch (const std::exception&) {
            // The chooser's page then says it is unavailable.
        }
        if (!alive()) co_return;
    }
    self->handOver(toShell ? Destination::appShell : seen ? Destination::onboardScreen : Destination::onboardingTour);
}

void SplashScreen::handOver(Destination destination)
{
    m_destination = destination;
    Navigator* navigator = Navigator::of(this);
    if (!navigator) navigator = Navigator::root();
    if (!navigator) return;
    Q_EMIT handingOver();

    const ScreenRegistry& registry = ScreenRegistry::instance();
    Route::Builder page;
    QString name;
    switch (destination) {
    case Destination::appShell:
        page = lockedAppShellPage();
        name = QStringLiteral("AppLockWrapper");
        break;
    case Destination::onboardingTour:
        page = screenOrUnavailable(registry.onboardingTourScreen);
        name = registry.onboardingTourScreen.name();
        break;
    case Destination::onboardScreen:
        page = screenOrUnavailable(registry.onboardScreen);
        name = registry.onboardScreen.name();
        break;
    }
    navigator->pushReplacement(new HandOverRoute(std::move(page), name, handOverFadeMs));
}

} // namespace corvane

#include "splash_screen.moc"
