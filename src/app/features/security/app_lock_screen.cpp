/*
 * Draws the PIN entry and drives it: hand-painted keys feed a six-digit entry, and the sixth digit
 * starts a coroutine that asks AppLockService whether it is right. The service owns the lock, the
 * failure count and the lockout; the screen keeps what it shows and copies it into its widgets in
 * refresh(), which also runs on the service's changed signal. A wrong entry shakes the dots before
 * it is cleared, and a lockout runs through tick(), which rearms its timer until the service
 * reports no time left. The coroutines can outlast the screen, so each checks a QPointer to it
 * after waiting.
 */
#include "features/security/app_lock_screen.h"

#include "features/security/app_lock_service.h"
#include "platform/haptics.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/pressable.h"
#include "ui_kit/theme.h"
#include "ui_kit/ui_icon.h"
#include "utils/wallet_ui_colors.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

namespace corvane {

namespace {

constexpr QRgb kDotBorder = 0xFF2E4268;
constexpr QRgb kKeyFill = 0xFF111B2E;
// Shared by the keys and the biometric slot, so the keypad columns line up whatever stands in
// them.
constexpr int kKeySize = 72;

/// Curves.elasticIn with a period of 0.4.
qreal elasticIn(qreal t)
{
    // With this period s is 0.1. At t = 1 the power is 1 and the sine is sin(-pi/2) = -1, so the
    // curve ends at 1; near t = 0 the power is about 0.001, so it starts almost flat and swings
    // ever wider.
    constexpr qreal period = 0.4;
    const qreal s = period / 4;
    t -= 1.0;
    return -std::pow(2.0, 10.0 * t) * std::sin((t - s) * (2 * std::numbers::pi) / period);
}

/// 0 → -10 (weight 1), -10 → 10 (2), 10 → -8 (2), -8 → 8 (2), 8 → 0 (1).
qreal shakeAt(qreal progress)
{
    // The curve dips below 0 between its swings. The clamp turns those parts into 0, where the
    // offset is 0 as well, so the dots rest in the centre meanwhile.
    const qreal t = std::clamp(elasticIn(std::clamp(progress, 0.0, 1.0)), 0.0, 1.0);
    struct Segment {
        qreal from, to, weight;
    };
    // The weights add up to 8, so a segment covers weight / 8 of the way: the first ends at 0.125,
    // the second at 0.375. For t = 0.25 the second is half done and gives -10 + 20 * 0.5 = 0.
    static constexpr Segment segments[] = {{0, -10, 1}, {-10, 10, 2}, {10, -8, 2}, {-8, 8, 2}, {8, 0, 1}};
    qreal start = 0;
    for (const Segment& seg : segments) {
        const qreal end = start + seg.weight / 8.0;
        // The last segment takes whatever the others left, so a rounding error in the running sum
        // cannot let a value fall through the loop.
        if (t <= end || &seg == &segments[4]) {
            const qreal local = (t - start) / (end - start);
            return seg.from + (seg.to - seg.from) * std::clamp(local, 0.0, 1.0);
        }
        start = end;
    }
    return 0;
}

/// The brand-tinted disc with the wallet icon.
class BrandDisc : public QWidget {
public:
    explicit BrandDisc(QWidget* parent) : QWidget(parent) { setFixedSize(72, 72); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor brand = WalletUiColors::primary();
        p.setPen(QPen(WalletUiColors::at(brand, 0.3), 2));
        p.setBrush(WalletUiColors::at(brand, 0.15));
        // Half of the 2-point pen lies outside the ellipse; the inset of 1 keeps it from being cut
        // at the widget's edge.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        UiIcon(Glyph::wallet).paint(p, QRectF(18, 18, 36, 36), brand);
    }
};

enum class KeyIcon { fingerprint, backspace, face };

void paintKeyIcon(QPainter& p, KeyIcon icon, const QRectF& box, const QColor& colour)
{
    // The shapes are given on a 24 by 24 grid and scaled to the box, pen included: in a 28-point
    // box one unit is about 1.17 points. The box is taken as square, since only its width counts.
    const qreal u = box.width() / 24.0;
    auto at = [&](qreal x, qreal y) { return QPointF(box.left() + x * u, box.top() + y * u); };
    p.save();
    p.setPen(QPen(colour, 1.8 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case KeyIcon::backspace: {
        QPainterPath body;
        body.moveTo(at(8, 5));
        body.lineTo(at(21, 5));
        body.lineTo(at(21, 19));
        body.lineTo(at(8, 19));
        body.lineTo(at(2, 12));
        body.closeSubpath();
        p.drawPath(body);
        p.drawLine(at(11, 9), at(17, 15));
        p.drawLine(at(17, 9), at(11, 15));
        break;
    }
    case KeyIcon::fingerprint:
        for (int ring = 0; ring < 4; ++ring) {
            const qreal r = (3 + ring * 2.6) * u;
            const QPointF c = at(12, 13);
            // Qt counts arcs in sixteenths of a degree, and a negative span runs clockwise. Ring 0
            // goes from 200 down to -20 degrees, ring 3 from 170 down to 10, so each arc is
            // centred on the top and the outer ones are shorter.
            p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), (200 - ring * 10) * 16, -(220 - ring * 20) * 16);
        }
        p.drawLine(at(12, 11), at(12, 16));
        break;
    case KeyIcon::face:
        p.drawRoundedRect(QRectF(at(3, 3), at(21, 21)), 5 * u, 5 * u);
        // The round pen cap makes a single point a visible dot, as wide as the pen.
        p.drawPoint(at(9, 10));
        p.drawPoint(at(15, 10));
        p.drawArc(QRectF(at(8, 11), at(16, 17)), 200 * 16, 140 * 16);
        break;
    }
    p.restore();
}

/// `_DialButton`: a 72-point round key with a digit.
class DialButton : public Pressable {
public:
    DialButton(const QString& digit, QWidget* parent) : Pressable(parent)
    {
        setText(digit);
        setAccessibleName(digit);
        setFixedSize(kKeySize, kKeySize);
        setInkRadius(kKeySize / 2.0);
    }

protected:
    void paintContent(QPainter& p) override
    {
        // The half-point inset puts the 1-point border wholly inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(QColor::fromRgba(kDotBorder), 1));
        p.setBrush(isEnabled() ? QColor::fromRgba(kKeyFill) : WalletUiColors::at(kKeyFill, 0.5));
        p.drawEllipse(r);
        // The ink gets the same ellipse as the fill, so a press does not colour the corners of the
        // square widget.
        paintInk(p, [&] {
            QPainterPath path;
            path.addEllipse(r);
            return path;
        }());
        p.setPen(isEnabled() ? QColor(Qt::white) : QColor::fromRgba(WalletUiColors::muted));
        p.setFont(Theme::current().font(TextStyle{24, 600}));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

/// `_IconDialButton`: a 72-point key with a 28-point icon.
class IconDialButton : public Pressable {
public:
    IconDialButton(KeyIcon icon, const QString& name, QWidget* parent) : Pressable(parent), m_icon(icon)
    {
        setAccessibleName(name);
        setFixedSize(kKeySize, kKeySize);
        setInkRadius(kKeySize / 2.0);
    }

protected:
    void paintContent(QPainter& p) override
    {
        paintInk(p, roundedShape(QRectF(rect()), kKeySize / 2.0));
        const QColor colour = isEnabled() ? QColor(Qt::white) : QColor::fromRgba(WalletUiColors::muted);
        // 22 + 28 + 22 = 72 centres the icon in the key; a change of kKeySize needs new numbers
        // here.
        paintKeyIcon(p, m_icon, QRectF(22, 22, 28, 28), colour);
    }

private:
    KeyIcon m_icon;
};

/// A text button with an icon in the brand colour.
class LockTextButton : public Pressable {
public:
    LockTextButton(KeyIcon icon, const QString& label, QWidget* parent) : Pressable(parent), m_icon(icon)
    {
        setText(label);
        setAccessibleName(label);
        setInkRadius(8);
        setFixedHeight(40);
        // The content is 28 points wider than the label (icon 20, gap 8) and the minimum 56 wider,
        // which leaves at least 14 points on each side. The font must be the one used for
        // painting, or the label may not fit.
        setMinimumWidth(QFontMetrics(labelFont()).horizontalAdvance(label) + 24 + 8 + 24);
    }

protected:
    QFont labelFont() const { return Theme::current().font(TextStyle{14, 600}); }
    void paintContent(QPainter& p) override
    {
        paintInk(p);
        const QColor colour = isEnabled() ? WalletUiColors::primary() : QColor::fromRgba(WalletUiColors::muted);
        const QFont f = labelFont();
        const int textWidth = QFontMetrics(f).horizontalAdvance(text());
        const int total = 20 + 8 + textWidth;
        const qreal left = (width() - total) / 2.0;
        paintKeyIcon(p, m_icon, QRectF(left, (height() - 20) / 2.0, 20, 20), colour);
        p.setPen(colour);
        p.setFont(f);
        // The 28 skips the icon and its gap; the 2 spare points keep the last letter from being
        // cut when the measured width was rounded down.
        p.drawText(QRectF(left + 28, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    KeyIcon m_icon;
};

} // namespace

/// The six dots, shifted sideways by the shake.
class AppLockDots : public QWidget {
public:
    explicit AppLockDots(QWidget* parent) : QWidget(parent) { setFixedSize(AppLockScreen::pinLength * 30, 14); }
    void setFilled(int filled)
    {
        // refresh() calls this on every change of the screen or the service, so an equal count
        // skips the repaint.
        if (filled == m_filled) return;
        m_filled = filled;
        update();
    }
    int filled() const { return m_filled; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor brand = WalletUiColors::primary();
        for (int i = 0; i < AppLockScreen::pinLength; ++i) {
            // Each dot has a slot of 30 points: 8 free, 14 for the dot with its pen, 8 free. The
            // extra 1 is half the pen width, so the circle itself is 12 wide and the widget 14
            // high.
            const QRectF dot(i * 30 + 8 + 1, 1, 12, 12);
            const bool on = i < m_filled;
            p.setPen(QPen(on ? brand : QColor::fromRgba(kDotBorder), 2));
            p.setBrush(on ? QBrush(brand) : Qt::NoBrush);
            p.drawEllipse(dot);
        }
    }

private:
    int m_filled = 0;
};

// Builds every widget once and leaves showing, hiding and enabling to refresh(). A lockout already
// running in the service is picked up at the end, so a screen opened during one starts with the
// countdown.
AppLockScreen::AppLockScreen(std::function<void()> onUnlocked, QWidget* parent)
    : QWidget(parent), m_onUnlocked(std::move(onUnlocked))
{
    // Qt then clears nothing behind the screen, so paintEvent() has to fill the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("PIN lock"));

    // The keypad and its lines are taller than a small window: they scroll there.
    auto* scroll = new WalletScrollArea(this);
    scroll->setObjectName(QStringLiteral("appLockScroll"));
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(scroll);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 16, 0, 16);
    column->setSpacing(0);
    // The three stretches in this column (2, 1, 2) share the spare height: two fifths above the
    // disc, one fifth before the keypad, two fifths below the buttons.
    column->addStretch(2);

    auto* disc = new BrandDisc(this);
    column->addWidget(disc, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    column->addWidget(new StyledLabel(QStringLiteral("Corvane"), TextStyle{22, 700}, this), 0, Qt::AlignHCenter);
    column->addSpacing(8);
    m_subtitle = new StyledLabel(QStringLiteral("Enter your PIN"),
                                 TextStyle{14, 400, 0, 0, QColor::fromRgba(WalletUiColors::muted)}, this);
    column->addWidget(m_subtitle, 0, Qt::AlignHCenter);
    column->addSpacing(32);

    // The dots sit in a row of their own, placed by hand, so the shake moves them alone.
    m_dotsRow = new QWidget(this);
    m_dotsRow->setFixedHeight(14);
    m_dots = new AppLockDots(m_dotsRow);
    m_dots->setObjectName(QStringLiteral("pinDots"));
    column->addWidget(m_dotsRow);

    const TextStyle redLine{13, 600, 0, 0, QColor::fromRgba(WalletUiColors::error)};
    m_countdownLine = new StyledLabel(QString(), redLine, this);
    m_countdownLine->setContentsMargins(0, 16, 0, 0);
    column->addWidget(m_countdownLine, 0, Qt::AlignHCenter);
    m_missingLine = new StyledLabel(QStringLiteral("PIN data is missing on this device"), redLine, this);
    m_missingLine->setContentsMargins(0, 16, 0, 0);
    column->addWidget(m_missingLine, 0, Qt::AlignHCenter);

    column->addStretch(1);

    auto* keypad = new QVBoxLayout;
    keypad->setContentsMargins(48, 0, 48, 0);
    keypad->setSpacing(0);
    // A stretch before, between and after the keys spaces them evenly, and with equal key sizes
    // the columns match from row to row.
    auto addRow = [&](const QList<QWidget*>& keys, bool last) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->addStretch(1);
        for (QWidget* key : keys) {
            row->addWidget(key);
            row->addStretch(1);
        }
        keypad->addLayout(row);
        if (!last) keypad->addSpacing(16);
    };
    // Every key is also put into m_keys, the list refresh() goes through to disable the keypad
    // during a lockout.
    auto digitKey = [this](const QString& digit) {
        auto* key = new DialButton(digit, this);
        key->setOnTap([this, digit] { onDigit(digit); });
        m_keys.append(key);
        return key;
    };
    for (int r = 0; r < 3; ++r) {
        QList<QWidget*> keys;
        // Row r holds r * 3 + 1 to r * 3 + 3, so the third row (r = 2) gives 7, 8 and 9.
        for (int c = 1; c <= 3; ++c) keys.append(digitKey(QString::number(r * 3 + c)));
        addRow(keys, false);
    }
    auto* biometricKey = new IconDialButton(KeyIcon::fingerprint, QStringLiteral("Unlock with biometrics"), this);
    biometricKey->setOnTap([this] { tryBiometric(); });
    m_biometricKey = biometricKey;
    m_keys.append(biometricKey);
    // The key is hidden when biometrics are not offered. The slot of fixed size stays in the row,
    // so the 0 keeps its place in the middle column.
    m_biometricSlot = new QWidget(this);
    m_biometricSlot->setFixedSize(kKeySize, kKeySize);
    auto* slotLayout = new QHBoxLayout(m_biometricSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    biometricKey->setParent(m_biometricSlot);
    slotLayout->addWidget(biometricKey);
    auto* backspace = new IconDialButton(KeyIcon::backspace, QStringLiteral("Backspace"), this);
    backspace->setOnTap([this] { onBackspace(); });
    m_keys.append(backspace);
    addRow({m_biometricSlot, digitKey(QStringLiteral("0")), backspace}, true);
    column->addLayout(keypad);

    auto* faceButton = new LockTextButton(KeyIcon::face, QStringLiteral("Use Face ID / Touch ID"), this);
    faceButton->setOnTap([this] { tryBiometric(); });
    m_biometricButton = faceButton;
    column->addSpacing(24);
    column->addWidget(faceButton, 0, Qt::AlignHCenter);
    auto* passwordButton = new LockTextButton(KeyIcon::face, QStringLiteral("Unlock with device password"), this);
    passwordButton->setOnTap([this] { tryDevicePassword(); });
    m_devicePasswordButton = passwordButton;
    column->addWidget(passwordButton, 0, Qt::AlignHCenter);
    column->addStretch(2);
    scroll->setContent(content);

    m_shakeAnimation.setStartValue(0.0);
    m_shakeAnimation.setEndValue(1.0);
    connect(&m_shakeAnimation, &QVariantAnimation::valueChanged, this, &AppLockScreen::placeDots);
    // By the time finished arrives the animation no longer runs, so shakeOffset() is 0 and this
    // call centres the dots.
    connect(&m_shakeAnimation, &QVariantAnimation::finished, this, &AppLockScreen::placeDots);
    // No layout places the dots, so they must be centred again whenever their row changes width;
    // eventFilter() does it.
    m_dotsRow->installEventFilter(this);
    connect(&m_countdown, &ClockTimer::timeout, this, &AppLockScreen::tick);
    // The service can change without a key press here, for example when reading the stored hash
    // shows that the PIN cannot be checked.
    connect(&AppLockService::instance(), &AppLockService::changed, this, &AppLockScreen::refresh);
    // The connection is kept because the destructor must cut it before the children go.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { keepFocus(now); });

    if (AppLockService::instance().lockoutRemaining().count() > 0) startLockout();
    refresh();
}

AppLockScreen::~AppLockScreen()
{
    // Destroying the children moves the focus; by then this screen is no longer whole, so it
    // stops following the focus before they go.
    disconnect(m_focusWatch);
}

qreal AppLockScreen::shakeOffset() const
{
    // Zero whenever no shake runs, so placeDots() can serve for both the shake and the resting
    // position.
    if (m_shakeAnimation.state() != QAbstractAnimation::Running) return 0;
    return shakeAt(m_shakeAnimation.currentValue().toReal());
}

void AppLockScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(WalletUiColors::pageBackground));
}

bool AppLockScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_dotsRow && event->type() == QEvent::Resize) placeDots();
    // The event is only watched and goes on to the row as usual.
    return QWidget::eventFilter(watched, event);
}

void AppLockScreen::placeDots()
{
    // In a row 360 wide the 180-point dots rest at 90; a shake offset of -10 puts them at 80.
    m_dots->move(qRound((m_dotsRow->width() - m_dots->width()) / 2.0 + shakeOffset()), 0);
}

void AppLockScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placeDots();
    setFocus(Qt::OtherFocusReason);
    // A screen can be shown again after being hidden; the biometric prompt and the availability
    // checks belong to the first time only.
    if (m_firstFrameSeen) return;
    m_firstFrameSeen = true;
    // Runs from the event loop once showing is done, so the prompt does not start inside the show
    // event. With this as context the call is dropped if the screen is gone by then.
    QTimer::singleShot(0, this, [this] { afterFirstFrame(); });
}

