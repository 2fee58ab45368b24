/*
 * Shows the one view that matches the wallet's state: a progress ring, the home shell, the
 * locked-wallet screen or a notice that leads to wallet setup. AppShell listens to
 * WalletProvider::changed; each signal goes through decide, and only a different branch rebuilds
 * the view, while an unchanged locked branch just gets its label and emblem refreshed. The locked
 * screen knows nothing of the provider: it works through callbacks in its Inputs, runs one unlock
 * attempt at a time and waits for the shell to replace it once the wallet reports unlocked. Setup
 * and restore leave the shell by loading the needed screens first and then pushing routes on the
 * navigator.
 */
#include "screens/app_shell.h"

#include "core/vault_service.h"
#include "platform/haptics.h"
#include "screens/screen_registry.h"
#include "screens/unavailable_screen_page.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/pressable.h"
#include "ui_kit/theme.h"
#include "ui_kit/ui_icon.h"
#include "utils/wallet_ui_colors.h"

#include <QEasingCurve>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace corvane {

namespace {

// Colours in QRgb form with full alpha, read through QColor::fromRgba. The disabled fill and the
// enabled secondary border share a value but are separate names, so either can change without the
// other.
constexpr QRgb kDisabledFill = 0xFF2E4268;
constexpr QRgb kSecondaryBorder = 0xFF2E4268;
constexpr QRgb kSecondaryBorderDisabled = 0xFF0B1220;
constexpr QRgb kFootnote = 0xFF243858;

/// Curves.easeOut: a cubic from (0, 0) through (0.58, 1).
QEasingCurve easeOut()
{
    // Qt takes the two control points and then the end point, and a spline used for easing must
    // end at (1, 1). Halfway along the segment x is 0.375 * 0.58 + 0.125 = 0.3425 and y is 0.5, so
    // half of the change is done after about a third of the time.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// The emblem uses fingerprint and padlock; the unlock buttons use face and password.
enum class ShellIcon { fingerprint, padlock, face, password };

// Draws an icon on a 24 by 24 grid scaled to the box. The scale comes from the width alone, so the
// box should be square. An 18-point box gives 0.75 points per unit and a 1.35-point stroke; a
// 40-point box gives strokes of 3 points. The painter's state is saved and restored, so callers
// keep their own pen and brush.
void paintShellIcon(QPainter& p, ShellIcon icon, const QRectF& box, const QColor& colour)
{
    const qreal u = box.width() / 24.0;
    auto at = [&](qreal x, qreal y) { return QPointF(box.left() + x * u, box.top() + y * u); };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.8 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case ShellIcon::fingerprint:
        // Four arcs around (12, 13), open at the bottom. Qt counts angles in sixteenths of a
        // degree and a negative span runs clockwise: ring 0 has radius 3 and goes from 200 to -20
        // degrees, ring 3 has radius 10.8 and goes from 170 to 10. Each is centred on 90 degrees,
        // so the print stays symmetric.
        for (int ring = 0; ring < 4; ++ring) {
            const qreal r = (3 + ring * 2.6) * u;
            const QPointF c = at(12, 13);
            p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), (200 - ring * 10) * 16, -(220 - ring * 20) * 16);
        }
        p.drawLine(at(12, 11), at(12, 16));
        break;
    case ShellIcon::padlock: {
        p.drawRoundedRect(QRectF(at(5, 10.5), at(19, 21)), 2.2 * u, 2.2 * u);
        QPainterPath shackle;
        shackle.moveTo(at(8, 10.5));
        shackle.lineTo(at(8, 7.5));
        // The arc's rectangle is centred on (12, 7.5) with radius 4, so its start at 180 degrees
        // meets the end of the left leg at (8, 7.5). The clockwise half turn passes over the top
        // and ends at (16, 7.5), above the right leg.
        shackle.arcTo(QRectF(at(8, 3.5), at(16, 11.5)), 180, -180);
        shackle.lineTo(at(16, 10.5));
        p.drawPath(shackle);
        p.drawLine(at(12, 14.5), at(12, 17));
        break;
    }
    case ShellIcon::face:
        p.drawRoundedRect(QRectF(at(3, 3), at(21, 21)), 5 * u, 5 * u);
        // A point drawn with a round cap becomes a dot as wide as the pen, which makes the eyes.
        p.drawPoint(at(9, 10));
        p.drawPoint(at(15, 10));
        // Runs counter-clockwise from 200 to 340 degrees, through the bottom of the ellipse, which
        // gives the smile.
        p.drawArc(QRectF(at(8, 11), at(16, 17)), 200 * 16, 140 * 16);
        break;
    case ShellIcon::password:
        p.drawRoundedRect(QRectF(at(2, 6.5), at(22, 17.5)), 3 * u, 3 * u);
        // The dots are filled rather than outlined, so brush and pen are swapped here; the restore
        // below undoes that for the caller.
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) p.drawEllipse(at(7 + i * 5, 12), 1.4 * u, 1.4 * u);
        break;
    }
    p.restore();
}

