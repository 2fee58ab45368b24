#include "ui_kit/components/cross_fade_switcher.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace corvane {

namespace {

/// The picture of the page that goes, painted at its own opacity over the page that comes.
/// It holds the picture itself rather than as a label's pixmap: it is no text or image of
/// the page, only its fading trace.
class FadingPicture : public QLabel {
public:
    explicit FadingPicture(QWidget* parent) : QLabel(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("crossFadeOutgoing"));
    }
    void setPicture(QPixmap picture)
    {
        m_picture = std::move(picture);
        update();
    }
    void setOpacity(qreal opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_picture.isNull()) return;
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
    qreal m_opacity = 1.0;
};

FadingPicture* pictureOf(QLabel* label) { return static_cast<FadingPicture*>(label); }

} // namespace

CrossFadeSwitcher::CrossFadeSwitcher(QWidget* parent)
    : QWidget(parent), m_layout(new QVBoxLayout(this)), m_outgoing(new FadingPicture(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_outgoing->hide();
    m_fade.setDuration(int(kDuration.count()));
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal shown = value.toReal();
        if (QWidget* holder = holderOf(m_current)) {
            if (auto* in = qobject_cast<QGraphicsOpacityEffect*>(holder->graphicsEffect())) in->setOpacity(shown);
        }
        pictureOf(m_outgoing)->setOpacity(1.0 - shown);
    });
    connect(&m_fade, &QVariantAnimation::finished, this, [this] { finishFade(); });
}

void CrossFadeSwitcher::addPage(QWidget* page)
{
    if (!page || m_holders.contains(page)) return;
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(page);
    page->show();
    m_holders.insert(page, holder);
    m_layout->addWidget(holder);
    if (!m_current) {
        m_current = page;
    } else {
        holder->hide();
    }
}

void CrossFadeSwitcher::showPage(QWidget* page)
{
    QWidget* incoming = holderOf(page);
    if (!incoming || page == m_current) return;
    finishFade();
    QWidget* outgoing = holderOf(m_current);
    const bool fades = outgoing && isVisible() && outgoing->isVisible() && outgoing->width() > 0 && outgoing->height() > 0;
    if (fades) {
        // Only the part inside the body is drawn, also when the page that comes is shorter.
        const QRect kept = outgoing->geometry().intersected(rect());
        pictureOf(m_outgoing)->setPicture(outgoing->grab(QRect(QPoint(0, 0), kept.size())));
        pictureOf(m_outgoing)->setOpacity(1.0);
        m_outgoing->setGeometry(kept);
    }
    if (outgoing) outgoing->hide();
    m_current = page;
    if (fades) {
        auto* in = new QGraphicsOpacityEffect(incoming);
        in->setOpacity(0.0);
        incoming->setGraphicsEffect(in);
    }
    incoming->show();
    if (!fades) return;
    m_outgoing->show();
    m_outgoing->raise();
    m_fade.start();
}

void CrossFadeSwitcher::finishFade()
{
    if (m_fade.state() != QAbstractAnimation::Stopped) m_fade.stop();
    if (QWidget* holder = holderOf(m_current)) holder->setGraphicsEffect(nullptr);
    m_outgoing->hide();
    pictureOf(m_outgoing)->setPicture(QPixmap());
}

} // namespace corvane