void AppLockScreen::onDigit(const QString& digit)
{
    // The entry stays six long while it is checked and shaken, so this length test also refuses
    // digits typed meanwhile.
    if (m_lockedOut || m_entry.size() >= pinLength) return;
    Haptics::instance().lightImpact();
    m_entry.append(digit);
    refresh();
    if (m_entry.size() == pinLength) verifyPin();
}

void AppLockScreen::onBackspace()
{
    // Without the m_verifying test a deletion during the check would make room for another sixth
    // digit, and a second check would start beside the first.
    if (m_lockedOut || m_entry.isEmpty() || m_verifying) return;
    Haptics::instance().lightImpact();
    m_entry.chop(1);
    refresh();
}

QCoro::Task<void> AppLockScreen::verifyPin()
{
    // The screen can be destroyed during either wait below; no member may be touched after one
    // until this pointer has been checked.
    QPointer<AppLockScreen> self(this);
    m_verifying = true;
    auto unlockTask = AppLockService::instance().unlock(m_entry);
    const bool ok = co_await std::move(unlockTask);
    if (!self) co_return;
    if (ok) {
        m_verifying = false;
        m_entry.fill(u'0');
        m_entry.clear();
        // The callback may destroy the screen, so the entry is cleared before it and nothing of
        // the screen is used after it.
        if (m_onUnlocked) m_onUnlocked();
        co_return;
    }
    Haptics::instance().heavyImpact();
    m_shakeAnimation.stop();
    m_shakeAnimation.setDuration(static_cast<int>(m_shakeDuration.count()));
    m_shakeAnimation.start();
    // Waits as long as the shake lasts, with the full entry still shown and m_verifying still set,
    // so the keypad ignores input until the entry is cleared.
    auto shake = QCoro::sleepFor(m_shakeDuration);
    co_await std::move(shake);
    if (!self) co_return;
    // The wait and the animation run on separate timers. If the wait ends first, stopping the
    // animation early emits no finished signal, so the dots are centred by hand.
    m_shakeAnimation.stop();
    placeDots();
    m_verifying = false;
    m_entry.fill(u'0');
    m_entry.clear();
    // The service has counted this failure already; the countdown starts only here, after the
    // shake.
    if (AppLockService::instance().lockoutRemaining().count() > 0) startLockout();
    refresh();
}

