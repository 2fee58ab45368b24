/*
 * Shows launchpad coins in four tabbed feeds and opens a sheet with the details of a tapped coin.
 * The first load, a tab change, the refresh timer, a pull and a retry all lead to fetchTab, which
 * awaits the feed, drops an answer that a newer fetch has overtaken and hands the rest to the
 * tab's list model. The row delegate paints from that model, while placeAvatars lays pooled image
 * widgets over the rows in view, so both must agree on where an avatar sits. Row and sheet share
 * the formatting, colour and link helpers of pumpfun_view. The body, badge and tabs must exist
 * before the operator's switch is applied or a timer fires, because those handlers use them
 * unchecked.
 */
#include "features/discover/pumpfun_screen.h"

#include "core/observability/app_zone.h"
#include "features/redesign/shell_glyphs.h"
#include "features/redesign/shell_tab_widgets.h"
#include "platform/clock_timer.h"
#include "ui_kit/pressable.h"
#include "screens/screen_registry.h"
#include "services/launchpad_settings.h"
#include "state/admin_config_provider.h"
#include "ui_kit/components/bottom_sheet_card.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/segment_tabs.h"
#include "ui_kit/components/sheet_extent_drag.h"
#include "ui_kit/components/shimmer_skeleton.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/route.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/pull_to_refresh.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/launch_url_helper.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/ipfs_fallback_image.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr QRgb kGreen = 0xFF00D98B;
constexpr QRgb kOrange = 0xFFF5A623;
constexpr QRgb kGrey = 0xFF8B9BB4;
constexpr int kSparkWidth = 56;
constexpr int kSparkHeight = 24;
// Counts steps, not points: sparklinePoints runs from 0 to this value inclusive, so a full curve
// has 29 points.
constexpr int kSparkSteps = 28;

QColor green() { return QColor::fromRgba(kGreen); }
QColor orange() { return QColor::fromRgba(kOrange); }
QColor grey() { return QColor::fromRgba(kGrey); }
QColor cardFill() { return QColor::fromRgba(WalletUiColors::statTile); }

// Read from the settings at each call, but the screen and the sheet put the result into their
// labels while being built, so an open screen keeps the name it started with.
QString displayName() { return LaunchpadSettings::current().displayName; }

// The order is the tab index used throughout: feedFor picks its feed by it, and buildOn decides by
// it which lists show the bonding curve. Reordering the labels means changing those too.
const QStringList& tabLabels()
{
    static const QStringList labels{QStringLiteral("New"), QStringLiteral("Trending"), QStringLiteral("Graduating"),
                                    QStringLiteral("Graduated")};
    return labels;
}

// Gives the colour of the row's left stripe and border. A coin without a status gets nullopt, and
// its row is drawn with a faint white border and no stripe.
std::optional<QColor> accentFor(PumpFunStatus status)
{
    switch (status) {
    case PumpFunStatus::fresh: return green();
    case PumpFunStatus::soon: return orange();
    case PumpFunStatus::migrated: return WalletUiColors::primary();
    case PumpFunStatus::none: break;
    }
    return std::nullopt;
}

struct BadgeLook {
    QString label;  // as the badge names itself
    ShellGlyph glyph;
    QString text;   // what is drawn after the glyph
    QColor color;
};

// The badges' emoji are drawn as the kit's glyphs: no emoji font is installed on most systems.
std::optional<BadgeLook> badgeFor(PumpFunStatus status)
{
    switch (status) {
    case PumpFunStatus::fresh:
        return BadgeLook{QStringLiteral("✨ NEW"), ShellGlyph::sparkle, QStringLiteral("NEW"), green()};
    case PumpFunStatus::soon:
        return BadgeLook{QStringLiteral("🔥 SOON"), ShellGlyph::flame, QStringLiteral("SOON"), orange()};
    case PumpFunStatus::migrated:
        return BadgeLook{QStringLiteral("🎓 MIGRATED"), ShellGlyph::rosette, QStringLiteral("MIGRATED"),
                         WalletUiColors::primary()};
    case PumpFunStatus::none: break;
    }
    return std::nullopt;
}

QFont textFont(qreal size, int weight)
{
    return TextStyle{size, weight}.font();
}

// A chip: tinted fill (14 %), border (40 %), glyph and text in full colour. Returns its width.
qreal paintChip(QPainter& p, QPointF topLeft, const QString& text, std::optional<ShellGlyph> glyph, const QColor& color,
                qreal height = 18, bool rightAligned = false)
{
    const QFont f = textFont(9.5, 700);
    const QFontMetricsF fm(f);
    // The glyph keeps 3 pixels free above and below, so the default height of 18 gives a side of
    // 12.
    const qreal glyphSide = glyph ? height - 6 : 0;
    // Six pixels of padding at either end, then glyph plus a gap of 3 if there is one, then the
    // text. BadgeWidget and the row's symbol chip repeat this sum to know the width in advance, so
    // a change here has to be made there as well.
    const qreal width = 12 + (glyph ? glyphSide + 3 : 0) + fm.horizontalAdvance(text);
    QRectF box(topLeft, QSizeF(width, height));
    // In this mode the x of topLeft is the chip's right edge, which lets the caller place a chip
    // whose width it does not know yet.
    if (rightAligned) box.moveRight(topLeft.x());
    p.setPen(QPen(WalletUiColors::at(color, 0.40), 1));
    p.setBrush(WalletUiColors::at(color, 0.14));
    // The half-pixel inset keeps the one-pixel border inside the box instead of straddling its
    // edge.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    qreal x = box.left() + 6;
    if (glyph) {
        paintShellGlyph(p, *glyph, QRectF(x, box.top() + 3, glyphSide, glyphSide), color);
        x += glyphSide + 3;
    }
    p.setFont(f);
    p.setPen(color);
    p.drawText(QRectF(x, box.top(), box.right() - x, height), Qt::AlignVCenter | Qt::AlignLeft, text);
    return width;
}

// Draws the smoothed curve, a faint area beneath it and, for a complete coin, a vertical mark.
// Points come relative to the rectangle's own corner, hence the translation before drawing.
void paintSparkline(QPainter& p, const QRectF& rect, double progress, bool complete)
{
    const QList<QPointF> points = pumpfun_view::sparklinePoints(progress, complete, rect.width(), rect.height());
    // The path below starts from the first point, so an empty list has to leave here.
    if (points.isEmpty()) return;
    const QColor stroke = pumpfun_view::sparklineColor(progress, complete);
    QPainterPath line(points.first());
    for (int i = 1; i < points.size(); ++i) {
        const QPointF previous = points[i - 1];
        // Each piece bends around the previous point and ends halfway to the next, so neighbouring
        // pieces join at midpoints without a corner.
        line.quadTo(previous, (previous + points[i]) / 2);
    }
    // The last curve stops halfway to the final point; this line covers the remaining half.
    line.lineTo(points.last());
    p.save();
    p.translate(rect.topLeft());
    // The area is a closed copy of the curve. The original stays open, or the stroke would also
    // run along the bottom and the sides.
    QPainterPath area = line;
    area.lineTo(rect.width(), rect.height());
    area.lineTo(0, rect.height());
    area.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(WalletUiColors::at(stroke, 0.12));
    p.drawPath(area);
    QPen pen(stroke, 1.4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);
    // The mark stands at 80 % of the width, the same share after which sparklinePoints holds a
    // complete coin's curve at the top. The two numbers belong together.
    if (complete) {
        p.setPen(QPen(WalletUiColors::at(stroke, 0.5), 0.8));
        const qreal x = 0.8 * rect.width();
        p.drawLine(QPointF(x, 1), QPointF(x, rect.height() - 1));
    }
    p.restore();
}

