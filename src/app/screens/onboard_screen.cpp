/*
 * Shows the start page: a logo, a title, a choice of 12 or 24 words and buttons that open the
 * create and import screens with a sideways slide. One animation, m_entry, runs from 0 to 1 and
 * applyEntry turns its value into opacity, offset and scale for the MotionEffect on each part; the
 * logo multiplies its own endless pulse into that. The effects must be attached before applyEntry
 * runs. The chosen option lives in m_wordCountIndex, which createWallet reads at the tap. The logo
 * follows the admin config and changes its picture when the URL changes.
 */
#include "screens/onboard_screen.h"

#include "screens/create_wallet_screen.h"
#include "screens/import_wallet_screen.h"
#include "screens/onboarding_widgets.h"
#include "state/admin_config_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/ipfs_fallback_image.h"

#include <QEasingCurve>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>

namespace corvane {

namespace {

constexpr int kLogoSize = 92;
constexpr int kLogoRadius = 26;
constexpr int kLogoMargin = 44;  // room for the glow and the pulse around the tile
// Three times kLogoSize (3 * 92 = 276), so the built-in picture is not enlarged on displays with a
// pixel ratio of up to 3.
constexpr int kLogoDecode = 276;

/// Progress of an interval [begin, end] of the entry, eased.
qreal intervalValue(qreal t, qreal begin, qreal end, QEasingCurve::Type curve)
{
    // For the interval 0.3 to 0.85 a t of 0.575 gives 0.5, and a t of 0.2 is clamped to 0. The
    // ends must differ, or this divides by zero.
    const qreal local = std::clamp((t - begin) / (end - begin), 0.0, 1.0);
    // The clamp applies to the input only: a curve such as OutBack may still return more than 1 on
    // its way.
    return QEasingCurve(curve).valueForProgress(local);
}

/// Draws its widget faded, moved down by a fraction of its own height and scaled around its
/// centre: the entry and pulse motion of the chooser's parts. `grow` widens what it may paint
/// around the widget, for an `underlay` drawn below it (the logo's glow) that moves with it.
class MotionEffect : public QGraphicsEffect {
public:
    using Underlay = std::function<void(QPainter&, const QRectF& widgetRect)>;