/// The application icon: a rounded square in the brand gradient with the wallet mark.
class AppIconView : public QWidget {
public:
    explicit AppIconView(QWidget* parent) : QWidget(parent) { setFixedSize(80, 80); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, width(), height());
        fill.setColorAt(0, WalletUiColors::primary());
        fill.setColorAt(1, WalletUiColors::primaryStrong());
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 20, 20);
        p.fillPath(shape, fill);
        UiIcon(Glyph::wallet).paint(p, QRectF(20, 20, 40, 40), Qt::white);
    }
};

/// A plain page for a screen this build cannot show.
QWidget* unavailablePage(const QString& name)
{
    // Made without a parent: whoever receives the page, a route or the shell, has to take it over.
    auto* page = new UnavailableScreenPage(name);
    page->setObjectName(QStringLiteral("screenUnavailable"));
    return page;
}

/// The entry's screen when it can be built now, else the plain page; a screen that throws
/// while it is built gets the route's fallback view.
Route::Builder pageOf(ScreenEntry<> ScreenRegistry::* member)
{
    // The registry is read when the route builds its page, not when the route is created, so a
    // module that became ready in between is used.
    return [member]() -> QWidget* {
        const ScreenEntry<>& entry = ScreenRegistry::instance().*member;
        if (!entry.isReady()) return unavailablePage(entry.name());
        return entry.build();
    };
}

// Loads an entry's module and swallows any failure, so the caller's coroutine always continues.
// The outcome is not returned; it shows later, when the page builder asks the entry whether it is
// ready.
QCoro::Task<void> loadQuietly(ScreenEntry<> ScreenRegistry::* member)
{
    try {
        auto loading = (ScreenRegistry::instance().*member).load();
        co_await std::move(loading);
    } catch (...) {
        // The page then says the screen is unavailable.
    }
}

/// Replaces the stack with the wallet setup chooser and, for a restore, opens the import
/// screen above it. Modules load first; nothing happens when `opener` went away meanwhile.
QCoro::Task<void> openSetup(QPointer<Navigator> navigator, QPointer<QWidget> opener, bool import)
{
    // Both modules are loaded before the stack is touched, so the current view stays in place
    // while waiting. The parameters are held by value in the coroutine's frame as guarded
    // pointers, since either widget may be deleted during a wait.
    auto chooserLoading = loadQuietly(&ScreenRegistry::onboardScreen);
    co_await std::move(chooserLoading);
    if (import) {
        auto importLoading = loadQuietly(&ScreenRegistry::importWalletScreen);
        co_await std::move(importLoading);
    }
    // An opener that is hidden by now means the user has moved on, and replacing the stack would
    // pull them away from where they are. A null navigator, when none was found at the start, ends
    // here too.
    if (!navigator || !opener || !opener->isVisible()) co_return;
    const ScreenRegistry& registry = ScreenRegistry::instance();
    // The chooser goes in first and the import screen on top of it, so leaving the import screen
    // uncovers the chooser and not the old stack.
    navigator->pushAndRemoveUntil(new WalletPageRoute(pageOf(&ScreenRegistry::onboardScreen), registry.onboardScreen.name()));
    if (import) navigator->push(new WalletPageRoute(pageOf(&ScreenRegistry::importWalletScreen), registry.importWalletScreen.name()));
}

// Prefers the navigator the widget sits in and falls back to the root one. openSetup checks the
// result for null.
Navigator* navigatorFor(const QWidget* widget)
{
    Navigator* navigator = Navigator::of(widget);
    return navigator ? navigator : Navigator::root();
}

/// The notice's 40-point wallet outline in grey.
class NoticeIcon : public QWidget {
public:
    explicit NoticeIcon(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("missingWalletIcon"));
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        UiIcon(Glyph::wallet).paint(p, QRectF(rect()), QColor::fromRgba(WalletUiColors::muted));
    }
};

