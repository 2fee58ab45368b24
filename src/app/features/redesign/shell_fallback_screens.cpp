#include "features/redesign/shell_fallback_screens.h"

#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/failed_view_fallback.h"
#include "ui_kit/theme.h"
#include "ui_kit/ui_icon.h"
#include "utils/wallet_ui_colors.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Colours here are 0xAARRGGBB values and go through QColor::fromRgba, which keeps the alpha byte;
// the plain QColor(QRgb) constructor drops it.
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kOutline = 0xFF2E4268;

/// A fixed-size square that paints one symbol, optionally on a tinted rounded badge.
class GlyphBadge : public QWidget {
public:
    // The callback runs again at every repaint, long after the constructor that made it has
    // returned, so it must capture by value or capture nothing.
    GlyphBadge(std::function<void(QPainter&, const QRectF&)> paint, int side, QWidget* parent)
        : QWidget(parent), m_paint(std::move(paint))
    {
        setFixedSize(side, side);
        // The badge is decoration: clicks on it go to the widget underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The callback gets the whole widget in local coordinates, so a side of 64 gives the
        // rectangle (0, 0, 64, 64).
        m_paint(p, QRectF(rect()));
    }

private:
    std::function<void(QPainter&, const QRectF&)> m_paint;
};

// Long text wraps inside the column instead of widening it. The parent owns the label; callers
// still have to add it to their layout.
StyledLabel* centredLabel(const QString& text, const TextStyle& style, QWidget* parent)
{
    auto* label = new StyledLabel(text, style, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

// Takes the style by value, so the theme's own copy stays as it is. Fields not set here, such as
// lineHeight, carry over from the theme.
TextStyle sized(TextStyle style, qreal size, int weight, QColor color)
{
    style.size = size;
    style.weight = weight;
    style.color = color;
    return style;
}

/// The 38-point back button of the sub-header.
class SubHeaderBackButton : public Pressable {
public:
    // The button has a fixed size because the arrow is painted at fixed coordinates: 9 + 20 + 9
    // fills the 38 points in both directions. Change the size and the glyph's rectangle in
    // paintContent() together.
    explicit SubHeaderBackButton(QWidget* parent) : Pressable(parent)
    {
        setObjectName(QStringLiteral("subHeaderBack"));
        setFixedSize(38, 38);
        // The button shows only an arrow, so this name is what a screen reader has to announce.
        setAccessibleName(QStringLiteral("Back"));
        setInkRadius(12);
        setHaptic(HapticKind::lightImpact);
    }

protected:
    void paintContent(QPainter& p) override
    {
        // A one-pixel pen is centred on its path. Insetting by half a pixel puts the path at 0.5
        // to 37.5, so the stroke covers 0 to 38 and is not cut off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(QColor::fromRgba(kOutline), 1));
        p.setBrush(QColor::fromRgba(WalletUiColors::sheet));
        p.drawRoundedRect(box, 12, 12);
        // Focus wins over hover, so a focused button keeps the stronger 0.18 tint while the
        // pointer is on it. With neither, the tint is 0 and the second fill is skipped.
        const qreal tint = hasFocus() ? 0.18 : (underMouse() ? 0.08 : 0.0);
        if (tint > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(WalletUiColors::at(WalletUiColors::primary(), tint));
            p.drawRoundedRect(box, 12, 12);
        }
        // The arrow comes last, so the translucent tint lies under it and does not dull it.
        paintShellGlyph(p, ShellGlyph::back, QRectF(9, 9, 20, 20), QColor::fromRgba(kWhite));
    }
};

} // namespace

// ---- text button ----------------------------------------------------------------------------

ShellTextButton::ShellTextButton(const QString& label, std::function<void()> onTap, QWidget* parent) : Pressable(parent)
{
    // sizeHint() and paintContent() both read the label back through text(), so it is stored on
    // the button and not in a member of its own.
    setText(label);
    setAccessibleName(label);
    setOnTap(std::move(onTap));
    setHaptic(HapticKind::lightImpact);
    setInkRadius(10);
    // Fixed in both directions, so a layout keeps the button at its sizeHint() and the tappable
    // area does not grow with the column.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Measures with the same labelLarge font that paintContent() draws with; the two must change
// together or the text no longer fits. A label 90 wide gives 90 + 24 = 114, which is 12 free on
// each side. A font height of 20 gives max(40, 36) = 40, and one of 30 gives 46.
QSize ShellTextButton::sizeHint() const
{
    const QFontMetrics fm(Theme::current().font(Theme::current().labelLarge));
    return QSize(fm.horizontalAdvance(text()) + 24, std::max(40, fm.height() + 16));
}

void ShellTextButton::paintContent(QPainter& p)
{
    // The ink goes first, so the label is drawn over it.
    paintInk(p);
    p.setFont(Theme::current().font(Theme::current().labelLarge));
    p.setPen(WalletUiColors::primary());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- sub-header -----------------------------------------------------------------------------

SubHeader::SubHeader(const QString& title, std::optional<QString> subtitle, QWidget* leading, std::function<void()> onBack,
                     QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("subHeader"));
    const AppTheme& t = Theme::current();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // Spacing is zero because the gaps differ: 12 after the back button and 10 after the leading
    // view. The second gap is added only with that view, so a header without one has no double
    // gap.
    row->setSpacing(0);
    auto* back = new SubHeaderBackButton(this);
    back->setOnTap(std::move(onBack));
    m_back = back;
    row->addWidget(back, 0, Qt::AlignVCenter);
    row->addSpacing(12);
    if (leading) {
        // The header takes ownership of the leading view here, and it is deleted along with the
        // header.
        leading->setParent(this);
        row->addWidget(leading, 0, Qt::AlignVCenter);
        row->addSpacing(10);
    }
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    auto* titleLabel = new StyledLabel(title, sized(t.titleLarge, 20, 700, QColor::fromRgba(kWhite)), this);
    titleLabel->setObjectName(QStringLiteral("subHeaderTitle"));
    titleLabel->setElide(true);
    texts->addWidget(titleLabel);
    // Only a missing subtitle leaves the line out; an empty string is still a value and adds an
    // empty label.
    if (subtitle) {
        auto* sub = new StyledLabel(*subtitle, sized(t.bodySmall, 12, 400, QColor::fromRgba(WalletUiColors::muted)), this);
        sub->setObjectName(QStringLiteral("subHeaderSubtitle"));
        sub->setElide(true);
        texts->addWidget(sub);
    }
    // The texts are the one part with a stretch factor, so they take the width left by the button
    // and the leading view.
    row->addLayout(texts, 1);
}

// ---- deferred screens -----------------------------------------------------------------------

DeferredModuleScreen::DeferredModuleScreen(const ScreenEntry<>& entry, QWidget* parent)
    : DeferredModuleScreen(entry.name(), entry.module(), [&entry] { return entry.build(); }, parent)
{
}

// Both public constructors end up here. The module is kept by reference and must outlive the view;
// the build callback is stored and called only after the module has loaded.
DeferredModuleScreen::DeferredModuleScreen(const QString& name, DeferredModule& module, std::function<QWidget*()> build,
                                           QWidget* parent)
    : QWidget(parent), m_module(module), m_build(std::move(build))
{
    setObjectName(QStringLiteral("deferred_") + name);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_progress = new ProgressRing(ProgressRing::defaultDiameter, this);
    m_progress->setObjectName(QStringLiteral("deferredProgress"));
    m_layout->addWidget(m_progress, 0, Qt::AlignCenter);
    // Must stay last. A QCoro task starts running at the call, so load() may already reach
    // showContent() in here, which needs the layout and the ring. The returned task is not kept;
    // load() itself checks that the view still exists.
    load();
}

// Loads the module, builds the screen and shows it, turning each kind of failure into the same
// fallback. The view can be destroyed while the load is pending, so the part after the await
// depends on a guarded pointer.
QCoro::Task<void> DeferredModuleScreen::load()
{
    QPointer<DeferredModuleScreen> self(this);
    DeferredModule* module = &m_module;
    // Failure is kept in a flag instead of handled in the catch block, so success and failure both
    // pass the check for a deleted view below.
    bool loaded = true;
    try {
        auto loading = module->load();
        co_await std::move(loading);
    } catch (...) {
        loaded = false;
    }
    // The first thing after the await: if the view was deleted meanwhile, `this` dangles, and
    // reading m_build or calling showContent() would touch freed memory.
    if (!self) co_return;
    QWidget* content = nullptr;
    if (loaded) {
        // The build has its own try block because a module can load well and its screen still
        // throw. A null screen is treated the same way further down.
        try {
            content = self->m_build();
        } catch (...) {
            content = nullptr;
        }
    }
    if (content) showContent(content, false);
    else showContent(new FailedViewFallback, true);
}

// Swaps the progress ring for the given view and takes ownership of it. load() calls it at most
// once, with either the built screen or the failure view.
void DeferredModuleScreen::showContent(QWidget* content, bool failed)
{
    m_failed = failed;
    // Deleting the ring also takes it out of the layout, so the content gets the whole area. The
    // pointer is cleared so that it does not dangle.
    delete m_progress;
    m_progress = nullptr;
    content->setParent(this);
    m_layout->addWidget(content, 1);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    content->show();
    // Set for the failure view as well, so isLoaded() is then true and hasFailed() tells the two
    // apart. As a QPointer it turns null by itself if the content is deleted.
    m_content = content;
    update();
    // Emitted after the members are set, so a slot that asks isLoaded(), hasFailed() or content()
    // sees the final state.
    Q_EMIT settled();
}

void DeferredModuleScreen::paintEvent(QPaintEvent*)
{
    // The surface colour is only the backdrop of the ring. Once content fills the margin-free
    // layout, this view paints nothing and a background is the content's own matter.
    if (m_content) return;
    QPainter(this).fillRect(rect(), Theme::current().surface);
}

// The swap screen takes one argument, an optional token, and here it is empty. The tuple's type
// has to match the entry's argument list, which is why the optional is spelled out.
DeferredSwapScreen::DeferredSwapScreen(QWidget* parent)
    : DeferredModuleScreen(ScreenRegistry::instance().swapScreen, std::make_tuple(std::optional<TokenModel>()), parent)
{
}

DeferredInsightsScreen::DeferredInsightsScreen(QWidget* parent)
    : DeferredModuleScreen(ScreenRegistry::instance().insightsScreen, parent)
{
}

// ---- feature disabled -----------------------------------------------------------------------

const QString FeatureDisabledScreen::kNotice =
    QStringLiteral("This feature has been temporarily disabled by the operator.\nPlease check back later.");

// Unlike the two screens further down, this one paints no background, so whatever the parent draws
// stays visible behind the column.
FeatureDisabledScreen::FeatureDisabledScreen(const QString& title, ShellGlyph icon, std::function<void()> onBackToHome,
                                             QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("featureDisabled"));
    const AppTheme& t = Theme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(0);
    column->addStretch();
    column->addWidget(new GlyphBadge(
                          [icon](QPainter& p, const QRectF& r) {
                              const QColor amber = QColor::fromRgba(WalletUiColors::warning);
                              p.setPen(Qt::NoPen);
                              p.setBrush(WalletUiColors::at(amber, 0.15));
                              p.drawRoundedRect(r, 20, 20);
                              // Centres a 32-point icon in the 64-point badge: the centre is 32,
                              // so the icon runs from 16 to 48. The icon value is captured by copy
                              // because the constructor's parameter is gone by the time this
                              // paints.
                              paintShellGlyph(p, icon, QRectF(r.center().x() - 16, r.center().y() - 16, 32, 32), amber);
                          },
                          64, this),
                      0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto* titleLabel = centredLabel(title, sized(t.titleMedium, 16, 700, QColor::fromRgba(kWhite)), this);
    titleLabel->setObjectName(QStringLiteral("featureDisabledTitle"));
    column->addWidget(titleLabel);
    column->addSpacing(8);
    auto* notice = centredLabel(kNotice, sized(t.bodyMedium, 13, 400, QColor::fromRgba(WalletUiColors::muted)), this);
    notice->setObjectName(QStringLiteral("featureDisabledNotice"));
    column->addWidget(notice);
    column->addSpacing(24);
    auto* back = new ShellTextButton(QStringLiteral("Back to Home"), std::move(onBackToHome), this);
    back->setObjectName(QStringLiteral("backToHome"));
    column->addWidget(back, 0, Qt::AlignHCenter);
    column->addStretch();
}

// ---- vault corrupted ------------------------------------------------------------------------

const QString VaultCorruptedScreen::kTitle = QStringLiteral("Wallet Unavailable");
const QString VaultCorruptedScreen::kMessage = QStringLiteral(
    "Wallet data could not be decrypted. Your funds are safe \u2014 please restore access using your backup phrase.");

// The detail line is optional: without one, neither its label nor the gap above it is added, and
// detailLabel() stays null.
VaultCorruptedScreen::VaultCorruptedScreen(const std::optional<QString>& detail, std::function<void()> onRestore,
                                           QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("vaultCorrupted"));
    const AppTheme& t = Theme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(0);
    column->addStretch();
    column->addWidget(new GlyphBadge(
                          [](QPainter& p, const QRectF& r) {
                              paintShellGlyph(p, ShellGlyph::lock, r, QColor::fromRgba(WalletUiColors::error));
                          },
                          56, this),
                      0, Qt::AlignHCenter);
    column->addSpacing(24);
    auto* title = centredLabel(kTitle, sized(t.titleLarge, 22, 700, QColor::fromRgba(kWhite)), this);
    title->setObjectName(QStringLiteral("vaultCorruptedTitle"));
    column->addWidget(title);
    column->addSpacing(12);
    TextStyle body = sized(t.bodyMedium, 14, 400, QColor::fromRgba(WalletUiColors::muted));
    // sized() leaves the line height alone, so it is set on this local copy before the label is
    // made.
    body.lineHeight = 1.5;
    auto* message = centredLabel(kMessage, body, this);
    message->setObjectName(QStringLiteral("vaultCorruptedMessage"));
    column->addWidget(message);
    if (detail) {
        column->addSpacing(8);
        TextStyle mono = sized(t.bodySmall, 11, 400, QColor::fromRgba(WalletUiColors::error));
        m_detail = centredLabel(*detail, mono, this);
        // Takes the platform's fixed-width font and copies only the size from the theme's style,
        // so weight and other traits are the system font's.
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        const QFont styled = t.font(mono);
        // A QFont holds its size either in pixels or in points and reports -1 for the other. The
        // unit in use is the one copied, since setting a size of -1 would have no effect.
        if (styled.pixelSize() > 0) font.setPixelSize(styled.pixelSize());
        else font.setPointSizeF(styled.pointSizeF());
        m_detail->setFont(font);
        m_detail->setObjectName(QStringLiteral("vaultCorruptedDetail"));
        column->addWidget(m_detail);
    }
    column->addSpacing(32);
    auto* restore = new FilledButton(QStringLiteral("Restore Wallet"), std::move(onRestore), FilledButton::Variant::filled, this);
    restore->setObjectName(QStringLiteral("restoreWallet"));
    // Expanding, and added without an alignment, so the button spans the column between the
    // 32-point margins, unlike the centred text buttons.
    restore->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(restore);
    column->addStretch();
}

// A plain QWidget subclass paints no background of its own, so without this fill the parent would
// show through around the labels.
void VaultCorruptedScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Theme::current().surface); }