    // Starts fully visible, unmoved and unscaled, so an owner who wants a hidden start has to call
    // set() before the first paint.
    explicit MotionEffect(QObject* parent, QMarginsF grow = {}, Underlay underlay = {})
        : QGraphicsEffect(parent), m_grow(grow), m_underlay(std::move(underlay))
    {
    }
    void set(qreal opacity, qreal slideFraction, qreal scale)
    {
        // Skips the repaint when nothing moved, as on the ticks of the entry before or after a
        // part's own interval.
        if (opacity == m_opacity && slideFraction == m_slide && scale == m_scale) return;
        m_opacity = opacity;
        m_slide = slideFraction;
        m_scale = scale;
        update();
    }
    QRectF boundingRectFor(const QRectF& rect) const override
    {
        // Room for the scale's growth and the slide too.
        const qreal extra = rect.height() * 0.1 + 4;
        // Painting is confined to this rect, so it must cover the largest motion. For the 92-point
        // logo extra is 13.2, which with the margin of 44 leaves 57.2 on each side; the chooser's
        // slide of 0.08 of the height stays below the 0.1 allowed here. Raise it if a motion
        // grows.
        return rect.marginsAdded(m_grow).adjusted(-extra, -extra, extra, extra);
    }

protected:
    // Moves only the picture of the widget: its geometry, its layout and the area that takes taps
    // stay where they are.
    void draw(QPainter* painter) override
    {
        if (m_opacity <= 0) return;
        const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
        QPoint offset;
        // NoPad returns just the widget's own picture; the room added by boundingRectFor is used
        // by the underlay and the transform, not by this pixmap.
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (pixmap.isNull()) return;
        const qreal dpr = pixmap.devicePixelRatio();
        // The pixmap is measured in device pixels while the painter works in points: 184 pixels at
        // a ratio of 2 are 92 points.
        const QSizeF size(pixmap.width() / dpr, pixmap.height() / dpr);
        painter->save();
        // Multiplied, not assigned, so an opacity already set on the painter still counts.
        painter->setOpacity(painter->opacity() * m_opacity);
        painter->setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
        const QPointF centre = source.center();
        // Painter transforms apply in reverse order of the calls: the centre moves to the origin,
        // is scaled there, then goes back with the slide added. Scaling without this would pull
        // the widget towards the top left corner.
        painter->translate(centre.x(), centre.y() + m_slide * source.height());
        painter->scale(m_scale, m_scale);
        painter->translate(-centre.x(), -centre.y());
        // Drawn after the transform is set and before the pixmap, so it moves and scales with the
        // widget and lies beneath it.
        if (m_underlay) m_underlay(*painter, source);
        painter->drawPixmap(QRectF(offset, size), pixmap, QRectF(pixmap.rect()));
        painter->restore();
    }

private:
    QMarginsF m_grow;
    Underlay m_underlay;
    qreal m_opacity = 1;
    // A fraction of the widget's height, not points: 0.08 moves a widget 200 high down by 16.
    qreal m_slide = 0;
    qreal m_scale = 1;
};

/// The three soft glows behind the chooser, painted once per size into a cached picture.
class MeshGradientBackground : public QWidget {
public:
    explicit MeshGradientBackground(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Tells Qt not to clear the area first, so paintEvent has to cover each pixel; the opaque
        // fill in rebuild() makes sure of that.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void resizeEvent(QResizeEvent*) override { m_cache = QPixmap(); }
    void paintEvent(QPaintEvent*) override
    {
        // Compared in device pixels with the same expression that rebuild() uses, so both round
        // alike. Besides a resize this catches a move to a display with another pixel ratio; the
        // null pixmap left by resizeEvent differs as well.
        if (m_cache.size() != size() * devicePixelRatioF()) rebuild();
        QPainter(this).drawPixmap(0, 0, m_cache);
    }

private:
    /// A glow filling `box`, centred at `centre`, fading out over `radius`.
    static void glow(QPainter& p, const QRectF& box, const QColor& colour, QPointF centre, qreal radius)
    {
        QRadialGradient g(centre, radius);
        g.setColorAt(0, colour);
        // The end stop keeps the hue and lowers only the alpha, so the glow thins out without
        // changing colour.
        QColor clear = colour;
        clear.setAlphaF(0);
        g.setColorAt(1, clear);
        // Past the radius a gradient goes on with its last stop, here fully clear, so the corners
        // of the box stay as they were.
        p.fillRect(box, g);
    }
    void rebuild()
    {
        const qreal dpr = devicePixelRatioF();
        m_cache = QPixmap(size() * dpr);
        // Must be set before the painter opens, so that the coordinates below are in points and
        // not in device pixels.
        m_cache.setDevicePixelRatio(dpr);
        m_cache.fill(QColor::fromRgba(WalletUiColors::pageBackground));
        QPainter p(&m_cache);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal w = width();
        const qreal h = height();
        // Across the top: a 400-point band shifted 100 points above the edge, centred at its top,
        // its radius 0.8 of the band's height.
        const QRectF band(0, -100, w, 400);
        // The radius is 0.8 * 400 = 320 around a centre at y = -100, so the light ends 220 points
        // below the top edge.
        glow(p, band, WalletUiColors::at(WalletUiColors::primary(), 0.09), QPointF(w / 2, band.top()), 0.8 * band.height());
        const QRectF right(w - 300, h - 300, 300, 300);
        // The centre lies 150 from the right and bottom edges and the radius is 150, so the glow
        // has faded out just where it meets them. The left glow does the same with 100.
        glow(p, right, WalletUiColors::at(WalletUiColors::accentGlow(), 0.07), right.center(), 150);
        const QRectF left(0, h - 200, 200, 200);
        glow(p, left, WalletUiColors::at(WalletUiColors::success, 0.05), left.center(), 100);
    }
    QPixmap m_cache;
};

/// The product's own picture: a brand-coloured tile with the wallet mark, drawn at the
/// decode size once.
QImage builtInLogoImage()
{
    // Kept for the whole run and shared by each BuiltInLogo. builtFor records the brand colour it
    // was drawn with, so a change of colour redraws it at the next paint. The statics are not
    // locked, so this belongs on the GUI thread.
    static QImage image;
    static QRgb builtFor = 0;
    const QColor brand = WalletUiColors::primary();
    if (!image.isNull() && builtFor == brand.rgba()) return image;
    builtFor = brand.rgba();
    image = QImage(kLogoDecode, kLogoDecode, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, kLogoDecode, kLogoDecode);
    fill.setColorAt(0, WalletUiColors::shiftLightness(brand, 0.08));
    fill.setColorAt(1, WalletUiColors::primaryStrong());
    p.fillRect(image.rect(), fill);
    // An open ring with a dot: the mark.
    const QRectF ring(70, 70, 136, 136);
    p.setPen(QPen(Qt::white, 26, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: the arc starts
    // at 45 and spans 270 degrees, which leaves a gap of 90 facing right. The ring's box from 70
    // to 206 is centred on 138, half of kLogoDecode, so these numbers have to change with it.
    p.drawArc(ring, 45 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(138, 138), 18, 18);
    return image;
}

/// Shows the built-in picture. As the network view's placeholder it draws only once that
/// view has given up on its URL: nothing shows while the logo loads.
class BuiltInLogo : public QWidget {
public:
    explicit BuiltInLogo(bool onlyAsFallback, QWidget* parent = nullptr) : QWidget(parent), m_onlyAsFallback(onlyAsFallback)
    {
        setObjectName(QStringLiteral("builtInLogo"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override { return {4096, 4096}; }
    bool isShowingPicture() const
    {
        if (!m_onlyAsFallback) return true;
        // Expects the network view to be the direct parent. With another widget in between the
        // cast gives null and nothing is drawn.
        const auto* view = dynamic_cast<const IpfsFallbackImage*>(parentWidget());
        return view && view->showing() == IpfsFallbackImage::Showing::fallback;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!isShowingPicture()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(rect()), builtInLogoImage());
    }

private:
    bool m_onlyAsFallback;
};

/// `_WalletLogo`: the 92-point tile with its glow, its picture and its endless pulse.
class WalletLogo : public QWidget {
public:
    WalletLogo(QPointer<AdminConfigProvider> adminConfig, QWidget* parent)
        : QWidget(parent), m_adminConfig(std::move(adminConfig))
    {
        setObjectName(QStringLiteral("walletLogo"));
        setFixedSize(kLogoSize, kLogoSize);
        // The glow is handed to the effect because it lies outside the 92-point widget, where the
        // widget's own painting would be clipped.
        m_effect = new MotionEffect(this, QMarginsF(kLogoMargin, kLogoMargin, kLogoMargin, kLogoMargin), paintGlow);
        setGraphicsEffect(m_effect);
        m_pulse.setStartValue(1.0);
        m_pulse.setEndValue(1.05);
        m_pulse.setDuration(OnboardScreen::pulseMs);
        m_pulse.setEasingCurve(QEasingCurve::InOutCubic);
        // finished comes after each leg, so one full pulse is two runs: 1.0 to 1.05 forward, then
        // back to 1.0. A loop count would jump from 1.05 to 1.0 instead.
        connect(&m_pulse, &QVariantAnimation::finished, this, [this] {
            // Forward and back, for as long as the logo is shown.
            m_pulse.setDirection(m_pulse.direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                     : QAbstractAnimation::Forward);
            m_pulse.start();
        });
        // Leads to applyMotion, which uses m_effect, so the effect has to exist before the
        // animation starts.
        connect(&m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_pulseScale = v.toReal();
            applyMotion();
        });
        m_pulse.start();
        // Without a config provider nothing is connected and the built-in picture stays. The call
        // below is needed either way, as the signal reports later changes only.
        if (m_adminConfig) connect(m_adminConfig, &AdminConfigProvider::changed, this, [this] { syncPicture(); });
        syncPicture();
    }

    // Kept apart from the pulse so that neither overwrites the other: an entry scale of 0.9 at a
    // pulse of 1.05 is drawn at 0.945.
    void setEntry(qreal opacity, qreal scale)
    {
        m_entryOpacity = opacity;
        m_entryScale = scale;
        applyMotion();
    }
    // Null while the built-in picture is shown, and replaced when the URL changes, so do not keep
    // the pointer.
    IpfsFallbackImage* networkView() const { return m_network; }

protected:
    /// Brand glow: 35 % at its core, blurred over about 32 points, spread 2, 8 points down.
    static void paintGlow(QPainter& p, const QRectF& tile)
    {
        const QColor brand = WalletUiColors::primary();
        // Eight faint layers stand in for a blur, largest first. The layer for i = 8 grows by 34,
        // the one for i = 1 by 6; they overlap most near the tile, so the glow is strongest there.
        // With the shift of 8 the largest reaches 42 points below the tile, inside kLogoMargin.
        for (int i = 8; i >= 1; --i) {
            const qreal grow = 2 + i * 4;
            QPainterPath halo;
            halo.addRoundedRect(tile.adjusted(-grow, -grow + 8, grow, grow + 8), kLogoRadius + grow, kLogoRadius + grow);
            p.fillPath(halo, WalletUiColors::at(brand, 0.35 / 8));
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(0, 0, kLogoSize, kLogoSize);
        QPainterPath shape;
        shape.addRoundedRect(tile, kLogoRadius, kLogoRadius);
        // The halos cover the tile's inside as well, so without this fill the glow would show
        // through while a network picture loads.
        p.fillPath(shape, QColor::fromRgba(WalletUiColors::pageBackground));
    }

private:
    void applyMotion() { m_effect->set(m_entryOpacity, 0, m_entryScale * m_pulseScale); }

    void syncPicture()
    {
        const QString url = m_adminConfig ? m_adminConfig->config().logoUrl : QString();
        // Any other address, and an empty one, gets the built-in picture. The comparison is
        // case-sensitive.
        const bool secure = url.startsWith(QLatin1String("https://"));
        // The signal reports any change of the config; returning here keeps an unchanged logo from
        // being torn down and loaded again.
        if (secure && m_network && m_network->params().url == url) return;
        // m_network may point to this same object, so both pointers are reset straight after the
        // delete. On the first call m_picture is null and the delete does nothing.
        delete m_picture;
        m_picture = nullptr;
        m_network = nullptr;
        if (secure) {
            IpfsFallbackImage::Params params;
            params.url = url;
            params.width = kLogoSize;
            params.height = kLogoSize;
            // Created without a parent; BuiltInLogo draws nothing until the view itself is its
            // parent.
            params.placeholder = new BuiltInLogo(true);
            m_network = new IpfsFallbackImage(std::move(params), this);
            m_network->setObjectName(QStringLiteral("networkLogo"));
            m_picture = m_network;
        } else {
            m_picture = new BuiltInLogo(false, this);
        }
        m_picture->setGeometry(0, 0, kLogoSize, kLogoSize);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, kLogoSize, kLogoSize), kLogoRadius, kLogoRadius);
        // The mask rounds the corners of whatever is painted inside, including a network picture
        // that knows nothing of the tile's shape.
        m_picture->setMask(QRegion(clip.toFillPolygon().toPolygon()));
        // A child created after its parent became visible stays hidden until it is shown
        // explicitly, which is the case on each later change of the config.
        m_picture->show();
    }

    QPointer<AdminConfigProvider> m_adminConfig;
    MotionEffect* m_effect = nullptr;
    QWidget* m_picture = nullptr;
    // The same object as m_picture while a network logo is used, otherwise null. m_picture is the
    // one to delete.
    IpfsFallbackImage* m_network = nullptr;
    QVariantAnimation m_pulse;
    qreal m_pulseScale = 1;
    // This and the scale below match what applyEntry(0) sets, so the pulse's first tick cannot
    // flash the logo before the entry begins.
    qreal m_entryOpacity = 0;
    qreal m_entryScale = 0.8;
};

/// One half of the word-count selector.
class SegmentOption : public Pressable {
public:
    SegmentOption(QString title, QString subtitle, QWidget* parent)
        : Pressable(parent), m_title(std::move(title)), m_subtitle(std::move(subtitle))
    {
        setText(m_title);
        setCheckable(true);
        // The label is painted by hand in two parts, so the accessible name joins them: "12 words,
        // Standard".
        setAccessibleName(m_title + QStringLiteral(", ") + m_subtitle);
        setHaptic(HapticKind::selectionClick);
        setInkRadius(11);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        m_fade.setDuration(200);
        m_fade.setEasingCurve(QEasingCurve::InOutCubic);
        connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_value = v.toReal();
            update();
        });
    }
    // Updates three things: the checked state, m_selected as the goal, and m_value as the amount
    // of highlight now drawn. During a fade m_selected already holds the new state while m_value
    // is still on its way, so a reversed choice carries on from the present colour.
    void setSelected(bool selected, bool animate)
    {
        setChecked(selected);
        m_selected = selected;
        m_fade.stop();
        if (!animate) {
            m_value = selected ? 1 : 0;
            update();
            return;
        }
        m_fade.setStartValue(m_value);
        m_fade.setEndValue(selected ? 1.0 : 0.0);
        m_fade.start();
    }
    bool isSelected() const { return m_selected; }

protected:
    void paintContent(QPainter& p) override
    {
        const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
        const QPainterPath shape = roundedShape(box, 11);
        if (m_value > 0) p.fillPath(shape, WalletUiColors::at(WalletUiColors::primary(), m_value));
        paintInk(p, shape);
        const QColor grey = QColor::fromRgba(WalletUiColors::muted);
        // Blends each channel, alpha included, in step with the fill: for the subtitle, at an
        // m_value of 0.25, an alpha between 0.6 and 0.7 comes to 0.625.
        auto mix = [this](const QColor& off, const QColor& on) {
            return QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * m_value,
                                    off.greenF() + (on.greenF() - off.greenF()) * m_value,
                                    off.blueF() + (on.blueF() - off.blueF()) * m_value,
                                    off.alphaF() + (on.alphaF() - off.alphaF()) * m_value);
        };
        const QFont titleFont = Theme::current().font(TextStyle{14, 700});
        const QFont subFont = Theme::current().font(TextStyle{11, 500});
        const QFontMetrics tm(titleFont);
        const QFontMetrics sm(subFont);
        const int total = tm.height() + sm.height();
        // Centres the two lines as one block: line heights of 17 and 14 in a box of 48 total 31,
        // and (48 - 31) / 2 gives a top of 8 in whole numbers.
        const int top = (height() - total) / 2;
        p.setFont(titleFont);
        p.setPen(mix(grey, Qt::white));
        p.drawText(QRect(0, top, width(), tm.height()), Qt::AlignCenter, m_title);
        p.setFont(subFont);
        p.setPen(mix(WalletUiColors::at(grey, 0.6), WalletUiColors::at(Qt::white, 0.7)));
        p.drawText(QRect(0, top + tm.height(), width(), sm.height()), Qt::AlignCenter, m_subtitle);
    }

private:
    QString m_title;
    QString m_subtitle;
    bool m_selected = false;
    qreal m_value = 0;
    QVariantAnimation m_fade;
};

/// The 48-point box that holds the two options.
class SelectorBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.fillPath(shape, QColor(0x0E, 0x16, 0x28));
        p.setPen(QPen(WalletUiColors::at(Qt::white, 0.08), 1));
        p.drawPath(shape);
    }
};