void paintLetterAvatar(QPainter& p, const QRectF& box, const QString& symbol)
{
    const QColor color = pumpfun_view::avatarColor(symbol);
    p.setPen(QPen(WalletUiColors::at(color, 0.5), 1.5));
    p.setBrush(WalletUiColors::at(color, 0.2));
    // The inset is half the pen width of 1.5, so the ring is not cut off at the box's edge.
    p.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
    QFont f = textFont(0.38 * box.height(), 700);
    // Replaces the size set by textFont with one in pixels, tied to the circle: a side of 42 gives
    // 15.96, rounded to 16. The floor of 1 is there because Qt rejects a pixel size of zero.
    f.setPixelSize(std::max(1, int(std::lround(0.38 * box.height()))));
    p.setFont(f);
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, pumpfun_view::avatarLetter(symbol));
}

/// The lettered circle, as a widget: the image view's placeholder and last fallback.
class LetterAvatar : public QWidget {
public:
    LetterAvatar(QString symbol, int side) : m_symbol(std::move(symbol)), m_side(side)
    {
        // Lets clicks and hovering through to whatever lies beneath the circle.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintLetterAvatar(p, QRectF(rect()), m_symbol);
    }

private:
    QString m_symbol;
    int m_side;
};

/// A coin's avatar of side S: its image through the shared image view (decoded at 3 × S),
/// clipped to a circle, with the lettered circle while it loads and when it fails.
QWidget* makeAvatar(const PumpFunToken& token, int side, QWidget* parent)
{
    // Without an image address there is nothing to load, so the lettered circle is returned as the
    // avatar itself and not as a placeholder.
    if (!token.imageUri || token.imageUri->isEmpty()) {
        auto* letter = new LetterAvatar(token.symbol, side);
        letter->setParent(parent);
        letter->setFixedSize(side, side);
        return letter;
    }
    IpfsFallbackImage::Params params;
    params.url = *token.imageUri;
    params.width = side;
    params.height = side;
    params.placeholder = new LetterAvatar(token.symbol, side);
    auto* image = new IpfsFallbackImage(params, parent);
    image->setFixedSize(side, side);
    // The image view is a square widget; the elliptical mask is what makes it round.
    image->setMask(QRegion(0, 0, side, side, QRegion::Ellipse));
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    return image;
}

// A chip as a widget of its own, for use in a layout. Its size is fixed at construction because
// the text does not change afterwards.
class BadgeWidget : public QWidget {
public:
    BadgeWidget(QString text, ShellGlyph glyph, QColor color) : m_text(std::move(text)), m_glyph(glyph), m_color(color)
    {
        const QFontMetricsF fm(textFont(9.5, 700));
        // Same sum as paintChip for a height of 18: 12 of padding, then 15 for a glyph of 12 and
        // its gap of 3, then the text. Rounding up and adding one pixel keeps the right border
        // from being clipped.
        setFixedSize(int(std::ceil(12 + 15 + fm.horizontalAdvance(m_text))) + 1, 18);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintChip(p, QPointF(0, 0), m_text, m_glyph, m_color);
    }

private:
    QString m_text;
    ShellGlyph m_glyph;
    QColor m_color;
};

// A rounded track with a filled part, painted from values fixed at construction; a new progress
// needs a new widget.
class ProgressBar : public QWidget {
public:
    ProgressBar(double progress, QColor color, int height) : m_progress(progress), m_color(color)
    {
        setFixedHeight(height);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(Qt::white, 0.08));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        QRectF filled = r;
        // Clamped so that a progress outside 0 to 1 can neither overrun the track nor give a
        // negative width.
        filled.setWidth(r.width() * std::clamp(m_progress, 0.0, 1.0));
        p.setBrush(m_color);
        if (filled.width() > 0) p.drawRoundedRect(filled, r.height() / 2, r.height() / 2);
    }

private:
    double m_progress;
    QColor m_color;
};

QWidget* divider()
{
    auto* line = new QWidget;
    line->setFixedHeight(1);
    // A plain child widget does not paint its palette's window colour by itself; without this the
    // line would be invisible.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, WalletUiColors::at(Qt::white, 0.08));
    line->setPalette(palette);
    return line;
}

// Feeds by tab; any other index has no feed.
QCoro::Task<QList<PumpFunToken>> noFeed() { co_return QList<PumpFunToken>{}; }

// Not a coroutine itself: it returns the chosen service call's task for fetchTab to await. noFeed
// gives an unknown index a task of the same type that yields an empty list.
QCoro::Task<QList<PumpFunToken>> feedFor(int index)
{
    if (index == 0) return PumpFunService::getNew();
    if (index == 1) return PumpFunService::getTrending();
    if (index == 2) return PumpFunService::getGraduating();
    if (index == 3) return PumpFunService::getGraduated();
    return noFeed();
}

// Rethrows the stored exception so that the catch clauses can sort it by type. The pointer must
// not be null, which holds in fetchTab because it reports only when a failure was caught.
QString failureMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PumpFunRateLimitException&) {
        return QStringLiteral("Too many requests — please wait a moment and retry");
    } catch (const PumpFunUnavailableException& unavailable) {
        using Kind = PumpFunUnavailableException::FailureKind;
        // Other kinds of unavailability fall out of this handler and reach the general message at
        // the end.
        if (unavailable.failureKind() == Kind::timeout || unavailable.failureKind() == Kind::network) {
            return QStringLiteral("Network error — check your connection and retry");
        }
    } catch (...) {
    }
    return QStringLiteral("Failed to load tokens — please retry");
}

} // namespace

// ---------------------------------------------------------------------------------------------