/// Gives its one child the centred column of the app shell.
class CenteredColumn : public QWidget {
public:
    // Takes over a view that was built without a parent. setParent hides a widget, so it must be
    // shown again explicitly. The column stays transparent, and the shell's background shows at
    // its sides.
    CenteredColumn(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child)
    {
        child->setParent(this);
        child->show();
    }

protected:
    void resizeEvent(QResizeEvent*) override { m_child->setGeometry(AppShell::centeredShellContent(size())); }

private:
    QWidget* m_child;
};

} // namespace

// ---- the locked-wallet screen's parts ------------------------------------------------------

/// `_UnlockButton`: 52 points high, radius 14, an 18-point icon and the label, centred.
class LockedWalletUnlockButton : public Pressable {
public:
    LockedWalletUnlockButton(ShellIcon icon, bool primary, QWidget* parent) : Pressable(parent), m_icon(icon), m_primary(primary)
    {
        setFixedHeight(52);
        setInkRadius(14);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(120);
    }
    // Sets the text that paintContent draws and the accessible name together, so assistive tools
    // announce "Unlocking..." as well when the label changes.
    void setLabel(const QString& label)
    {
        setText(label);
        setAccessibleName(label);
        update();
    }
    bool isPrimary() const { return m_primary; }

protected:
    void paintContent(QPainter& p) override
    {
        const bool enabled = isEnabled();
        // The half-point inset puts the centre of the 1-point border on pixel centres, so the line
        // is sharp and not cut off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = roundedShape(box, 14);
        QColor ink = Qt::white;
        if (m_primary) {
            p.fillPath(shape, enabled ? WalletUiColors::primary() : QColor::fromRgba(kDisabledFill));
        } else {
            p.setPen(QPen(QColor::fromRgba(enabled ? kSecondaryBorder : kSecondaryBorderDisabled), 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(shape);
            ink = QColor::fromRgba(WalletUiColors::muted);
        }
        // The press effect lies over the fill but under icon and label, which keeps both readable
        // while pressed.
        paintInk(p, shape);
        const QFont font = Theme::current().font(TextStyle{15, 600});
        const QFontMetrics fm(font);
        // The space for text is the width less 16 points at each side and 26 for the icon and its
        // gap. At a width of 300 that leaves 242; a label 100 wide makes a group of 126, so the
        // icon starts at 87 and the text at 113. The floor of zero covers a button narrower than
        // its padding.
        const QString label = fm.elidedText(text(), Qt::ElideRight, std::max(0, width() - 32 - 26));
        const int group = 18 + 8 + fm.horizontalAdvance(label);
        const qreal left = (width() - group) / 2.0;
        paintShellIcon(p, m_icon, QRectF(left, (height() - 18) / 2.0, 18, 18), ink);
        p.setPen(ink);
        p.setFont(font);
        p.drawText(QRectF(left + 26, 0, fm.horizontalAdvance(label) + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    }

private:
    ShellIcon m_icon;
    bool m_primary;
};

/// The emblem's disc and icon; the pulse ring around it is painted by the column, behind
/// everything, because the ring grows past the emblem's own box.
class LockedWalletEmblem : public QWidget {
public:
    explicit LockedWalletEmblem(QWidget* parent) : QWidget(parent) { setFixedSize(100, 100); }
    // Returns early when nothing changed, because the screen's refresh calls this on every update,
    // whether or not the emblem is affected.
    void setState(bool fingerprint, bool busy)
    {
        if (fingerprint == m_fingerprint && busy == m_busy) return;
        m_fingerprint = fingerprint;
        m_busy = busy;
        update();
    }
    bool showsFingerprint() const { return m_fingerprint; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor brand = WalletUiColors::primary();
        // With its 1.5-point stroke the disc covers 10 to 90 in the 100-point box, so it is
        // centred and leaves a margin of 10.
        const QRectF disc(10.75, 10.75, 78.5, 78.5);
        p.setPen(QPen(WalletUiColors::at(brand, 0.5), 1.5));
        p.setBrush(WalletUiColors::at(brand, 0.22));
        p.drawEllipse(disc);
        const QColor ink = m_busy ? WalletUiColors::at(QColor(Qt::white), 0.5) : QColor(Qt::white);
        paintShellIcon(p, m_fingerprint ? ShellIcon::fingerprint : ShellIcon::padlock, QRectF(30, 30, 40, 40), ink);
    }

private:
    bool m_fingerprint = false;
    bool m_busy = false;
};

namespace {

/// The scrolling column's content: paints the pulse ring behind its children.
class LockedWalletContent : public QWidget {
public:
    LockedWalletContent(LockedWalletScreen* screen, QWidget* parent) : QWidget(parent), m_screen(screen) {}
    void setEmblem(QWidget* emblem) { m_emblem = emblem; }
    // The area one animation step has to repaint. At its largest the ring has radius 49 * 1.45 =
    // 71.05 and a stroke of 2.9, so it reaches about 72.5 from the centre; 76 covers that with
    // room for antialiasing. If the pulse is made larger, this must grow too, or traces of the old
    // ring stay behind. Empty until setEmblem was called.
    QRect ringBounds() const
    {
        if (!m_emblem) return {};
        const QPoint c = m_emblem->geometry().center();
        return QRect(c.x() - 76, c.y() - 76, 153, 153);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_emblem) return;
        const qreal opacity = m_screen->pulseOpacity();
        if (opacity <= 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The radius of 49 and the stroke both grow with the pulse scale. The centre is taken in
        // floating point, because QRect::center rounds to whole points and would shift the ring
        // off the disc.
        const QPointF c = QRectF(m_emblem->geometry()).center();
        const qreal r = 49 * m_screen->pulseScale();
        p.setPen(QPen(WalletUiColors::at(WalletUiColors::primary(), opacity), 2 * m_screen->pulseScale()));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, r, r);
    }

private:
    LockedWalletScreen* m_screen;
    QWidget* m_emblem = nullptr;
};

/// A fixed space with its compact and normal heights.
class ShellSpace : public QWidget {
public:
    ShellSpace(int compact, int normal, QWidget* parent) : QWidget(parent), m_compact(compact), m_normal(normal)
    {
        setCompact(false);
    }
    void setCompact(bool compact) { setFixedHeight(compact ? m_compact : m_normal); }

private:
    int m_compact;
    int m_normal;
};

} // namespace

// ---- LockedWalletScreen ----------------------------------------------------------------------

const QString LockedWalletScreen::unlockFailedText = QStringLiteral(
    "Unable to unlock wallet on this device. If this is a new install, create or import a wallet again.");
const QString LockedWalletScreen::vaultCorruptedText = QStringLiteral(
    "Wallet data could not be decrypted. Your funds are safe — please restore access using your backup phrase.");

LockedWalletScreen::LockedWalletScreen(Inputs inputs, QWidget* parent) : QWidget(parent), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("lockedWalletScreen"));
    // Promises Qt that paintEvent covers every pixel, so nothing is erased beforehand. paintEvent
    // must therefore go on filling the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new WalletScrollArea(this);
    outer->addWidget(m_scroll);
    auto* content = new LockedWalletContent(this, nullptr);
    m_content = content;

    const AppTheme& t = Theme::current();
    const QColor grey = QColor::fromRgba(WalletUiColors::muted);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(32, 0, 32, 0);
    column->setSpacing(0);
    // Adds a flexible gap and records it in m_spaces, so applyCompact can switch all of them.
    // Together the six gaps take 156 points normally and 88 when compact, which saves 68 on a
    // short window.
    auto space = [&](int compact, int normal) {
        auto* s = new ShellSpace(compact, normal, content);
        m_spaces.append(s);
        column->addWidget(s);
    };
    // This stretch and the one at the end share the spare height equally and centre the column.
    // They only have something to share because applyCompact makes the content at least as tall as
    // the viewport.
    column->addStretch(1);
    space(18, 36);
    column->addWidget(new AppIconView(content), 0, Qt::AlignHCenter);
    column->addSpacing(20);
    auto* name = new StyledLabel(QStringLiteral("CORVANE"), TextStyle{24, 900, 1.2}, content);
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    m_accountLabel = new StyledLabel(m_inputs.accountLabel, t.bodyMedium.withColor(grey), content);
    m_accountLabel->setObjectName(QStringLiteral("lockedAccountLabel"));
    m_accountLabel->setAlignment(Qt::AlignHCenter);
    m_accountLabel->setElide(true);
    column->addWidget(m_accountLabel);
    space(18, 28);
    m_emblem = new LockedWalletEmblem(content);
    m_emblem->setObjectName(QStringLiteral("lockedEmblem"));
    content->setEmblem(m_emblem);
    column->addWidget(m_emblem, 0, Qt::AlignHCenter);
    space(12, 20);
    m_status = new StyledLabel(QString(), t.bodyMedium.withColor(grey), content);
    m_status->setObjectName(QStringLiteral("lockedStatus"));
    m_status->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_status, 0, Qt::AlignHCenter);
    m_errorLine = new StyledLabel(QString(), t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::error)), content);
    m_errorLine->setObjectName(QStringLiteral("lockedError"));
    m_errorLine->setAlignment(Qt::AlignHCenter);
    m_errorLine->setWordWrap(true);
    m_errorLine->setContentsMargins(0, 8, 0, 0);
    column->addWidget(m_errorLine);
    space(16, 32);
    m_restore = new LockedWalletUnlockButton(ShellIcon::password, true, content);
    m_restore->setObjectName(QStringLiteral("lockedRestore"));
    m_restore->setLabel(QStringLiteral("Restore Wallet"));
    m_restore->setHaptic(HapticKind::lightImpact);
    m_restore->setOnTap([this] {
        if (m_inputs.restore) m_inputs.restore();
    });
    column->addWidget(m_restore);
    m_primary = new LockedWalletUnlockButton(ShellIcon::face, true, content);
    m_primary->setObjectName(QStringLiteral("lockedPrimary"));
    m_primary->setOnTap([this] { handleUnlock(); });
    column->addWidget(m_primary);
    column->addSpacing(10);
    m_secondary = new LockedWalletUnlockButton(ShellIcon::password, false, content);
    m_secondary->setObjectName(QStringLiteral("lockedSecondary"));
    m_secondary->setOnTap([this] {
        // The same three conditions choose the label in secondaryUnlockLabel. Keep the two in
        // step, or the button will say one thing and do another.
        const bool fallback = m_inputs.fallbackAllowed && m_inputs.biometricUnlock && m_inputs.fallback;
        if (fallback) handleFallbackUnlock();
        else handleUnlock();
    });
    column->addWidget(m_secondary);
    space(14, 24);
    auto* footnote = new StyledLabel(QStringLiteral("256-bit encrypted · Non-custodial"),
                                     t.bodySmall.withColor(QColor::fromRgba(kFootnote)), content);
    footnote->setAlignment(Qt::AlignHCenter);
    column->addWidget(footnote, 0, Qt::AlignHCenter);
    space(10, 16);
    column->addStretch(1);
    m_scroll->setContent(content);
    // The layout resizes the viewport separately from this screen, so watching its resize keeps
    // the content's minimum height right.
    m_scroll->viewport()->installEventFilter(this);

    m_pulse.setStartValue(0.0);
    m_pulse.setEndValue(1.0);
    m_pulse.setDuration(pulsePeriodMs);
    m_pulse.setLoopCount(-1);
    // Repaints just the ring's area at each step instead of the whole column.
    connect(&m_pulse, &QVariantAnimation::valueChanged, this,
            [content] { content->update(content->ringBounds()); });
    m_pulse.start();

    // Gives the buttons their first labels and hides what does not belong to the initial state,
    // such as the restore button and the empty error line.
    refresh();
}

