#include "features/wallet_connect/widgets/approval_details_view.h"

#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"

#include <QFontDatabase>
#include <QVBoxLayout>
#include <algorithm>

namespace corvane {

namespace {

// A part never ends inside a surrogate pair: what is shown is whole characters.
qsizetype partEnd(const QString& text, qsizetype from, qsizetype length)
{
    qsizetype end = std::min(text.size(), from + length);
    if (end < text.size() && end > 0 && text.at(end - 1).isHighSurrogate()) --end;
    return end;
}

} // namespace

ApprovalDetailsView::ApprovalDetailsView(QString text, int fontPointSize, int maxHeight, bool fixedFont, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_maxHeight(maxHeight)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_label = new StyledLabel(QString(), TextStyle{static_cast<qreal>(fontPointSize), 400, 0, 0, QColor(0xE0, 0xE6, 0xF0)});
    m_label->setObjectName(QStringLiteral("wcApprovalDetails"));
    if (fixedFont) m_label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_label->setWordWrap(true);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_scroll = new WalletScrollArea;
    m_scroll->setObjectName(QStringLiteral("wcApprovalScroll"));
    m_scroll->setContent(m_label);
    m_scroll->setMaximumHeight(maxHeight);
    column->addWidget(m_scroll, 1);
    m_more = new FilledButton(QString(), [this] { showMore(); }, FilledButton::Variant::outlined);
    m_more->setObjectName(QStringLiteral("wcApprovalShowMore"));
    column->addWidget(m_more);
    m_shown = partEnd(m_text, 0, kFirstPart);
    refresh();
}

void ApprovalDetailsView::showMore()
{
    if (m_shown >= m_text.size()) return;
    m_shown = partEnd(m_text, m_shown, kMorePart);
    refresh();
}

void ApprovalDetailsView::refresh()
{
    m_label->setText(m_text.left(m_shown));
    const qsizetype hidden = hiddenLength();
    m_more->setVisible(hidden > 0);
    if (hidden > 0) {
        m_more->setText(QStringLiteral("Show more (%1 more characters)").arg(hidden));
        m_scroll->setMinimumHeight(m_maxHeight);
    } else {
        m_scroll->setMinimumHeight(std::min(m_maxHeight, m_label->sizeHint().height() + 8));
    }
}

} // namespace corvane