namespace pumpfun_view {

// Shortens by size with one decimal for M and K and none below a thousand: 1,234,567 gives $1.2M,
// 45,600 gives $45.6K and 950 gives $950.
QString formatUsd(double amount)
{
    if (amount >= 1'000'000) return QStringLiteral("$") + QString::number(amount / 1'000'000, 'f', 1) + QLatin1Char('M');
    if (amount >= 1'000) return QStringLiteral("$") + QString::number(amount / 1'000, 'f', 1) + QLatin1Char('K');
    return QStringLiteral("$") + QString::number(amount, 'f', 0);
}

// Counts below 1,000 are written in full and larger ones in thousands with one decimal, so 999
// stays 999 and 1,500 becomes 1.5K. There is no larger unit than K.
QString formatCount(qint64 count)
{
    if (count < 1'000) return QString::number(count);
    return QString::number(double(count) / 1'000, 'f', 1) + QLatin1Char('K');
}

// Colours the bonding curve's bar and percentage in the row and in the sheet. The limits are
// inclusive: exactly 0.8 is already green and exactly 0.5 orange.
QColor progressColor(double progress)
{
    if (progress >= 0.8) return green();
    if (progress >= 0.5) return orange();
    return WalletUiColors::primary();
}

// Uses its own steps, separate from progressColor: at 0.9 the bar is green while the sparkline is
// orange. A complete coin ignores progress altogether.
QColor sparklineColor(double progress, bool complete)
{
    if (complete) return WalletUiColors::primary();
    if (progress >= 0.85) return orange();
    if (progress >= 0.5) return green();
    return grey();
}

// Derives a curve from progress alone; no price history goes into it. It climbs fast, flattens and
// ends at the level of progress. With progress 0.5 and height 24, halfway along the level is (1 -
// 0.5^2.4) × 0.5, about 0.405, which puts y near 14.1; the last point lies at y = 12.
QList<QPointF> sparklinePoints(double progress, bool complete, qreal width, qreal height)
{
    QList<QPointF> points;
    if (width <= 0 || height <= 0) return points;
    for (int i = 0; i <= kSparkSteps; ++i) {
        const double t = double(i) / kSparkSteps;
        double level = 1;
        // A complete coin's curve is held at full height past 80 % of the width. With 28 steps the
        // first such point is step 23, at about 0.82.
        if (!(complete && t > 0.8)) {
            const double rest = 1 - t;
            const double power = rest <= 0 ? 0 : std::pow(rest, 2.4);
            level = std::clamp((1 - power) * progress, 0.0, 1.0);
        }
        // Screen y grows downwards, so the level is subtracted. Level 0 lands at height - 1 and
        // level 1 at 1, leaving a pixel at top and bottom for the stroke.
        points.append(QPointF(i * width / kSparkSteps, height - level * (height - 2) - 1));
    }
    return points;
}

QString avatarLetter(const QString& symbol)
{
    // An empty symbol has no first character to read, so it is settled before the lookup below.
    if (symbol.isEmpty()) return QStringLiteral("?");
    // A surrogate pair stays whole.
    const int length = symbol.at(0).isHighSurrogate() && symbol.size() > 1 ? 2 : 1;
    return symbol.left(length).toUpper();
}

// Picks one of six colours from the symbol's first UTF-16 unit, so a coin keeps its colour between
// paints. 'B' is 66, remainder 0, the primary colour; 'A' is 65, remainder 5, the last of the
// list. Case counts: 'a' is 97, remainder 1, and differs from 'A' although avatarLetter shows both
// as the same letter.
QColor avatarColor(const QString& symbol)
{
    if (symbol.isEmpty()) return WalletUiColors::primary();
    static const std::array<QRgb, 5> others{0xFF00D98B, 0xFFF5A623, 0xFFFF4D6A, 0xFFAB7FFF, 0xFF00C2E0};
    // The divisor is the number of listed colours plus one for the primary; adding a colour means
    // raising it too, or the new one is not reached.
    const int pick = symbol.at(0).unicode() % 6;
    return pick == 0 ? WalletUiColors::primary() : QColor::fromRgba(others[pick - 1]);
}

// Builds the token that the sheet hands to the swap screen. Balance and decimals are constants
// here, not values read from the feed's token.
TokenModel toTokenModel(const PumpFunToken& token)
{
    TokenModel model;
    model.address = token.mint;
    model.balance = 0;
    model.decimals = 6;
    model.name = token.name;
    model.symbol = token.symbol;
    model.iconUrl = token.imageUri;
    model.isPumpFun = true;
    model.discoverySource = QStringLiteral("pumpfun");
    return model;
}

// Returns nullopt if the configured site is not https or has no host, or if the mint is blank;
// openCoinPage then does nothing.
std::optional<QUrl> coinPageUrl(const QString& mint)
{
    const QUrl site = LaunchpadSettings::current().siteBase;
    if (site.scheme() != QLatin1String("https") || site.host().isEmpty() || mint.trimmed().isEmpty()) {
        return std::nullopt;
    }
    // Trailing slashes are removed before joining, so a base that ends in one still gets a single
    // slash before the mint. Encoding turns a mint such as a/b?c into a%2Fb%3Fc.
    QByteArray text = site.toString(QUrl::FullyEncoded).toUtf8();
    while (text.endsWith('/')) text.chop(1);
    // The mint comes from the feed: one encoded segment, so it cannot add a path or a query.
    const QUrl url = QUrl::fromEncoded(text + '/' + QUrl::toPercentEncoding(mint), QUrl::StrictMode);
    // Checks the joined result once more: it must have parsed strictly and still carry the https
    // scheme and the configured host.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host() != site.host()) return std::nullopt;
    return url;
}

} // namespace pumpfun_view

// ---------------------------------------------------------------------------------------------

int PumpFunTokenListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_tokens.size());
}

QVariant PumpFunTokenListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_tokens.size()) return {};
    const PumpFunToken& token = m_tokens.at(index.row());
    // These roles serve text lookup and screen readers. The delegate does not use them and takes
    // the whole token through tokenAt.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return token.name;
    return {};
}

// Updates rows by position instead of resetting the model, so the view keeps its rows and repaints
// what differs. Going from A, B, C to A, X, C, D replaces row 1 and inserts row 3. Tokens are not
// matched by identity: one new coin at the top shifts the others, and their rows count as changed.
void PumpFunTokenListModel::setTokens(const QList<PumpFunToken>& tokens)
{
    const int before = int(m_tokens.size());
    const int after = int(tokens.size());
    const int common = std::min(before, after);
    // Surplus rows go first, so the comparison below runs over rows that both lists have.
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        m_tokens.resize(after);
        endRemoveRows();
    }
    int firstChanged = -1;
    int lastChanged = -1;
    for (int i = 0; i < common; ++i) {
        if (m_tokens[i] == tokens[i]) continue;
        m_tokens[i] = tokens[i];
        if (firstChanged < 0) firstChanged = i;
        lastChanged = i;
    }
    // One signal spans the first to the last changed row, including unchanged rows between them.
    // Nothing is sent when the common rows are equal, which spares a repaint after a refresh
    // without news.
    if (firstChanged >= 0) Q_EMIT dataChanged(index(firstChanged), index(lastChanged));
    if (after > before) {
        // The range must be announced before the rows are appended and has to match exactly what
        // is added; views rely on this pairing.
        beginInsertRows({}, before, after - 1);
        for (int i = before; i < after; ++i) m_tokens.append(tokens[i]);
        endInsertRows();
    }
}

// ---------------------------------------------------------------------------------------------

PumpFunRowDelegate::PumpFunRowDelegate(bool showCurve, QObject* parent) : QStyledItemDelegate(parent), m_showCurve(showCurve)
{
}

QSize PumpFunRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The height is the card's, taller by 28 with the bonding curve, plus the gap that paint
    // leaves free below the card. It does not depend on the row, which the list's uniform item
    // sizes require.
    return {std::max(280, option.rect.width()), (m_showCurve ? 104 : 76) + kRowGap};
}

// Shared by paint and placeAvatars, so the lettered circle and the image widget land on the same
// spot of a row.
QRect PumpFunRowDelegate::avatarRect(const QRect& rowRect)
{
    return QRect(rowRect.left() + 14, rowRect.top() + 12, kAvatarSize, kAvatarSize);
}

void PumpFunRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const PumpFunTokenListModel*>(index.model());
    // Guards against another kind of model and against a row that is already gone, since tokenAt
    // is called with the row directly.
    if (!model || index.row() >= model->rowCount()) return;
    const PumpFunToken& token = model->tokenAt(index.row());
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel keeps the border crisp, and the row gap comes off the bottom so that
    // neighbouring cards do not touch.
    const QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5 - kRowGap);
    const PumpFunStatus status = token.statusBadge();
    const std::optional<QColor> accent = accentFor(status);

    QPainterPath shape;
    shape.addRoundedRect(card, 14, 14);
    p.fillPath(shape, cardFill());
    if (option.state & QStyle::State_MouseOver) p.fillPath(shape, WalletUiColors::at(Qt::white, 0.03));
    if (accent) {
        // The stripe is a plain rectangle clipped to the card, so its outer corners follow the
        // rounding. The inner restore lifts the clip again, or the border drawn next would lose
        // its outer half.
        p.save();
        p.setClipPath(shape);
        p.fillRect(QRectF(card.left(), card.top(), 3, card.height()), *accent);
        p.restore();
    }
    p.setPen(QPen(accent ? WalletUiColors::at(*accent, 0.35) : WalletUiColors::at(Qt::white, 0.06), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    const QRect avatar = avatarRect(option.rect);
    // Rows with an image get the image view laid over this spot by the screen.
    if (!token.imageUri || token.imageUri->isEmpty()) paintLetterAvatar(p, QRectF(avatar), token.symbol);

    // Right column: market cap, "MCap", badge.
    const qreal right = card.right() - 14;
    const QFont capFont = textFont(14, 700);
    const QFont smallFont = textFont(11, 500);
    const QString cap = pumpfun_view::formatUsd(token.usdMarketCap);
    // At least 40 pixels are reserved even for a short value such as $5, because the caption below
    // needs room as well.
    const qreal capWidth = std::max(QFontMetricsF(capFont).horizontalAdvance(cap), 40.0);
    p.setFont(capFont);
    p.setPen(Qt::white);
    p.drawText(QRectF(right - capWidth - 2, card.top() + 10, capWidth + 2, 20), Qt::AlignRight | Qt::AlignVCenter, cap);
    p.setFont(smallFont);
    p.setPen(grey());
    p.drawText(QRectF(right - 80, card.top() + 30, 80, 16), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("MCap"));
    qreal rightColumn = capWidth + 2;
    if (const std::optional<BadgeLook> badge = badgeFor(status)) {
        const qreal w = paintChip(p, QPointF(right, card.top() + 48), badge->text, badge->glyph, badge->color, 18, true);
        // The wider of market cap and badge sets the column's width, and the name and sparkline
        // then stop 12 pixels to its left.
        rightColumn = std::max(rightColumn, w);
    }

    // Middle: name and symbol chip; age, holders and the sparkline.
    const qreal left = avatar.right() + 12;
    const qreal middleRight = right - rightColumn - 12;
    const QFont nameFont = textFont(14, 700);
    const QFontMetricsF nameMetrics(nameFont);
    const QFont chipFont = textFont(9.5, 700);
    // Same sum as paintChip without a glyph, needed here before painting because the name receives
    // what the chip leaves over.
    const qreal chipWidth = 12 + QFontMetricsF(chipFont).horizontalAdvance(token.symbol);
    // With 180 pixels between the columns and a chip of 40, the name may take 134. In a very
    // narrow row the room becomes 0 instead of negative.
    const qreal nameRoom = std::max<qreal>(0, middleRight - left - chipWidth - 6);
    const QString name = nameMetrics.elidedText(token.name, Qt::ElideRight, nameRoom);
    p.setFont(nameFont);
    p.setPen(Qt::white);
    p.drawText(QRectF(left, card.top() + 10, nameRoom, 20), Qt::AlignLeft | Qt::AlignVCenter, name);
    const qreal chipX = left + nameMetrics.horizontalAdvance(name) + 6;
    // The chip follows the shortened name directly and is left out when it would run into the
    // right column. The extra pixel tolerates rounding in the text measurements.
    if (!token.symbol.isEmpty() && chipX + chipWidth <= middleRight + 1) {
        paintChip(p, QPointF(chipX, card.top() + 11), token.symbol, std::nullopt, WalletUiColors::primary());
    }

    // x moves along the line past each item drawn, so at the end it marks where free space begins.
    qreal x = left;
    const qreal lineY = card.top() + 36;
    paintShellGlyph(p, ShellGlyph::history, QRectF(x, lineY + 2, 12, 12), grey());
    x += 15;
    p.setFont(smallFont);
    p.setPen(grey());
    const QString age = token.ageDisplay();
    p.drawText(QRectF(x, lineY, 60, 16), Qt::AlignLeft | Qt::AlignVCenter, age);
    x += QFontMetricsF(smallFont).horizontalAdvance(age) + 10;
    // The holder count is optional; without it x stays put and the sparkline has more room.
    if (token.holderCount) {
        paintShellGlyph(p, ShellGlyph::person, QRectF(x, lineY + 2, 12, 12), grey());
        x += 15;
        const QString holders = pumpfun_view::formatCount(*token.holderCount);
        p.drawText(QRectF(x, lineY, 60, 16), Qt::AlignLeft | Qt::AlignVCenter, holders);
        x += QFontMetricsF(smallFont).horizontalAdvance(holders) + 10;
    }
    const QRectF spark(middleRight - kSparkWidth, lineY - 4, kSparkWidth, kSparkHeight);
    // The sparkline is anchored to the right end of the middle column and dropped, not squeezed,
    // if the age and holders already reach into its place.
    if (spark.left() >= x) paintSparkline(p, spark, token.bondingCurveProgress(), token.complete);

    // This block uses the 28 pixels that sizeHint adds for showCurve. It starts 68 below the
    // card's top and its track ends at 90, inside the taller card.
    if (m_showCurve) {
        const double progress = token.bondingCurveProgress();
        const QColor color = pumpfun_view::progressColor(progress);
        const qreal top = card.top() + 68;
        const QRectF labels(card.left() + 14, top, card.width() - 28, 14);
        p.setFont(textFont(10.5, 500));
        p.setPen(grey());
        p.drawText(labels, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Bonding curve"));
        p.setFont(textFont(10.5, 700));
        p.setPen(color);
        p.drawText(labels, Qt::AlignRight | Qt::AlignVCenter, QString::number(std::lround(progress * 100)) + QLatin1Char('%'));
        const QRectF track(labels.left(), top + 18, labels.width(), 4);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(Qt::white, 0.08));
        p.drawRoundedRect(track, 2, 2);
        // Progress is a fraction: 0.42 reads 42% and fills 0.42 of the track. At zero the fill is
        // skipped and the bare track remains.
        if (progress > 0) {
            p.setBrush(color);
            p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * progress, track.height()), 2, 2);
        }
    }
    p.restore();
}

// ---------------------------------------------------------------------------------------------

LiveBadge::LiveBadge(QWidget* parent) : QWidget(parent), m_fade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("pumpFunLiveBadge"));
    setAccessibleName(QStringLiteral("LIVE"));
    m_fade->setDuration(600);
    // The animation does not paint; it stores the opacity and asks for a repaint, and paintEvent
    // applies it to dot and text alike.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toReal();
        update();
    });
}

// Fades between full and quarter opacity, so the badge dims but does not vanish. A repeated value
// is ignored, which lets a running fade finish.
void LiveBadge::setLive(bool live)
{
    if (live == m_live) return;
    m_live = live;
    m_fade->stop();
    // Starting from the opacity reached so far avoids a jump when the direction turns in the
    // middle of a fade.
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(live ? 1.0 : 0.25);
    m_fade->start();
}

QSize LiveBadge::sizeHint() const
{
    const QFontMetricsF fm(textFont(11, 700));
    // The dot of 8 and the gap of 6 add up to the x of 14 at which paintEvent begins the text.
    return {int(std::ceil(8 + 6 + fm.horizontalAdvance(QStringLiteral("LIVE")))) + 2, 20};
}