LockedWalletScreen::~LockedWalletScreen() { m_pulse.stop(); }

// Grows from 1 to 1.45 over one period while pulseOpacity falls from 0.6 to 0 on the same curve.
// At 34% of the period the curve is at 0.5, giving a scale of 1.225 and an opacity of 0.3. Since
// the ring has faded out at the end, the jump back to the start is not seen.
qreal LockedWalletScreen::pulseScale() const
{
    static const QEasingCurve curve = easeOut();
    return 1.0 + 0.45 * curve.valueForProgress(m_pulse.currentValue().toReal());
}

qreal LockedWalletScreen::pulseOpacity() const
{
    static const QEasingCurve curve = easeOut();
    return 0.6 * (1.0 - curve.valueForProgress(m_pulse.currentValue().toReal()));
}

// Depends on biometricUnlock, not on biometricsEnrolled, which only selects the emblem's icon. The
// two can differ: AppShell passes biometricUnlock as false, so the label is "Unlock Wallet" even
// when the emblem shows a fingerprint.
QString LockedWalletScreen::primaryUnlockLabel() const
{
    return m_inputs.biometricUnlock ? QStringLiteral("Unlock with Touch ID") : QStringLiteral("Unlock Wallet");
}

QString LockedWalletScreen::secondaryUnlockLabel() const
{
    if (m_inputs.biometricUnlock && m_inputs.fallbackAllowed && m_inputs.fallback)
        return QStringLiteral("Continue without biometrics");
    return QStringLiteral("Continue");
}

