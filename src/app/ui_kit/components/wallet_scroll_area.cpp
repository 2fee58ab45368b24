#include "ui_kit/components/wallet_scroll_area.h"

#include "utils/wallet_ui_colors.h"

#include <QCoreApplication>
#include <QEvent>

namespace corvane {

namespace {

QString rgba(const QColor& c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QString sheetFor(Qt::Orientation orientation)
{
    const bool vertical = orientation == Qt::Vertical;
    const QString axis = vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal");
    const QString thickness = QString::number(WalletScrollBar::thickness);
    QString sheet = QStringLiteral(
        "QScrollBar:%1 { background: transparent; border: none; %2: %3px; margin: 0px; }"
        "QScrollBar::handle:%1 { background: %4; border-radius: 3px; min-%5: 32px; }"
        "QScrollBar::handle:%1:hover, QScrollBar::handle:%1:pressed { background: %6; }"
        "QScrollBar::add-line:%1, QScrollBar::sub-line:%1 { border: none; background: none; width: 0; height: 0; }"
        "QScrollBar::add-page:%1, QScrollBar::sub-page:%1 { background: none; }");
    return sheet.arg(axis, vertical ? QStringLiteral("width") : QStringLiteral("height"), thickness,
                     rgba(WalletScrollBar::thumbColor()), vertical ? QStringLiteral("height") : QStringLiteral("width"),
                     rgba(WalletScrollBar::activeThumbColor()));
}

/// Restyles the stock bars of every scroll area as it is polished.
class BarTheming : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish) {
            if (auto* bar = qobject_cast<QScrollBar*>(watched); bar && !WalletScrollBar::isThemed(bar)) {
                bar->setStyleSheet(WalletScrollBar::styleSheetFor(bar->orientation()));
            }
        }
        return false;
    }
};

} // namespace

QString WalletScrollBar::styleSheetFor(Qt::Orientation orientation) { return sheetFor(orientation); }

bool WalletScrollBar::isThemed(const QScrollBar* bar)
{
    return bar && (qobject_cast<const WalletScrollBar*>(bar) || bar->styleSheet() == sheetFor(bar->orientation()));
}

void WalletScrollBar::themeEveryBar()
{
    static bool installed = false;
    if (installed || !QCoreApplication::instance()) return;
    installed = true;
    QCoreApplication::instance()->installEventFilter(new BarTheming(QCoreApplication::instance()));
}

WalletScrollBar::WalletScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent)
{
    setStyleSheet(styleSheetFor(orientation));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QColor WalletScrollBar::thumbColor() { return WalletUiColors::at(WalletUiColors::muted, 0.30); }
QColor WalletScrollBar::activeThumbColor() { return WalletUiColors::at(WalletUiColors::muted, 0.55); }

WalletScrollArea::WalletScrollArea(QWidget* parent)
    : QScrollArea(parent), m_bar(new WalletScrollBar(Qt::Vertical, this))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBar(new WalletScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new WalletScrollBar(Qt::Horizontal, this));
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->installEventFilter(this);

    QScrollBar* own = verticalScrollBar();
    m_bar->hide();
    connect(own, &QScrollBar::rangeChanged, this, [this, own](int min, int max) {
        m_bar->setRange(min, max);
        m_bar->setPageStep(own->pageStep());
        m_bar->setSingleStep(own->singleStep());
        m_bar->setVisible(max > min);
        placeBar();
    });
    connect(own, &QScrollBar::valueChanged, m_bar, &QScrollBar::setValue);
    connect(m_bar, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
}

void WalletScrollArea::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    placeBar();
}

void WalletScrollArea::placeBar()
{
    const QRect view = viewport()->geometry();
    m_bar->setGeometry(view.right() + 1 - WalletScrollBar::thickness, view.top(), WalletScrollBar::thickness,
                       view.height());
    m_bar->setPageStep(verticalScrollBar()->pageStep());
    m_bar->raise();
}

void WalletScrollArea::setContent(QWidget* content)
{
    setWidget(content);
    if (content) content->setAutoFillBackground(false);
}

bool WalletScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    // Whatever way the content came in, it stays clear.
    if (watched == viewport() && event->type() == QEvent::ChildPolished && widget()) {
        widget()->setAutoFillBackground(false);
    }
    return QScrollArea::eventFilter(watched, event);
}

} // namespace corvane