void LiveBadge::paintEvent(QPaintEvent*)
{
    ++m_paints;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_opacity);
    p.setPen(Qt::NoPen);
    p.setBrush(green());
    p.drawEllipse(QRectF(0, height() / 2.0 - 4, 8, 8));
    p.setFont(textFont(11, 700));
    p.setPen(green());
    p.drawText(QRectF(14, 0, width() - 14, height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("LIVE"));
}

// ---------------------------------------------------------------------------------------------

PumpFunTokenSheet::PumpFunTokenSheet(PumpFunToken token, QWidget* parent) : QWidget(parent), m_token(std::move(token))
{
    setObjectName(QStringLiteral("pumpFunTokenSheet"));
    m_list = new WalletScrollArea;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 10, 20, 24);
    column->setSpacing(0);

    // The small bar at the top that marks the sheet as draggable; the dragging itself belongs to
    // m_drag.
    auto* handle = new QWidget;
    handle->setFixedSize(40, 4);
    handle->setAutoFillBackground(true);
    QPalette handlePalette = handle->palette();
    handlePalette.setColor(QPalette::Window, WalletUiColors::at(Qt::white, 0.25));
    handle->setPalette(handlePalette);
    column->addWidget(handle, 0, Qt::AlignHCenter);
    column->addSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(makeAvatar(m_token, 64, content), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* name = new StyledLabel(m_token.name, TextStyle{20, 700});
    name->setObjectName(QStringLiteral("pumpFunSheetName"));
    name->setElide(true);
    titles->addWidget(name);
    auto* symbolLine = new QHBoxLayout;
    symbolLine->setSpacing(8);
    symbolLine->addWidget(new StyledLabel(QStringLiteral("$") + m_token.symbol, TextStyle{14, 600, 0, 0, WalletUiColors::primary()}));
    // Complete coins get this badge and the others get the bonding curve section further down, so
    // the sheet shows one of the two.
    if (m_token.complete) {
        auto* graduated = new BadgeWidget(QStringLiteral("GRADUATED"), ShellGlyph::rosette, green());
        graduated->setObjectName(QStringLiteral("pumpFunGraduatedBadge"));
        graduated->setAccessibleName(QStringLiteral("🎓 GRADUATED"));
        symbolLine->addWidget(graduated);
    }
    symbolLine->addStretch(1);
    titles->addLayout(symbolLine);
    header->addLayout(titles, 1);
    column->addLayout(header);
    column->addSpacing(14);

    if (m_token.description && !m_token.description->isEmpty()) {
        auto* description = new StyledLabel(*m_token.description, TextStyle{13, 400, 0, 1.4, grey()});
        description->setObjectName(QStringLiteral("pumpFunSheetDescription"));
        description->setWordWrap(true);
        const QFontMetrics fm(description->font());
        // Caps the description at four lines of 1.4 line height: with a spacing of 16 that is
        // 89.6, rounded up to 90. Longer text is cut off there.
        description->setMaximumHeight(int(std::ceil(fm.lineSpacing() * 1.4 * 4)));
        column->addWidget(description);
        column->addSpacing(14);
    }

    column->addWidget(divider());
    column->addSpacing(14);
    auto* stats = new QHBoxLayout;
    stats->setSpacing(10);
    // The cells have equal stretch, so two of them share the row evenly when the holder count is
    // absent.
    auto addStat = [&](const QString& label, const QString& value) {
        auto* cell = new QWidget;
        cell->setObjectName(QStringLiteral("pumpFunStat"));
        auto* cellColumn = new QVBoxLayout(cell);
        cellColumn->setContentsMargins(0, 0, 0, 0);
        cellColumn->setSpacing(2);
        cellColumn->addWidget(new StyledLabel(label, TextStyle{11, 500, 0, 0, grey()}));
        auto* valueLabel = new StyledLabel(value, TextStyle{15, 700});
        valueLabel->setObjectName(QStringLiteral("pumpFunStatValue"));
        cellColumn->addWidget(valueLabel);
        stats->addWidget(cell, 1);
    };
    addStat(QStringLiteral("Market Cap"), pumpfun_view::formatUsd(m_token.usdMarketCap));
    if (m_token.holderCount) addStat(QStringLiteral("Holders"), pumpfun_view::formatCount(*m_token.holderCount));
    addStat(QStringLiteral("Age"), m_token.ageDisplay() + QStringLiteral(" ago"));
    column->addLayout(stats);
    column->addSpacing(14);
    column->addWidget(divider());
    column->addSpacing(16);

    if (!m_token.complete) {
        const double progress = m_token.bondingCurveProgress();
        const QColor color = pumpfun_view::progressColor(progress);
        auto* line = new QHBoxLayout;
        auto* heading = new StyledLabel(QStringLiteral("Bonding Curve Progress"), TextStyle{14, 700});
        heading->setObjectName(QStringLiteral("pumpFunCurveHeading"));
        line->addWidget(heading, 1);
        line->addWidget(new StyledLabel(QString::number(std::lround(progress * 100)) + QStringLiteral("% to graduation"),
                                        TextStyle{13, 700, 0, 0, color}));
        column->addLayout(line);
        column->addSpacing(8);
        column->addWidget(new ProgressBar(progress, color, 8));
        column->addSpacing(16);
        column->addWidget(divider());
        column->addSpacing(16);
    }

    column->addWidget(new StyledLabel(QStringLiteral("Quick Buy"), TextStyle{14, 700}));
    column->addSpacing(10);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    // The button callbacks check this guarded pointer, so one that runs after the sheet is gone
    // does nothing.
    QPointer<PumpFunTokenSheet> self(this);
    for (const QString& label : {QStringLiteral("0.1 SOL"), QStringLiteral("0.5 SOL"), QStringLiteral("1 SOL"),
                                 QStringLiteral("Custom")}) {
        const bool custom = label == QLatin1String("Custom");
        ShellPill::Look look;
        // The custom chip is outlined in grey without a fill, to set it apart from the three fixed
        // amounts.
        look.fill = custom ? QColor(Qt::transparent) : WalletUiColors::at(green(), 0.14);
        look.border = custom ? WalletUiColors::at(grey(), 0.5) : WalletUiColors::at(green(), 0.4);
        look.text = custom ? grey() : green();
        look.textSize = 13;
        look.height = 36;
        look.radius = 10;
        // The chip's amount is not handed on: the swap screen starts without one.
        auto* chip = new ShellPill(label, look, [self] {
            if (self) self->openSwap();
        });
        chip->setObjectName(QStringLiteral("pumpFunQuickBuy"));
        m_chips.append(chip);
        chips->addWidget(chip, 1);
    }
    column->addLayout(chips);
    column->addSpacing(16);

    ShellPill::Look viewLook;
    viewLook.text = WalletUiColors::primary();
    viewLook.textSize = 13;
    viewLook.height = 36;
    m_view = new ShellPill(QStringLiteral("View on ") + displayName(), viewLook, [self] {
        // Opening the page is a coroutine and a button callback cannot await it, so it is started
        // on its own.
        if (self) AppZone::spawn(self->openCoinPage());
    });
    m_view->setGlyph(ShellGlyph::link);
    m_view->setObjectName(QStringLiteral("pumpFunViewOn"));
    column->addWidget(m_view, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    ShellPill::Look swapLook;
    swapLook.fill = green();
    swapLook.text = Qt::black;
    swapLook.textSize = 15;
    swapLook.weight = 700;
    swapLook.height = 50;
    swapLook.radius = 14;
    m_swap = new ShellPill(QStringLiteral("Swap $") + m_token.symbol, swapLook, [self] {
        if (self) self->openSwap();
    });
    m_swap->setObjectName(QStringLiteral("pumpFunSwap"));
    m_swap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_swap);
    column->addStretch(1);

    m_list->setContent(content);
    // Made after the scroll area has its content, and before anyone can ask for the sheet's size,
    // because sizeHint reads the drag's height without a check.
    m_drag = new SheetExtentDrag(this, m_list, {initialExtent, minExtent, maxExtent});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new BottomSheetCard(m_list, QMargins(0, 0, 0, 0)));
}