void AppLockScreen::startLockout()
{
    m_lockedOut = true;
    tick();
}

void AppLockScreen::tick()
{
    const qint64 left = AppLockService::instance().lockoutRemaining().count();
    // The lockout is over: the service is told to drop the old failures, and the keypad is enabled
    // again through refresh().
    if (left <= 0) {
        m_countdown.stop();
        AppLockService::instance().endLockout();
        m_lockedOut = false;
        m_secondsLeft = 30;
        refresh();
        return;
    }
    // Rounds up, so the display does not reach 0 while time is left. With 29,400 ms left it shows
    // 30, and the timer is set to 29,400 - 29,000 = 400 ms, the moment the display should turn to
    // 29.
    m_secondsLeft = static_cast<int>((left + 999) / 1000);
    const qint64 toNextSecond = left - (m_secondsLeft - 1) * 1000;
    m_countdown.start(std::chrono::milliseconds(toNextSecond));
    refresh();
}

QCoro::Task<void> AppLockScreen::afterFirstFrame()
{
    QPointer<AppLockScreen> self(this);
    AppLockService& service = AppLockService::instance();
    auto isBiometricAvailableTask = service.isBiometricAvailable();
    const bool biometrics = co_await std::move(isBiometricAvailableTask);
    if (!self) co_return;
    // Both the device and the user's setting must allow it.
    m_biometric = biometrics && AppLockService::instance().isBiometricEnabled();
    refresh();
    // Not awaited: the task runs on by itself, so the question about the device password below
    // does not wait for the user to answer the prompt.
    if (m_biometric) tryBiometric();
    auto isDevicePasswordAvailableTask = AppLockService::instance().isDevicePasswordAvailable();
    const bool password = co_await std::move(isDevicePasswordAvailableTask);
    if (!self) co_return;
    m_devicePassword = password;
    refresh();
}