/// The chooser's column: at most `cap` wide, centred, and as tall as its content needs at that
/// width (the scroll area makes it at least as tall as the window).
class CappedColumn : public QWidget {
public:
    // Takes the child over by reparenting it, so the child is deleted with this widget and must
    // not be null.
    CappedColumn(QWidget* child, int cap) : m_child(child), m_cap(cap)
    {
        m_child->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        QLayout* layout = m_child->layout();
        // Measured at the capped width and not the full one: wrapped labels need more lines in a
        // narrower column, and a height taken from the wider window would cut off the end.
        const int w = std::min(width, m_cap);
        if (layout && layout->hasHeightForWidth()) return layout->totalHeightForWidth(w);
        return layout ? layout->totalMinimumSize().height() : m_child->minimumSizeHint().height();
    }
    QSize sizeHint() const override { return {m_cap, heightForWidth(m_cap)}; }
    // The width of 0 lets the window shrink freely, while the height follows the present width.
    // The lower limit of 1 keeps a width of 0 from reaching the layout.
    QSize minimumSizeHint() const override { return {0, heightForWidth(std::max(1, width()))}; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const int w = std::min(width(), m_cap);
        // A width of 600 with a cap of 400 puts the child at x = 100. It gets the full height, so
        // spare room goes to the stretches in its layout.
        m_child->setGeometry((width() - w) / 2, 0, w, height());
    }

private:
    QWidget* m_child;
    int m_cap;
};