QSize PumpFunTokenSheet::sizeHint() const { return {640, m_drag->sheetHeight()}; }

// Shows the sheet in the overlay host nearest to the widget, or in the root host if there is none.
// Returns null when neither exists, which showTokenSheet allows for.
Overlay* PumpFunTokenSheet::showFor(QWidget* context, const PumpFunToken& token)
{
    OverlayHost* host = OverlayHost::of(context);
    if (!host) host = OverlayHost::root();
    if (!host) return nullptr;
    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    // Ties the overlay's height limit to the sheet's largest drag extent, so the two limits agree.
    options.maxHeightFraction = maxExtent;
    return host->showSheet(new PumpFunTokenSheet(token), options);
}

void PumpFunTokenSheet::openSwap()
{
    Navigator* navigator = Navigator::of(this);
    // The visibility test matters while a page lies on top: showTokenSheet hides the sheet then,
    // and a late tap must not push a second swap screen.
    if (!navigator || !isVisible()) return;
    const ScreenEntry<std::optional<TokenModel>>& entry = ScreenRegistry::instance().swapScreen;
    // The sheet stays open under the swap screen.
    navigator->push(new WalletPageRoute(entry.pageBuilder(pumpfun_view::toTokenModel(m_token)), entry.name()));
}

// The address is worked out and held in the coroutine before the wait, and nothing of the sheet is
// used afterwards, so the sheet may close while the page is being opened.
QCoro::Task<void> PumpFunTokenSheet::openCoinPage()
{
    const std::optional<QUrl> url = pumpfun_view::coinPageUrl(m_token.mint);
    if (!url) co_return;
    // A failure to open the page is not the user's concern.
    try {
        auto launch = launchUrlSmart(*url);
        co_await std::move(launch);
    } catch (const std::exception&) {
    }
}

// ---------------------------------------------------------------------------------------------