QCoro::Task<void> AppLockScreen::tryBiometric()
{
    QPointer<AppLockScreen> self(this);
    auto unlockWithBiometricTask = AppLockService::instance().unlockWithBiometric();
    const bool ok = co_await std::move(unlockWithBiometricTask);
    // A refused or failed prompt shows no message; the keypad stays as it is.
    if (ok && self && m_onUnlocked) m_onUnlocked();
}

QCoro::Task<void> AppLockScreen::tryDevicePassword()
{
    QPointer<AppLockScreen> self(this);
    // The password prompt is a sheet of the window: it must open above this layer.
    QPointer<OverlayHost> host = OverlayHost::of(this);
    if (host) host->setOverlaysAboveLayers(true);
    // The task starts at the call and runs to its first suspension, so the raised overlays apply
    // to a prompt opened in that stretch. The flag is taken back before the wait, not after it.
    auto unlock = AppLockService::instance().unlockWithDevicePassword();
    if (host) host->setOverlaysAboveLayers(false);
    const bool ok = co_await std::move(unlock);
    if (ok && self && m_onUnlocked) m_onUnlocked();
}

// The one place where state reaches the widgets. It sets all of them from the current fields, so
// it can be called at any time and any number of times.
void AppLockScreen::refresh()
{
    const AppLockService& service = AppLockService::instance();
    m_dots->setFilled(static_cast<int>(m_entry.size()));
    m_subtitle->setText(m_lockedOut ? QStringLiteral("Too many attempts") : QStringLiteral("Enter your PIN"));
    m_countdownLine->setText(QStringLiteral("Wait ") + QString::number(m_secondsLeft) +
                             QStringLiteral("s before trying again"));
    m_countdownLine->setVisible(m_lockedOut);
    // True for a missing hash and for a store that could not be read. Either one opens the way in
    // by device password, but only the first shows the missing line, and not while the countdown
    // takes its place.
    const bool cannotCheck = service.pinCheck() != AppLockService::PinCheck::available;
    m_missingLine->setVisible(service.pinCheck() == AppLockService::PinCheck::missing && !m_lockedOut);
    for (QAbstractButton* key : m_keys) key->setEnabled(!m_lockedOut);
    m_biometricKey->setVisible(m_biometric);
    m_biometricButton->setVisible(m_biometric);
    m_biometricButton->setEnabled(!m_lockedOut);
    m_devicePasswordButton->setVisible(cannotCheck && m_devicePassword);
    m_devicePasswordButton->setEnabled(!m_lockedOut);
}

// Takes the focus back when it moves to something under this screen, so keyboard input does not
// reach the covered page. A null widget, a hidden screen, its own children and other windows are
// left alone.
void AppLockScreen::keepFocus(QWidget* now)
{
    if (!now || !isVisible() || now == this || isAncestorOf(now) || now->window() != window()) return;
    // Widgets stacked above this layer (its own prompts) may hold the focus; nothing under it.
    if (QWidget* parent = parentWidget()) {
        // Qt keeps sibling widgets in stacking order in the child list, so those after this screen
        // lie above it.
        const QObjectList siblings = parent->children();
        const qsizetype mine = siblings.indexOf(this);
        for (qsizetype i = mine + 1; i < siblings.size(); ++i) {
            auto* above = qobject_cast<QWidget*>(siblings[i]);
            if (above && (above == now || above->isAncestorOf(now))) return;
        }
    }
    setFocus(Qt::OtherFocusReason);
}

} // namespace corvane