// Wrapping makes the label's height depend on its width, which is why CappedColumn has to answer
// heightForWidth.
StyledLabel* centredLabel(const QString& text, const TextStyle& style, QWidget* parent)
{
    auto* label = new StyledLabel(text, style, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

// ---- slide route -----------------------------------------------------------------------------

OnboardSlideRoute::OnboardSlideRoute(Builder builder, QString name) : Route(std::move(builder), std::move(name)) {}

RouteTransition OnboardSlideRoute::transition() const
{
    RouteTransition t;
    t.enterMs = enterMs;
    t.exitMs = exitMs;
    t.enterCurve = QEasingCurve::OutCubic;
    // The entering curve run backwards on the way out.
    t.exitCurve = QEasingCurve::OutCubic;
    // A fraction of 1.0 with horizontal set asks for a sideways move across the full extent; with
    // fades off the page stays opaque on the way.
    t.slideFraction = 1.0;
    t.horizontal = true;
    t.fades = false;
    return t;
}

// Returns a newly allocated route that the caller has to hand on; createWallet and importWallet
// give it straight to Navigator::push.
Route* OnboardScreen::slideRoute(Route::Builder builder, QString name)
{
    return new OnboardSlideRoute(std::move(builder), std::move(name));
}

// ---- the chooser -----------------------------------------------------------------------------

OnboardScreen::OnboardScreen(QPointer<WalletProvider> wallet, QPointer<AdminConfigProvider> adminConfig, QWidget* parent)
    : QWidget(parent), m_wallet(std::move(wallet)), m_adminConfig(std::move(adminConfig))
{
    setObjectName(QStringLiteral("OnboardScreen"));
    const AppTheme& t = Theme::current();
    const QColor grey = QColor::fromRgba(WalletUiColors::muted);

    // Created before the scroll area because later siblings are stacked above earlier ones.
    // Neither is in a layout; resizeEvent places both.
    m_background = new MeshGradientBackground(this);

    auto* scroll = new WalletScrollArea(this);
    scroll->setObjectName(QStringLiteral("onboardScroll"));
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("onboardColumn"));
    auto* content = new CappedColumn(m_column, maxColumnWidth);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(0);

    // Shares the spare height with the stretch of 3 below the title: of 100 free points 40 go
    // above the logo and 60 between the title and the selector.
    column->addStretch(2);
    m_logo = new WalletLogo(m_adminConfig, m_column);
    column->addWidget(m_logo, 0, Qt::AlignHCenter);
    column->addSpacing(28);

    auto* title = new QWidget(m_column);
    auto* titleColumn = new QVBoxLayout(title);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(8);
    TextStyle nameStyle = t.headlineLarge.withWeight(800).withColor(Qt::white);
    nameStyle.size = 34;
    titleColumn->addWidget(centredLabel(QStringLiteral("Corvane"), nameStyle, title));
    titleColumn->addWidget(centredLabel(QStringLiteral("Your keys. Your crypto."),
                                        TextStyle{17, 600, 0, 0, QColor(0xDD, 0xE4, 0xF0)}, title));
    titleColumn->addWidget(centredLabel(
        QStringLiteral("Multi-chain asset management with\nbest-in-class security and privacy."),
        TextStyle{14, 400, 0, 1.5, grey}, title));
    column->addWidget(title);

    column->addStretch(3);

    auto* selector = new QWidget(m_column);
    auto* selectorColumn = new QVBoxLayout(selector);
    selectorColumn->setContentsMargins(0, 24, 0, 0);
    selectorColumn->setSpacing(10);
    selectorColumn->addWidget(centredLabel(QStringLiteral("Choose Security Level"), TextStyle{13, 600, 0.2, 0, grey}, selector));
    auto* box = new SelectorBox(selector);
    box->setFixedHeight(48);
    auto* options = new QHBoxLayout(box);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(0);
    const std::array<std::pair<QString, QString>, 2> labels{
        std::pair{QStringLiteral("12 words"), QStringLiteral("Standard")},
        std::pair{QStringLiteral("24 words"), QStringLiteral("Maximum")}};
    for (int i = 0; i < 2; ++i) {
        auto* option = new SegmentOption(labels[i].first, labels[i].second, box);
        option->setObjectName(i == 0 ? QStringLiteral("wordCount12") : QStringLiteral("wordCount24"));
        option->setSelected(i == 0, false);
        // The index stands for the word count, 0 for 12 and 1 for 24, and createWallet turns it
        // back, so the order of the labels must not change alone.
        option->setOnTap([this, i] { setWordCountIndex(i); });
        options->addWidget(option, 1);
        m_segments[static_cast<size_t>(i)] = option;
    }
    selectorColumn->addWidget(box);
    column->addWidget(selector);

    auto* actions = new QWidget(m_column);
    auto* actionColumn = new QVBoxLayout(actions);
    actionColumn->setContentsMargins(0, 16, 0, 0);
    actionColumn->setSpacing(12);
    m_createButton = new OnboardingButton(QStringLiteral("Create New Wallet"), OnboardingButton::Style::primary, 56, 14, actions);
    m_createButton->setObjectName(QStringLiteral("createWalletButton"));
    m_createButton->setGlow(true);
    m_createButton->setHaptic(HapticKind::mediumImpact);
    m_createButton->setOnTap([this] { createWallet(); });
    m_importButton = new OnboardingButton(QStringLiteral("Import Existing Wallet"), OnboardingButton::Style::ghost, 56, 14, actions);
    m_importButton->setObjectName(QStringLiteral("importWalletButton"));
    m_importButton->setHaptic(HapticKind::lightImpact);
    m_importButton->setOnTap([this] { importWallet(); });
    actionColumn->addWidget(m_createButton);
    actionColumn->addWidget(m_importButton);
    column->addWidget(actions);

    column->addSpacing(16);
    auto* badges = centredLabel(QStringLiteral("256-bit encrypted · Non-custodial · Open source"),
                                TextStyle{11, 500, 0.2, 0, WalletUiColors::at(grey, 0.7)}, m_column);
    column->addWidget(badges);
    column->addSpacing(10);
    const QString brand = WalletUiColors::primary().name();
    m_terms = new QLabel(m_column);
    m_terms->setObjectName(QStringLiteral("termsText"));
    m_terms->setTextFormat(Qt::RichText);
    // HexArgb keeps the alpha of 0.8 in the colour's name; the plain form would drop it. The text
    // is parsed as rich text, so the ampersand has to be escaped.
    m_terms->setText(QStringLiteral("<span style=\"color:%1\">By continuing you agree to our </span>"
                                    "<span style=\"color:%2;font-weight:600\">Terms of Service</span>"
                                    "<span style=\"color:%1\"> &amp; </span>"
                                    "<span style=\"color:%2;font-weight:600\">Privacy Policy</span>")
                         .arg(WalletUiColors::at(grey, 0.8).name(QColor::HexArgb), brand));
    // Plain text: the two titles are not links.
    m_terms->setTextInteractionFlags(Qt::NoTextInteraction);
    m_terms->setOpenExternalLinks(false);
    m_terms->setFont(t.font(TextStyle{11.5, 400}));
    m_terms->setAlignment(Qt::AlignHCenter);
    m_terms->setWordWrap(true);
    column->addWidget(m_terms);
    column->addSpacing(24);

    // The order counts: applyEntry slides the first three and only fades the rest, so a new
    // sliding part has to go before the badges, and its limit of 3 must grow with it.
    m_sliding = {title, selector, actions, badges, m_terms};
    // Each widget needs an effect of its own, since a graphics effect serves one widget and is
    // owned by it.
    for (QWidget* w : m_sliding) w->setGraphicsEffect(new MotionEffect(w));

    scroll->setContent(content);

    m_entry.setStartValue(0.0);
    m_entry.setEndValue(1.0);
    m_entry.setDuration(entryMs);
    connect(&m_entry, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { applyEntry(v.toReal()); });
    // A MotionEffect starts out opaque, so without this call the content could appear at full
    // strength before the first tick. It needs m_logo and the effects set above.
    applyEntry(0);
    m_entry.start();
}

OnboardScreen::~OnboardScreen() = default;

// Null while the logo shows the built-in picture. The cast is valid because the constructor stores
// a WalletLogo in m_logo.
IpfsFallbackImage* OnboardScreen::networkLogo() const { return static_cast<WalletLogo*>(m_logo)->networkView(); }

void OnboardScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_background->setGeometry(rect());
    // The scroll area is not kept in a member, so it is found among the direct children, and both
    // layers fill the whole screen.
    for (QObject* child : children()) {
        if (auto* scroll = qobject_cast<WalletScrollArea*>(child)) scroll->setGeometry(rect());
    }
}