PumpFunScreen::PumpFunScreen(AdminConfigProvider& adminConfig, QWidget* parent) : QWidget(parent), m_admin(adminConfig)
{
    setObjectName(QStringLiteral("pumpFunScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new PageAppBar(displayName());
    m_title = bar->titleLabel();
    m_live = new LiveBadge;
    bar->addAction(m_live);
    layout->addWidget(bar);

    m_body = new QStackedWidget;
    layout->addWidget(m_body, 1);
    // The tabs have to be added before the notice: applySwitch addresses them as page 0 and page 1
    // of the body.
    buildOn();

    auto* off = new QWidget;
    off->setObjectName(QStringLiteral("pumpFunSwitchedOff"));
    auto* offColumn = new QVBoxLayout(off);
    offColumn->setContentsMargins(32, 32, 32, 32);
    offColumn->addStretch(1);
    offColumn->addWidget(shell_tab::glyphLabel(ShellGlyph::rocket, orange(), 56), 0, Qt::AlignHCenter);
    offColumn->addSpacing(16);
    m_offHeading = new StyledLabel(displayName() + QStringLiteral(" temporarily unavailable"), TextStyle{18, 700});
    m_offHeading->setAlignment(Qt::AlignHCenter);
    m_offHeading->setWordWrap(true);
    offColumn->addWidget(m_offHeading);
    offColumn->addSpacing(8);
    auto* offText = new StyledLabel(QStringLiteral("This feature has been turned off by the operator. Please check back later."),
                                    TextStyle{13, 400, 0, 1.4, grey()});
    offText->setAlignment(Qt::AlignHCenter);
    offText->setWordWrap(true);
    offColumn->addWidget(offText);
    offColumn->addStretch(1);
    m_body->addWidget(off);

    connect(&m_admin, &AdminConfigProvider::changed, this, &PumpFunScreen::applySwitch);
    // Applies the present configuration once, since the signal above reports later changes only.
    // Both pages and the badge have to exist by now.
    applySwitch();

    m_refreshTimer = new ClockTimer(this);
    connect(m_refreshTimer, &ClockTimer::timeout, this, &PumpFunScreen::onRefreshTick);
    m_pulseTimer = new ClockTimer(this);
    connect(m_pulseTimer, &ClockTimer::timeout, this, &PumpFunScreen::onPulse);

    // The first tab loads and the timers run whether or not the operator's switch is on. The
    // load starts on the next turn, once the screen sits in its page and can show a notice.
    m_pages[0]->setCurrentIndex(0);
    // Passing the screen as context drops the call if the screen is destroyed before the next
    // turn.
    QTimer::singleShot(0, this, [this] { AppZone::spawn(fetchTab(0)); });
    // Both timers are armed for one interval here; onPulse and onRefreshTick start them again.
    m_pulseTimer->start(pulseInterval);
    m_refreshTimer->start(refreshInterval);
}

PumpFunScreen::~PumpFunScreen()
{
    // The sheet lives in an overlay host and not inside this screen, so it would stay open unless
    // it is closed here.
    if (m_sheet) m_sheet->close();
}

// Builds one stack for each tab with a fixed page order: 0 the loading skeleton, 1 the empty or
// failed notice, 2 the list. updateTabView and tabPage rely on these numbers.
void PumpFunScreen::buildOn()
{
    auto* on = new QWidget;
    on->setObjectName(QStringLiteral("pumpFunTabs"));
    auto* column = new QVBoxLayout(on);
    column->setContentsMargins(16, 4, 16, 0);
    column->setSpacing(12);
    m_tabBar = new SegmentTabs(tabLabels(), 0, [this](int index) { onTabChanged(index); });
    column->addWidget(m_tabBar);
    m_tabStack = new QStackedWidget;
    column->addWidget(m_tabStack, 1);

    for (int i = 0; i < kTabCount; ++i) {
        auto* pages = new QStackedWidget;
        pages->setObjectName(QStringLiteral("pumpFunTab%1").arg(i));

        auto* skeleton = new QWidget;
        auto* skeletonColumn = new QVBoxLayout(skeleton);
        skeletonColumn->setContentsMargins(0, 0, 0, 0);
        skeletonColumn->setSpacing(PumpFunRowDelegate::kRowGap);
        for (int row = 0; row < 3; ++row) {
            auto* item = new QWidget;
            auto* line = new QHBoxLayout(item);
            // The margins repeat the delegate's avatar offset of 14 and 12, so little moves when
            // real rows replace the skeleton.
            line->setContentsMargins(14, 12, 14, 12);
            line->setSpacing(12);
            auto* circle = new ShimmerSkeleton(42, CornerRadii::all(21));
            circle->setFixedWidth(42);
            line->addWidget(circle);
            auto* bars = new QVBoxLayout;
            bars->setSpacing(8);
            auto* first = new ShimmerSkeleton(14);
            first->setMaximumWidth(160);
            bars->addWidget(first);
            auto* second = new ShimmerSkeleton(12);
            second->setMaximumWidth(100);
            bars->addWidget(second);
            line->addLayout(bars, 1);
            auto* end = new ShimmerSkeleton(16);
            end->setFixedWidth(64);
            line->addWidget(end);
            skeletonColumn->addWidget(item);
        }
        skeletonColumn->addStretch(1);
        pages->addWidget(skeleton);

        auto* empty = new QWidget;
        auto* emptyColumn = new QVBoxLayout(empty);
        emptyColumn->setContentsMargins(24, 24, 24, 24);
        emptyColumn->addStretch(1);
        emptyColumn->addWidget(shell_tab::glyphLabel(ShellGlyph::coins, grey(), 48), 0, Qt::AlignHCenter);
        emptyColumn->addSpacing(12);
        m_notices[i] = new StyledLabel(QStringLiteral("No tokens found"), TextStyle{15, 600});
        m_notices[i]->setAlignment(Qt::AlignHCenter);
        m_notices[i]->setWordWrap(true);
        emptyColumn->addWidget(m_notices[i]);
        emptyColumn->addSpacing(6);
        auto* hint = new StyledLabel(QStringLiteral("Pull down to refresh or try again."), TextStyle{12, 400, 0, 0, grey()});
        hint->setAlignment(Qt::AlignHCenter);
        emptyColumn->addWidget(hint);
        emptyColumn->addSpacing(16);
        ShellPill::Look retryLook;
        retryLook.fill = WalletUiColors::at(WalletUiColors::primary(), 0.16);
        retryLook.border = WalletUiColors::at(WalletUiColors::primary(), 0.4);
        retryLook.text = WalletUiColors::primary();
        retryLook.textSize = 13;
        retryLook.height = 38;
        QPointer<PumpFunScreen> self(this);
        // Retry forces the fetch, so it also works while a load is under way and does not settle
        // for cached data.
        m_retries[i] = new ShellPill(QStringLiteral("Retry"), retryLook, [self, i] {
            if (self) AppZone::spawn(self->fetchTab(i, true));
        });
        m_retries[i]->setGlyph(ShellGlyph::trending);
        emptyColumn->addWidget(m_retries[i], 0, Qt::AlignHCenter);
        // Twice the stretch of the top, so the notice sits above the middle, with a third of the
        // spare height over it.
        emptyColumn->addStretch(2);
        pages->addWidget(empty);

        m_models[i] = new PumpFunTokenListModel(this);
        auto* list = new QListView;
        list->setObjectName(QStringLiteral("pumpFunList%1").arg(i));
        list->setModel(m_models[i]);
        // Tabs 0 to 2 show the bonding curve; the last one holds graduated coins and uses the
        // shorter row.
        list->setItemDelegate(new PumpFunRowDelegate(i <= 2, list));
        list->setFrameShape(QFrame::NoFrame);
        // Lets the view measure one row and use that size for the rest, which is valid because
        // sizeHint ignores the token.
        list->setUniformItemSizes(true);
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setSelectionMode(QAbstractItemView::NoSelection);
        list->setMouseTracking(true);
        list->viewport()->setAutoFillBackground(false);
        list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
        connect(list, &QListView::clicked, this, [this, i](const QModelIndex& index) {
            // showTokenSheet looks the row up in the current tab's model, so a click from another
            // tab's list would open the wrong coin.
            if (currentTab() != i || !index.isValid()) return;
            playHaptic(HapticKind::lightImpact);
            showTokenSheet(index.row());
        });
        auto place = [this, i] { placeAvatars(i); };
        connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, place);
        // These connections are queued so that images are placed on a later turn, after setTokens
        // has finished and the view has taken in the new rows. Scrolling is handled directly, so
        // the images keep up with the rows.
        connect(m_models[i], &QAbstractItemModel::rowsInserted, this, place, Qt::QueuedConnection);
        connect(m_models[i], &QAbstractItemModel::rowsRemoved, this, place, Qt::QueuedConnection);
        connect(m_models[i], &QAbstractItemModel::dataChanged, this, place, Qt::QueuedConnection);
        m_lists[i] = list;
        m_pulls[i] = new PullToRefresh(list, [self, i]() -> QCoro::Task<void> {
            if (!self) co_return;
            auto fetch = self->fetchTab(i, true);
            // Waiting for the fetch makes the pull's task last until the load has settled.
            co_await std::move(fetch);
        }, true, this);
        pages->addWidget(list);

        m_pages[i] = pages;
        m_tabStack->addWidget(pages);
        // Needs this tab's model, notice and page stack to be set already. With no rows and no
        // load running it picks the notice; the constructor then puts tab 0 on the skeleton.
        updateTabView(i);
    }
    m_body->addWidget(on);
}

// Lays image widgets over the visible rows that have an image, reusing a pool for each tab.
// Widgets are dealt out in row order and not tied to a coin: if rows 0 to 7 are in view and the
// list scrolls on by one, the first widget goes from row 0 to row 1. The pool grows to the largest
// number needed at once.
void PumpFunScreen::placeAvatars(int index)
{
    QListView* list = m_lists[index];
    QList<IpfsFallbackImage*>& pool = m_avatars[index];
    const QList<PumpFunToken>& tokens = m_models[index]->tokens();
    int used = 0;
    const QRect visible = list->viewport()->rect();
    for (int row = 0; row < tokens.size(); ++row) {
        const PumpFunToken& token = tokens[row];
        if (!token.imageUri || token.imageUri->isEmpty()) continue;
        // visualRect is in viewport coordinates, and the images are children of the viewport, so
        // the result can be used for move without conversion.
        const QRect rowRect = list->visualRect(m_models[index]->index(row));
        if (!rowRect.intersects(visible)) continue;
        IpfsFallbackImage* image = nullptr;
        if (used < pool.size()) {
            image = pool[used];
        } else {
            IpfsFallbackImage::Params params;
            params.width = PumpFunRowDelegate::kAvatarSize;
            params.height = PumpFunRowDelegate::kAvatarSize;
            image = new IpfsFallbackImage(params, list->viewport());
            image->setFixedSize(PumpFunRowDelegate::kAvatarSize, PumpFunRowDelegate::kAvatarSize);
            image->setMask(QRegion(0, 0, PumpFunRowDelegate::kAvatarSize, PumpFunRowDelegate::kAvatarSize, QRegion::Ellipse));
            image->setAttribute(Qt::WA_TransparentForMouseEvents);
            pool.append(image);
        }
        ++used;
        // Setting the same address again would restart the image for nothing on each scroll step,
        // so the parameters are touched only when it differs.
        if (image->params().url != *token.imageUri) {
            IpfsFallbackImage::Params params = image->params();
            params.url = *token.imageUri;
            params.placeholder = new LetterAvatar(token.symbol, PumpFunRowDelegate::kAvatarSize);
            image->setParams(params);
        }
        image->move(PumpFunRowDelegate::avatarRect(rowRect).topLeft());
        image->show();
    }
    // Widgets left over are hidden and kept, since a later scroll or a longer list may need them
    // again.
    for (int i = used; i < pool.size(); ++i) pool[i]->hide();
}

void PumpFunScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only the tab on show is placed; the others catch up in onTabChanged.
    placeAvatars(currentTab());
}

