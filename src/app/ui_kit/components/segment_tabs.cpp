#include "ui_kit/components/segment_tabs.h"

#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QPainter>

namespace corvane {

namespace {

/// The pill track behind the tabs.
class SegmentTrack : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(QColor(255, 255, 255, 15), 1));
        p.setBrush(WalletUiColors::at(WalletUiColors::sheet, 0.65));
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
};

} // namespace

SegmentTab::SegmentTab(const QString& label, bool selected, QWidget* parent)
    : Pressable(parent), m_selected(selected), m_fill(fillFor(selected))
{
    setText(label);
    setAccessibleName(label);
    setCheckable(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_fillAnimation.setDuration(fillMs);
    m_fillAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_fillAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_fill = v.value<QColor>();
        update();
    });
}

QColor SegmentTab::fillFor(bool selected)
{
    return selected ? WalletUiColors::at(WalletUiColors::selectedTab, 0.96) : QColor(0x24, 0x38, 0x58, 0);
}

void SegmentTab::setSelected(bool selected)
{
    if (selected == m_selected) return;
    m_selected = selected;
    m_fillAnimation.stop();
    m_fillAnimation.setStartValue(m_fill);
    m_fillAnimation.setEndValue(fillFor(selected));
    m_fillAnimation.start();
    updateGeometry();
    update();
}

QFont SegmentTab::labelFont() const
{
    const AppTheme& t = Theme::current();
    return t.font(t.labelMedium.withWeight(m_selected ? 700 : 500));
}

QSize SegmentTab::sizeHint() const
{
    // Measured in the bold face so that selecting a tab does not make the row jump.
    const AppTheme& t = Theme::current();
    const QFontMetricsF fm(t.font(t.labelMedium.withWeight(700)));
    return {qCeil(fm.horizontalAdvance(text())) + 1 + 24, qCeil(fm.height()) + 12};
}

void SegmentTab::paintContent(QPainter& p)
{
    const QRectF box(rect());
    const QPainterPath shape = roundedShape(box, box.height() / 2);
    p.fillPath(shape, m_fill);
    paintInk(p, shape);
    p.setFont(labelFont());
    p.setPen(m_selected ? QColor(Qt::white) : QColor::fromRgba(WalletUiColors::muted));
    p.drawText(rect(), Qt::AlignCenter, text());
}

SegmentTabs::SegmentTabs(const QStringList& labels, int selectedIndex, std::function<void(int)> onChanged,
                         QWidget* parent)
    : QScrollArea(parent), m_selected(selectedIndex), m_onChanged(std::move(onChanged))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QString());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::transparent);
    setPalette(pal);

    auto* track = new SegmentTrack;
    track->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(track);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto* tab = new SegmentTab(labels[i], i == selectedIndex, track);
        tab->setOnTap([this, i] {
            if (m_onChanged) m_onChanged(i);
        });
        row->addWidget(tab);
        if (i + 1 < labels.size()) row->addSpacing(4);
        m_tabs.push_back(tab);
    }
    track->adjustSize();
    setWidget(track);
    setFixedHeight(track->sizeHint().height());
}

void SegmentTabs::setSelectedIndex(int index)
{
    m_selected = index;
    for (std::size_t i = 0; i < m_tabs.size(); ++i) m_tabs[i]->setSelected(static_cast<int>(i) == index);
    if (index >= 0 && index < static_cast<int>(m_tabs.size())) ensureWidgetVisible(m_tabs[static_cast<std::size_t>(index)], 8, 0);
}

QSize SegmentTabs::sizeHint() const { return widget() ? widget()->sizeHint() : QSize(); }

QSize SegmentTabs::minimumSizeHint() const { return {0, widget() ? widget()->sizeHint().height() : 0}; }

} // namespace corvane