// ---- overlay failure ------------------------------------------------------------------------

const QString OverlayFailureView::kTitle = QStringLiteral("This screen failed to render.");
const QString OverlayFailureView::kHint = QStringLiteral("Please try again.");

OverlayFailureView::OverlayFailureView(std::function<void()> onReloadHome, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("overlayFailure"));
    const AppTheme& t = Theme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addStretch();
    column->addWidget(new GlyphBadge(
                          [](QPainter& p, const QRectF& r) {
                              // Uses the UI kit's icon, not a shell glyph, and makes it anew at
                              // each paint, so the callback has nothing to capture.
                              UiIcon(Glyph::warningAmber).paint(p, r, QColor::fromRgba(WalletUiColors::warning));
                          },
                          40, this),
                      0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto* title = centredLabel(kTitle, sized(t.titleMedium, 16, 700, QColor::fromRgba(kWhite)), this);
    title->setObjectName(QStringLiteral("overlayFailureTitle"));
    column->addWidget(title);
    column->addSpacing(6);
    column->addWidget(centredLabel(kHint, sized(t.bodyMedium, 13, 400, QColor::fromRgba(WalletUiColors::muted)), this));
    column->addSpacing(12);
    // The button only runs the callback; this view does not hide or delete itself, so leaving it
    // is up to the caller.
    auto* reload = new ShellTextButton(QStringLiteral("Reload Home"), std::move(onReloadHome), this);
    reload->setObjectName(QStringLiteral("reloadHome"));
    column->addWidget(reload, 0, Qt::AlignHCenter);
    column->addStretch();
}

void OverlayFailureView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Theme::current().surface); }

} // namespace corvane