void LockedWalletScreen::setAccountLabel(const QString& label)
{
    m_inputs.accountLabel = label;
    m_accountLabel->setText(label);
}

// Can be called during an attempt: refresh rebuilds the view from the stored busy, error and
// corruption fields, so none of them is lost.
void LockedWalletScreen::setBiometricsEnrolled(bool enrolled)
{
    m_inputs.biometricsEnrolled = enrolled;
    refresh();
}

void LockedWalletScreen::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), QColor::fromRgba(WalletUiColors::pageBackground));
}

void LockedWalletScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Later show events, such as after being hidden, must not start another attempt by themselves.
    if (m_firstFrameSeen) return;
    m_firstFrameSeen = true;
    // After the first frame: exactly one attempt of its own.
    QTimer::singleShot(0, this, [this] { handleUnlock(); });
}

void LockedWalletScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyCompact();
}

bool LockedWalletScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) applyCompact();
    return QWidget::eventFilter(watched, event);
}

// Runs on every resize, so the gaps are only touched when the threshold is crossed, while the
// minimum height is always updated.
void LockedWalletScreen::applyCompact()
{
    const bool compact = height() < compactBelowHeight;
    if (compact != m_compact) {
        m_compact = compact;
        // The cast holds because the constructor's space helper adds only ShellSpace objects to
        // this list.
        for (QWidget* s : std::as_const(m_spaces)) static_cast<ShellSpace*>(s)->setCompact(compact);
    }
    // The column is at least as tall as the view, so its content sits centred in it.
    m_content->setMinimumHeight(m_scroll->viewport()->height());
}

