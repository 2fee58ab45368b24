#include "features/onboarding/onboarding_tour_screen.h"

#include "platform/preferences_store.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/pressable.h"
#include "ui_kit/theme.h"
#include "utils/logger.h"
#include "utils/wallet_ui_colors.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

namespace {

constexpr QRgb kBackground = WalletUiColors::pageBackground;
constexpr QRgb kMuted = WalletUiColors::muted;
constexpr QRgb kIdleDot = WalletUiColors::selectedTab;  // 0xFF243858, drawn at 50 %
constexpr int kSideInset = 20;
constexpr int kTopInset = 16;
constexpr int kBottomInset = 24;
constexpr int kButtonHeight = 56;
constexpr int kDotHeight = 6;
constexpr int kDotGap = 6;

QColor lerp(const QColor& a, const QColor& b, qreal t)
{
    auto mix = [t](qreal x, qreal y) { return x + (y - x) * t; };
    return QColor::fromRgbF(static_cast<float>(mix(a.redF(), b.redF())), static_cast<float>(mix(a.greenF(), b.greenF())),
                            static_cast<float>(mix(a.blueF(), b.blueF())), static_cast<float>(mix(a.alphaF(), b.alphaF())));
}

class IconDisc : public QWidget {
public:
    IconDisc(const TourPage& page, QWidget* parent) : QWidget(parent), m_page(page) { setFixedSize(120, 120); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disc = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        p.setBrush(WalletUiColors::at(m_page.tint, 0.12));
        p.setPen(QPen(WalletUiColors::at(m_page.tint, 0.25), 1.5));
        p.drawEllipse(disc);
        UiIcon(m_page.icon).paint(p, QRectF(31, 31, 58, 58), m_page.tint);
    }

private:
    TourPage m_page;
};

QWidget* buildPageView(const TourPage& page, QWidget* parent)
{
    const AppTheme& t = Theme::current();
    auto* view = new QWidget(parent);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(32, 0, 32, 0);
    column->setSpacing(0);
    column->addStretch();
    column->addWidget(new IconDisc(page, view), 0, Qt::AlignHCenter);
    column->addSpacing(40);
    TextStyle titleStyle = t.headlineLarge.withWeight(800).withColor(Qt::white);
    titleStyle.size = 28;
    titleStyle.letterSpacing = -0.8;
    titleStyle.lineHeight = 1.15;
    auto* title = new StyledLabel(page.title, titleStyle, view);
    title->setObjectName(QStringLiteral("tourTitle"));
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    column->addWidget(title);
    column->addSpacing(16);
    TextStyle bodyStyle = t.bodyMedium.withColor(QColor::fromRgba(kMuted));
    bodyStyle.size = 16;
    bodyStyle.lineHeight = 1.55;
    auto* body = new StyledLabel(page.body, bodyStyle, view);
    body->setObjectName(QStringLiteral("tourBody"));
    body->setAlignment(Qt::AlignHCenter);
    body->setWordWrap(true);
    column->addWidget(body);
    column->addStretch();
    return view;
}

class SkipButton : public Pressable {
public:
    explicit SkipButton(QWidget* parent) : Pressable(parent)
    {
        setText(QStringLiteral("Skip"));
        setAccessibleName(text());
        setInkRadius(8);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font14());
        return {fm.horizontalAdvance(text()) + 24, fm.height() + 16};
    }

protected:
    static QFont font14()
    {
        TextStyle style = Theme::current().labelLarge.withWeight(600);
        style.size = 14;
        return Theme::current().font(style);
    }
    void paintContent(QPainter& p) override
    {
        paintInk(p);
        p.setFont(font14());
        p.setPen(QColor::fromRgba(kMuted));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

class MainButton : public Pressable {
public:
    explicit MainButton(QWidget* parent) : Pressable(parent)
    {
        setInkRadius(16);
        setFixedHeight(kButtonHeight);
        m_shadow = new QGraphicsDropShadowEffect(this);
        m_shadow->setOffset(0, 6);
        m_shadow->setBlurRadius(20);
        setGraphicsEffect(m_shadow);
    }
    void setFill(const QColor& fill)
    {
        m_fill = fill;
        m_shadow->setColor(WalletUiColors::at(fill, 0.35));
        update();
    }
    const QColor& fill() const { return m_fill; }

protected:
    void paintContent(QPainter& p) override
    {
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = roundedShape(box, 16);
        p.fillPath(shape, m_fill);
        paintInk(p, shape);
        TextStyle style = Theme::current().labelLarge.withWeight(700).withColor(Qt::white);
        style.size = 17;
        p.setFont(Theme::current().font(style));
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_fill;
    QGraphicsDropShadowEffect* m_shadow;
};

} // namespace

/// The pages side by side, moved by the controller's offset (in pages); a mouse drag moves
/// them with the pointer and settles on the nearer page, or the next one after a fling.
class TourPager : public QWidget {
public:
    explicit TourPager(OnboardingTourScreen* screen) : QWidget(screen), m_screen(screen)
    {
        for (const TourPage& page : OnboardingTourScreen::pages()) m_views.push_back(buildPageView(page, this));
        m_move.setEasingCurve(QEasingCurve::InOutCubic);
        connect(&m_move, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_offset = value.toReal();
            placePages();
        });
        setCursor(Qt::OpenHandCursor);
    }

    qreal offset() const { return m_offset; }

    void animateTo(int page, int durationMs)
    {
        m_move.stop();
        m_move.setDuration(durationMs);
        m_move.setStartValue(m_offset);
        m_move.setEndValue(static_cast<qreal>(page));
        m_move.start();
    }

protected:
    void resizeEvent(QResizeEvent*) override { placePages(); }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) return;
        m_move.stop();
        m_dragging = true;
        m_dragStartX = event->position().x();
        m_dragStartOffset = m_offset;
        m_lastX = m_dragStartX;
        m_lastMs = event->timestamp();
        m_velocity = 0;
        setCursor(Qt::ClosedHandCursor);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_dragging || width() <= 0) return;
        const qreal x = event->position().x();
        const qreal last = static_cast<qreal>(m_views.size() - 1);
        m_offset = std::clamp(m_dragStartOffset - (x - m_dragStartX) / width(), 0.0, last);
        const auto dt = static_cast<qreal>(event->timestamp() - m_lastMs);
        if (dt > 0) m_velocity = (x - m_lastX) / dt;  // points per millisecond
        m_lastX = x;
        m_lastMs = event->timestamp();
        placePages();
        m_screen->setCurrentPage(static_cast<int>(std::lround(m_offset)));
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!m_dragging || event->button() != Qt::LeftButton) return;
        m_dragging = false;
        setCursor(Qt::OpenHandCursor);
        int target = static_cast<int>(std::lround(m_offset));
        // A quick flick turns the page even when it moved less than half of it.
        constexpr qreal kFlingPointsPerMs = 0.4;
        if (m_velocity <= -kFlingPointsPerMs) target = static_cast<int>(std::ceil(m_offset - 1e-9));
        if (m_velocity >= kFlingPointsPerMs) target = static_cast<int>(std::floor(m_offset + 1e-9));
        target = std::clamp(target, 0, static_cast<int>(m_views.size()) - 1);
        m_screen->setCurrentPage(target);
        animateTo(target, 240);
    }