bool PumpFunScreen::isSwitchedOff() const { return !m_admin.config().pumpfunEnabled; }

// Swaps the visible page and leaves the models alone, so switching back on shows the rows loaded
// so far at once.
void PumpFunScreen::applySwitch()
{
    const bool on = !isSwitchedOff();
    m_body->setCurrentIndex(on ? 0 : 1);
    m_live->setVisible(on);
}

int PumpFunScreen::currentTab() const { return m_tabBar->selectedIndex(); }

// An index out of range or already selected changes nothing. The bar moves first because
// currentTab reads its answer from there.
void PumpFunScreen::selectTab(int index)
{
    if (index < 0 || index >= kTabCount || index == currentTab()) return;
    m_tabBar->setSelectedIndex(index);
    onTabChanged(index);
}

// A tab is fetched when its list is empty and no load is running. That includes a return to a tab
// that failed or came back empty, while a tab with rows waits for the refresh timer or a pull.
void PumpFunScreen::onTabChanged(int index)
{
    if (index < 0 || index >= kTabCount) return;
    m_tabStack->setCurrentIndex(index);
    placeAvatars(index);
    // A tab loads the first time it is shown, not again on later visits.
    if (m_models[index]->rowCount() == 0 && !m_tabs[index].loading) AppZone::spawn(fetchTab(index));
}

int PumpFunScreen::tabPage(int index) const { return m_pages.at(index)->currentIndex(); }

// Rows take precedence: while a filled list reloads, or after its reload failed, the old rows stay
// visible. The skeleton and the notice are for tabs without rows.
void PumpFunScreen::updateTabView(int index)
{
    const TabState& tab = m_tabs[index];
    const bool empty = m_models[index]->rowCount() == 0;
    if (empty && tab.loading) {
        m_pages[index]->setCurrentIndex(0);
    } else if (empty) {
        m_notices[index]->setText(tab.error ? QStringLiteral("Failed to load tokens — tap to retry")
                                            : QStringLiteral("No tokens found"));
        m_pages[index]->setCurrentIndex(1);
    } else {
        m_pages[index]->setCurrentIndex(2);
    }
}

// Loads one tab and applies the answer if no later fetch of that tab has started. A plain call
// gives way to a running load; a forced one starts beside it and takes over. Say fetch 1 is
// waiting when a pull starts fetch 2: whatever fetch 1 brings is dropped, and the tab counts as
// loading until fetch 2 lands.
QCoro::Task<void> PumpFunScreen::fetchTab(int index, bool forceRefresh)
{
    if (index < 0 || index >= kTabCount) co_return;
    if (m_tabs[index].loading && !forceRefresh) co_return;
    // Has to happen before the feed is asked, or a forced fetch could be answered from the cache
    // it is meant to bypass.
    if (forceRefresh) PumpFunService::clearCache();
    // Set before the wait below, so that a tab change or timer tick in the meantime sees the load
    // and does not start another.
    m_tabs[index].loading = true;
    m_tabs[index].error = false;
    const quint64 generation = ++m_tabs[index].generation;
    updateTabView(index);

    QPointer<PumpFunScreen> self(this);
    QList<PumpFunToken> tokens;
    std::exception_ptr failure;
    try {
        auto feed = feedFor(index);
        tokens = co_await std::move(feed);
    } catch (...) {
        // The error is kept and not handled on the spot, so it passes the same two checks as a
        // list before anything is shown.
        failure = std::current_exception();
    }
    // The screen may have been destroyed during the wait, so this test comes before the first use
    // of a member.
    if (!self) co_return;
    // A forced fetch began after this one: its answer is the newer list, whichever lands first.
    if (m_tabs[index].generation != generation) {
        // An overtaken fetch still reports that it has settled, but leaves the loading flag and
        // the view to the newer one. Its failure, if it had one, raises no notice.
        Q_EMIT tabSettled(index);
        co_return;
    }
    m_tabs[index].loading = false;
    if (failure) {
        m_tabs[index].error = true;
        updateTabView(index);
        reportFailure(index, failure);
    } else {
        // The rows go in first, because updateTabView chooses the page by the model's row count.
        m_models[index]->setTokens(tokens);
        updateTabView(index);
    }
    Q_EMIT tabSettled(index);
}

// The notice stays until it is dealt with and may outlive the screen, hence the guarded pointer in
// its action. The tab's index is captured, so retry reloads the tab that failed even if the user
// has moved on.
void PumpFunScreen::reportFailure(int index, std::exception_ptr error)
{
    SnackBarSpec spec = WalletSnackBar::specFor(WalletSnackBar::Style::error, failureMessage(error));
    spec.persistent = true;
    QPointer<PumpFunScreen> self(this);
    spec.action = SnackBarAction{QStringLiteral("Retry"), Qt::white, [self, index] {
                                     if (self) AppZone::spawn(self->fetchTab(index, true));
                                 }};
    WalletSnackBar::present(this, spec, WalletSnackBar::hapticFor(WalletSnackBar::Style::error));
}

void PumpFunScreen::onRefreshTick()
{
    // Armed again before the early return below; otherwise a single skipped tick would end the
    // automatic refresh.
    m_refreshTimer->start(refreshInterval);
    const int index = currentTab();
    // An empty tab (say after a failure) waits for the user's retry.
    if (m_models[index]->rowCount() == 0 || m_tabs[index].loading) return;
    // Not forced, so the service's cache is left in place and a load already running is not
    // doubled.
    AppZone::spawn(fetchTab(index));
}

// Flips the badge between bright and dim on a timer. No feed result enters here, so the pulse does
// not tell whether loading works.
void PumpFunScreen::onPulse()
{
    m_liveFlag = !m_liveFlag;
    m_live->setLive(m_liveFlag);
    m_pulseTimer->start(pulseInterval);
}

// Opens the sheet for a row of the current tab. The row is checked against the model because a
// refresh may have shortened the list, and a sheet still open is closed first, so there is one at
// a time.
void PumpFunScreen::showTokenSheet(int row)
{
    const int index = currentTab();
    if (row < 0 || row >= m_models[index]->rowCount()) return;
    if (m_sheet) m_sheet->close();
    m_sheet = PumpFunTokenSheet::showFor(this, m_models[index]->tokenAt(row));
    m_sheetView = m_sheet ? m_sheet->findChild<PumpFunTokenSheet*>() : nullptr;
    Navigator* navigator = Navigator::of(this);
    // Without a navigator the sheet still opens, but nothing hides it under other pages.
    if (!m_sheet || !navigator) return;
    // The sheet waits under a page opened from it (the swap screen) and shows again when the
    // user comes back to this screen.
    QPointer<Overlay> sheet = m_sheet;
    QPointer<PumpFunScreen> self(this);
    // With the sheet as context the connection ends together with it, so sheets opened later do
    // not pile up handlers on the navigator.
    connect(navigator, &Navigator::stackChanged, m_sheet, [self, sheet, navigator] {
        if (!sheet || !self) return;
        Route* top = navigator->currentRoute();
        // Visible only while this screen's own page is on top: pushing the swap screen hides the
        // sheet and coming back shows it again.
        sheet->setVisible(top && top->page() == self.data());
    });
}

// Gives null once the overlay is gone, whatever the stored view pointer still holds.
PumpFunTokenSheet* PumpFunScreen::openSheet() const { return m_sheet ? m_sheetView.data() : nullptr; }

} // namespace corvane