QCoro::Task<void> LockedWalletScreen::handleUnlock() { return runAttempt(m_inputs.unlock); }

QCoro::Task<void> LockedWalletScreen::handleFallbackUnlock() { return runAttempt(m_inputs.fallback); }

// The one path for both buttons and the automatic attempt. The action is taken by value so that
// the callable, and what it captured, stays alive in this coroutine's frame even if the screen and
// its Inputs are deleted during the wait.
QCoro::Task<void> LockedWalletScreen::runAttempt(UnlockAction action)
{
    // A second tap during an attempt is ignored, and so is a missing action; AppShell, for
    // instance, sets no fallback.
    if (m_busy || !action) co_return;
    QPointer<LockedWalletScreen> self(this);
    Haptics::instance().selectionClick();
    m_busy = true;
    // Clears the last result before waiting, so a retry after a corrupted vault brings the primary
    // button and status line back and hides the restore button.
    m_error.clear();
    m_vaultCorrupted = false;
    refresh();

    bool ok = false;
    bool corrupted = false;
    // Corruption has its own exception because it leads to a different message and offers the
    // restore. Any other exception counts as a plain failure and must not leave the coroutine, as
    // m_busy would then stay set.
    try {
        auto actionTask = action();
        ok = co_await std::move(actionTask);
    } catch (const VaultCorruptedException&) {
        corrupted = true;
    } catch (...) {
        ok = false;
    }
    // The screen may have been deleted during the wait, so no member can be read before this
    // check.
    if (!self) co_return;

    if (ok && !corrupted) {
        // A true result alone does not prove the wallet is open, so the owner is asked for its
        // actual state. Without an outcome callback, success is taken as unlocked.
        const UnlockOutcome outcome = m_inputs.outcome ? m_inputs.outcome() : UnlockOutcome::unlocked;
        if (outcome == UnlockOutcome::unlocked) {
            // Stays busy: the owner replaces the screen once wallet state reports unlocked.
            Haptics::instance().lightImpact();
            co_return;
        }
        if (outcome == UnlockOutcome::stillLocked) {
            // A lock came while the attempt ran: ready for the next one.
            m_busy = false;
            refresh();
            co_return;
        }
        // What remains is an attempt that reported success while the vault turned out to be
        // corrupted; it is shown like the exception above.
        corrupted = true;
    }
    Haptics::instance().vibrate();
    m_busy = false;
    m_vaultCorrupted = corrupted;
    m_error = corrupted ? vaultCorruptedText : unlockFailedText;
    refresh();
}