// The logo comes first, fading in by t = 0.5 and reaching its size by 0.6, while the content
// starts at 0.3. At t = 0.3 the logo is at 0.6 of its interval, which InCubic turns into an
// opacity of 0.216, and the content is still clear.
void OnboardScreen::applyEntry(qreal t)
{
    const qreal logoFade = intervalValue(t, 0.0, 0.5, QEasingCurve::InCubic);
    // OutBack overshoots, so the scale rises a little above 1 before it settles there; the room in
    // MotionEffect::boundingRectFor has to allow for that.
    const qreal logoScale = 0.8 + 0.2 * intervalValue(t, 0.0, 0.6, QEasingCurve::OutBack);
    static_cast<WalletLogo*>(m_logo)->setEntry(logoFade, logoScale);
    const qreal contentFade = intervalValue(t, 0.3, 0.85, QEasingCurve::InCubic);
    // Starts 0.08 of each part's own height too low and reaches 0 at t = 0.9, shortly after the
    // fade is complete at 0.85.
    const qreal slide = 0.08 * (1.0 - intervalValue(t, 0.3, 0.9, QEasingCurve::OutCubic));
    for (size_t i = 0; i < m_sliding.size(); ++i) {
        // The footer lines only fade.
        static_cast<MotionEffect*>(m_sliding[i]->graphicsEffect())->set(contentFade, i < 3 ? slide : 0.0, 1.0);
    }
}