private:
    void placePages()
    {
        for (std::size_t i = 0; i < m_views.size(); ++i) {
            const int x = static_cast<int>(std::lround((static_cast<qreal>(i) - m_offset) * width()));
            m_views[i]->setGeometry(x, 0, width(), height());
            // A page wholly outside the pager is not drawn; hidden, it is not read out either.
            m_views[i]->setVisible(width() <= 0 || (x > -width() && x < width()));
        }
    }

    OnboardingTourScreen* m_screen;
    std::vector<QWidget*> m_views;
    QVariantAnimation m_move;
    qreal m_offset = 0;
    bool m_dragging = false;
    qreal m_dragStartX = 0;
    qreal m_dragStartOffset = 0;
    qreal m_lastX = 0;
    quint64 m_lastMs = 0;
    qreal m_velocity = 0;
};

namespace {

class PageDots : public QWidget {
public:
    PageDots(const OnboardingTourScreen* screen, const QVariantAnimation* motion, QWidget* parent)
        : QWidget(parent), m_screen(screen), m_motion(motion)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const int count = static_cast<int>(OnboardingTourScreen::pages().size());
        setFixedSize(20 + (count - 1) * 6 + count * kDotGap, kDotHeight);
    }
    void startFrom(int page) { m_from = page; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& pages = OnboardingTourScreen::pages();
        const int current = m_screen->currentPage();
        const qreal t = m_motion->state() == QAbstractAnimation::Running ? m_motion->currentValue().toReal() : 1.0;
        const QColor idle = WalletUiColors::at(QColor::fromRgba(kIdleDot), 0.5);
        qreal x = 0;
        for (int i = 0; i < static_cast<int>(pages.size()); ++i) {
            auto weight = [&](int page) { return i == page ? 1.0 : 0.0; };
            const qreal w = weight(m_from) + (weight(current) - weight(m_from)) * t;
            const qreal width = 6 + 14 * w;
            const QColor colour = lerp(idle, pages[static_cast<std::size_t>(i)].accent, w);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawRoundedRect(QRectF(x, 0, width, kDotHeight), 3, 3);
            x += width + kDotGap;
        }
    }

private:
    const OnboardingTourScreen* m_screen;
    const QVariantAnimation* m_motion;
    int m_from = 0;
};

} // namespace