// Derives the whole view from the inputs and the busy, error and corruption fields, so every
// change of these has to be followed by a call. With a corrupted vault the restore button takes
// the primary button's place and the status line goes, but the secondary button stays and can
// still start an attempt.
void LockedWalletScreen::refresh()
{
    m_emblem->setState(m_inputs.biometricsEnrolled, m_busy);
    m_status->setText(m_busy ? QStringLiteral("Unlocking...") : QStringLiteral("Tap to continue"));
    m_status->setVisible(!m_vaultCorrupted);
    m_errorLine->setText(m_error);
    m_errorLine->setTextStyle(Theme::current().bodySmall.withColor(
        QColor::fromRgba(m_vaultCorrupted ? WalletUiColors::warning : WalletUiColors::error)));
    m_errorLine->setVisible(!m_error.isEmpty());
    m_primary->setLabel(m_busy ? QStringLiteral("Unlocking...") : primaryUnlockLabel());
    m_primary->setEnabled(!m_busy);
    m_primary->setVisible(!m_vaultCorrupted);
    m_restore->setVisible(m_vaultCorrupted);
    m_restore->setEnabled(static_cast<bool>(m_inputs.restore));
    m_secondary->setLabel(secondaryUnlockLabel());
    m_secondary->setEnabled(!m_busy);
}

// ---- AppShell --------------------------------------------------------------------------------

AppShell::AppShell(WalletProvider& wallet, QWidget* parent) : QWidget(parent), m_wallet(&wallet)
{
    setObjectName(QStringLiteral("appShell"));
    connect(&wallet, &WalletProvider::changed, this, &AppShell::follow);
    follow();
}

AppShell::~AppShell() = default;

// Searches the children because the current view is the centring column around the locked screen,
// not the screen itself. Null in every other branch.
LockedWalletScreen* AppShell::lockedScreen() const
{
    if (m_branch != Branch::locked || !m_current) return nullptr;
    return m_current->findChild<LockedWalletScreen*>();
}

// The column fills the full height and is centred once the window is wider than columnMaxWidth:
// 100 points more leave 50 on each side. Narrower windows give it their full width.
QRect AppShell::centeredShellContent(const QSize& size)
{
    const int width = std::min(size.width(), columnMaxWidth);
    return QRect((size.width() - width) / 2, 0, width, size.height());
}

// The order matters. While the provider is missing or still starting, its other answers are not
// asked for; a held lock comes next, so that locking the application does not swap the home shell
// for the locked screen; missing wallet data is checked before the lock state, as there would be
// nothing to unlock.
AppShell::Branch AppShell::decide() const
{
    if (!m_wallet || m_wallet->isBootstrapping()) return Branch::starting;
    if (m_wallet->isLockHeld()) {
        // Under the application lock's cover: the home shell stays built with its state, and
        // nothing else is opened (its release unlocks the wallet).
        if (m_built && m_branch == Branch::home) return Branch::home;
        return Branch::starting;
    }
    if (!m_wallet->hasWalletMaterial()) return Branch::noWallet;
    return m_wallet->isLocked() ? Branch::locked : Branch::home;
}

void AppShell::follow()
{
    const Branch next = decide();
    // The view is kept while the branch stays the same. Rebuilding it on each signal would drop a
    // running attempt's state and error text, and the new locked screen would start an attempt of
    // its own.
    if (!m_built || next != m_branch) {
        showBranch(next);
        return;
    }
    if (LockedWalletScreen* locked = lockedScreen()) {
        locked->setAccountLabel(m_wallet->labelForAccount(m_wallet->currentAccountIndex()));
        locked->setBiometricsEnrolled(m_wallet->biometricsAvailable());
    }
}

void AppShell::showBranch(Branch branch)
{
    if (m_current) {
        // Not deleted at once: the old view may be inside one of its own handlers.
        m_current->hide();
        m_current->deleteLater();
    }
    m_branch = branch;
    m_built = true;
    QWidget* view = nullptr;
    switch (branch) {
    case Branch::starting: {
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        auto* ring = new ProgressRing(24, 2, box);
        ring->setObjectName(QStringLiteral("appShellProgress"));
        layout->addWidget(ring, 0, Qt::AlignCenter);
        view = new CenteredColumn(box, this);
        break;
    }
    case Branch::home: view = buildHome(); break;
    case Branch::locked: view = new CenteredColumn(buildLocked(), this); break;
    case Branch::noWallet: view = new CenteredColumn(buildNotice(), this); break;
    }
    // The home view arrives without a parent, and setParent leaves a widget hidden. It is
    // therefore placed first and shown last, so it appears at its final size.
    view->setParent(this);
    m_current = view;
    placeCurrent();
    view->show();
    // paintEvent depends on the branch, so the shell's own background has to be repainted as well.
    QWidget::update();
}