void OnboardScreen::setWordCountIndex(int index)
{
    // Compared before the member is overwritten; afterwards the two would always be equal.
    const bool changed = index != m_wordCountIndex;
    m_wordCountIndex = index;
    // A tap on the chosen option changes nothing (the button's own toggle is undone).
    for (int i = 0; i < 2; ++i) {
        auto* option = static_cast<SegmentOption*>(m_segments[static_cast<size_t>(i)]);
        if (changed) {
            option->setSelected(i == index, true);
        } else {
            // Sets the checked state alone, so a fade that is still running carries on instead of
            // starting again.
            option->setChecked(i == index);
        }
    }
}

void OnboardScreen::createWallet()
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator) return;
    // Read at the tap and copied into the builder, so a later change of the selector does not
    // affect a screen already requested.
    const int wordCount = m_wordCountIndex == 0 ? 12 : 24;
    QPointer<WalletProvider> wallet = m_wallet;
    // The builder captures the wallet pointer and the count but not this, so it does not depend on
    // the chooser still being there when it runs.
    navigator->push(slideRoute([wallet, wordCount]() -> QWidget* { return new CreateWalletScreen(wallet, wordCount); },
                               QStringLiteral("CreateWalletScreen")));
}

// The chosen word count is not passed on: the import screen takes 12 or 24 words and counts them
// itself.
void OnboardScreen::importWallet()
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator) return;
    QPointer<WalletProvider> wallet = m_wallet;
    navigator->push(slideRoute([wallet]() -> QWidget* { return new ImportWalletScreen(wallet); },
                               QStringLiteral("ImportWalletScreen")));
}

} // namespace corvane