const std::vector<TourPage>& OnboardingTourScreen::pages()
{
    static const std::vector<TourPage> list{
        {Glyph::shield, QColor::fromRgba(0xFF4F7EFF), QStringLiteral("Your Keys, Your Crypto"),
         QStringLiteral("Corvane is fully self-custodial — your private keys never leave your device. No company, no "
                        "server, no third party can access your funds."),
         QColor::fromRgba(0xFF4F7EFF)},
        {Glyph::swap, QColor::fromRgba(0xFF00D98B), QStringLiteral("Swap Across Any Chain"),
         QStringLiteral("Swap tokens on Ethereum, Solana, BNB Chain, Polygon and more from a single unified interface. "
                        "Best routes, best prices — automatically."),
         QColor::fromRgba(0xFF00D98B)},
    };
    return list;
}

OnboardingTourScreen::OnboardingTourScreen(std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent), m_onComplete(std::move(onComplete))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    const QColor first = pages().front().accent;
    m_glow.setDuration(400);
    m_glow.setStartValue(first);
    m_glow.setEndValue(first);
    m_buttonFill.setDuration(250);
    m_dotMotion.setDuration(300);
    m_dotMotion.setStartValue(0.0);
    m_dotMotion.setEndValue(1.0);

    m_pager = new TourPager(this);
    auto* dots = new PageDots(this, &m_dotMotion, this);
    m_dots = dots;
    m_skipButton = new SkipButton(this);
    m_skipButton->setObjectName(QStringLiteral("tourSkip"));
    m_skipButton->setHaptic(HapticKind::none);
    m_skipButton->setOnTap([this] { skip(); });
    auto* main = new MainButton(this);
    main->setObjectName(QStringLiteral("tourMainButton"));
    main->setHaptic(HapticKind::none);
    main->setFill(first);
    main->setText(mainButtonLabel());
    main->setAccessibleName(main->text());
    main->setOnTap([this] { nextPage(); });
    m_mainButton = main;

    connect(&m_glow, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&m_buttonFill, &QVariantAnimation::valueChanged, this,
            [main](const QVariant& value) { main->setFill(value.value<QColor>()); });
    connect(&m_dotMotion, &QVariantAnimation::valueChanged, m_dots, [this] { m_dots->update(); });
}

OnboardingTourScreen::~OnboardingTourScreen() = default;

QCoro::Task<bool> OnboardingTourScreen::hasBeenSeen()
{
    co_return PreferencesStore::instance().getBool(QString::fromLatin1(seenKey)).value_or(false);
}

QCoro::Task<void> OnboardingTourScreen::markSeen()
{
    PreferencesStore::instance().setBool(QString::fromLatin1(seenKey), true);
    co_return;
}