// Always returns a view: an entry that is not ready, throws while building or returns null gives
// the plain page instead.
QWidget* AppShell::buildHome()
{
    const ScreenEntry<>& entry = ScreenRegistry::instance().homeShell;
    QWidget* shell = nullptr;
    if (entry.isReady()) {
        try {
            shell = entry.build();
        } catch (...) {
            shell = nullptr;
        }
    }
    return shell ? shell : unavailablePage(entry.name());
}

// Called only for the locked branch, which decide returns only with a provider present, so the
// pointer is used unchecked here. The callbacks run later and hold a guarded pointer, which they
// test each time.
QWidget* AppShell::buildLocked()
{
    QPointer<WalletProvider> wallet = m_wallet;
    LockedWalletScreen::Inputs inputs;
    inputs.accountLabel = wallet->labelForAccount(wallet->currentAccountIndex());
    inputs.biometricUnlock = false;
    inputs.biometricsEnrolled = wallet->biometricsAvailable();
    inputs.unlock = [wallet]() -> QCoro::Task<bool> {
        if (!wallet) co_return false;
        auto unlockWithAuthenticationPolicyTask = wallet->unlockWithAuthenticationPolicy();
        const bool ok = co_await std::move(unlockWithAuthenticationPolicyTask);
        co_return ok;
    };
    inputs.fallbackAllowed = false;
    inputs.outcome = [wallet] {
        using Outcome = LockedWalletScreen::UnlockOutcome;
        // A provider that is gone counts as unlocked, so the screen shows no error and simply
        // waits to be replaced. If the wallet is still locked, its data state separates a damaged
        // vault from a lock that came in again during the attempt.
        if (!wallet || !wallet->isLocked()) return Outcome::unlocked;
        return wallet->dataState() == WalletDataState::vaultCorrupted ? Outcome::vaultCorrupted : Outcome::stillLocked;
    };
    // Capturing the shell is fine because it is the parent of the view that holds this callback.
    inputs.restore = [this] { restoreWallet(); };
    return new LockedWalletScreen(std::move(inputs));
}

QWidget* AppShell::buildNotice()
{
    const AppTheme& t = Theme::current();
    auto* notice = new QWidget;
    notice->setObjectName(QStringLiteral("missingWalletNotice"));
    auto* column = new QVBoxLayout(notice);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(new NoticeIcon(notice), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto* heading = new StyledLabel(QStringLiteral("Wallet data is unavailable on this device"),
                                    t.titleMedium.withWeight(700).withColor(Qt::white), notice);
    heading->setAlignment(Qt::AlignHCenter);
    heading->setWordWrap(true);
    column->addWidget(heading);
    column->addSpacing(8);
    auto* line = new StyledLabel(QStringLiteral("Create a new wallet or import an existing one to continue."),
                                 t.bodyMedium.withColor(QColor::fromRgba(WalletUiColors::muted)), notice);
    line->setAlignment(Qt::AlignHCenter);
    line->setWordWrap(true);
    column->addWidget(line);
    column->addSpacing(24);
    auto* open = new FilledButton(QStringLiteral("Open Wallet Setup"), [this] { openWalletSetup(); },
                                  FilledButton::Variant::filled, notice);
    open->setObjectName(QStringLiteral("openWalletSetup"));
    column->addWidget(open, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return notice;
}

void AppShell::paintEvent(QPaintEvent*)
{
    // The home view is left to cover the shell itself; the other views are transparent columns
    // that need this background.
    if (m_branch == Branch::home) return;
    QPainter(this).fillRect(rect(), QColor::fromRgba(WalletUiColors::pageBackground));
}

void AppShell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCurrent();
}

void AppShell::placeCurrent()
{
    if (m_current) m_current->setGeometry(rect());
}

// The coroutine starts running at the call and continues without its returned task. The shell
// passes itself as the opener, so nothing is pushed if it has been deleted or hidden by the time
// the modules are loaded.
void AppShell::openWalletSetup() { openSetup(navigatorFor(this), this, false); }

void AppShell::restoreWallet() { openSetup(navigatorFor(this), this, true); }

} // namespace corvane