QString OnboardingTourScreen::mainButtonLabel() const
{
    return m_currentPage == static_cast<int>(pages().size()) - 1 ? QStringLiteral("Get Started") : QStringLiteral("Next");
}

QColor OnboardingTourScreen::currentAccent() const
{
    return pages()[static_cast<std::size_t>(m_currentPage)].accent;
}

void OnboardingTourScreen::nextPage()
{
    if (m_currentPage == static_cast<int>(pages().size()) - 1) {
        finish();
        return;
    }
    playHaptic(HapticKind::selectionClick);
    const int next = m_currentPage + 1;
    static_cast<TourPager*>(m_pager)->animateTo(next, pageMoveMs);
    setCurrentPage(next);
}

void OnboardingTourScreen::setCurrentPage(int page)
{
    if (page == m_currentPage) return;
    const int previous = m_currentPage;
    const QColor glowFrom = m_glow.state() == QAbstractAnimation::Running ? m_glow.currentValue().value<QColor>()
                                                                          : pages()[static_cast<std::size_t>(previous)].accent;
    m_currentPage = page;
    const QColor accent = currentAccent();
    m_glow.stop();
    m_glow.setStartValue(glowFrom);
    m_glow.setEndValue(accent);
    m_glow.start();
    auto* main = static_cast<MainButton*>(m_mainButton);
    m_buttonFill.stop();
    m_buttonFill.setStartValue(main->fill());
    m_buttonFill.setEndValue(accent);
    m_buttonFill.start();
    static_cast<PageDots*>(m_dots)->startFrom(previous);
    m_dotMotion.stop();
    m_dotMotion.start();
    main->setText(mainButtonLabel());
    main->setAccessibleName(main->text());
    update();
    Q_EMIT currentPageChanged(page);
}

QCoro::Task<void> OnboardingTourScreen::finish()
{
    playHaptic(HapticKind::mediumImpact);
    co_await complete();
}

QCoro::Task<void> OnboardingTourScreen::skip()
{
    playHaptic(HapticKind::lightImpact);
    co_await complete();
}

QCoro::Task<void> OnboardingTourScreen::complete()
{
    if (m_completing) co_return;
    m_completing = true;
    QPointer<OnboardingTourScreen> self(this);
    try {
        auto markSeenTask = markSeen();
        co_await std::move(markSeenTask);
    } catch (...) {
        // The tour then shows again at the next start; that is no reason to keep the user
        // from the wallet now.
        Logger::error(QStringLiteral("Onboarding tour flag not stored"), std::current_exception());
    }
    if (!self) co_return;
    self->m_completing = false;
    if (self->m_onComplete) self->m_onComplete();
}

void OnboardingTourScreen::resizeEvent(QResizeEvent*)
{
    layoutChildren();
}

void OnboardingTourScreen::layoutChildren()
{
    const QSize skip = m_skipButton->sizeHint();
    const int rowHeight = std::max(skip.height(), kDotHeight);
    m_dots->move(kSideInset, kTopInset + (rowHeight - kDotHeight) / 2);
    m_skipButton->setGeometry(width() - kSideInset - skip.width(), kTopInset, skip.width(), skip.height());
    const int buttonTop = height() - kBottomInset - kButtonHeight;
    m_mainButton->setGeometry(24, buttonTop, std::max(0, width() - 48), kButtonHeight);
    const int pagerTop = kTopInset + rowHeight;
    m_pager->setGeometry(0, pagerTop, width(), std::max(0, buttonTop - pagerTop));
}

void OnboardingTourScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(kBackground));
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = m_glow.state() == QAbstractAnimation::Running ? m_glow.currentValue().value<QColor>()
                                                                        : currentAccent();
    const qreal radius = 0.9 * std::min(width(), height());
    QRadialGradient glow(QPointF(width() / 2.0, 0), radius);
    glow.setColorAt(0, WalletUiColors::at(accent, 0.07));
    glow.setColorAt(1, Qt::transparent);
    p.fillRect(rect(), glow);
}

} // namespace corvane
