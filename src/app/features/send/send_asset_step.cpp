/*
 * Draws the asset choice of the send wizard: a search field over a list of rows, with a short text
 * in the list's place when nothing matches. A new asset list and each change of the search text go
 * through refresh(), which filters m_assets into m_shown and hands the ids to the keyed list as
 * keys. The list's two callbacks create a row and fill it from m_shown by index, so m_shown and
 * the keys have to stay in step. A click goes out through the row's own asset to the callback
 * given to setOnChoose().
 */
#include "features/send/send_asset_step.h"

#include "ui_kit/components/chain_badge.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/theme.h"
#include "utils/currency_formatter.h"
#include "utils/wallet_ui_colors.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr qreal kUnavailableOpacity = 0.4;
/// A search longer than any symbol or label matches nothing anyway.
constexpr int kSearchMaxLength = 64;

StyledLabel* plainLabel(const TextStyle& style, QWidget* parent)
{
    auto* label = new StyledLabel(QString(), style, parent);
    // Symbols and token names are outside data: never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

SendAssetRow::SendAssetRow(QWidget* parent) : Pressable(parent)
{
    const AppTheme& t = Theme::current();
    setInkRadius(12);
    setHaptic(HapticKind::selectionClick);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    m_badgeSlot = new QWidget(this);
    // One width for every badge, so the titles line up whatever the symbol's length.
    m_badgeSlot->setFixedWidth(64);
    auto* badgeLayout = new QHBoxLayout(m_badgeSlot);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(m_badgeSlot);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = plainLabel(t.titleMedium.withWeight(600), this);
    m_title->setElide(true);
    m_balance = plainLabel(t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::muted)), this);
    m_balance->setElide(true);
    texts->addWidget(m_title);
    texts->addWidget(m_balance);
    row->addLayout(texts, 1);
    m_value = plainLabel(t.titleMedium.withWeight(600), this);
    row->addWidget(m_value);
    // The row owns the effect and setAsset() casts it back to this type, so it must stay the row's
    // graphics effect.
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
}

QString SendAssetRow::titleText() const { return m_asset.symbol + QStringLiteral(" \u2022 ") + m_asset.networkLabel; }

QString SendAssetRow::balanceText() const
{
    // An asset that cannot be chosen gets this text whatever number its balance holds. Otherwise
    // six decimals are printed, so 1.5 becomes "1.500000" before the symbol.
    if (!m_asset.isChoosable()) return QStringLiteral("No balance");
    return QString::number(m_asset.balance, 'f', 6) + u' ' + m_asset.symbol;
}

QString SendAssetRow::valueText() const
{
    // Each value in the currency it was priced in: a USD token value is never shown in the
    // user's currency sign, nor the reverse.
    return formatFiat(m_asset.fiatCurrency.isEmpty() ? QStringLiteral("USD") : m_asset.fiatCurrency, m_asset.fiatValue);
}

void SendAssetRow::setAsset(const SendAsset& asset, bool selected)
{
    // Both comparisons need the old values, so they come before m_asset and m_selected are
    // overwritten. With no badge yet, the first call builds one in either case.
    const bool symbolChanged = !m_badge || asset.symbol != m_asset.symbol;
    const bool selectionChanged = selected != m_selected;
    m_asset = asset;
    m_selected = selected;
    if (symbolChanged || selectionChanged) {
        // Deleting a child widget also takes it out of its layout, so the slot does not collect
        // badges. On the first call the pointer is null, which delete accepts.
        delete m_badge;
        m_badge = new ChainBadge(asset.symbol.left(6), selected, m_badgeSlot);
        m_badgeSlot->layout()->addWidget(m_badge);
    }
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(WalletUiColors::muted);
    m_title->setText(titleText());
    m_balance->setText(balanceText());
    m_value->setText(valueText());
    m_value->setTextStyle(t.titleMedium.withWeight(600).withColor(asset.isChoosable() ? t.onSurface : muted));
    setAccessibleName(titleText());
    setEnabled(asset.isChoosable());
    // Only rows that cannot be sent from are dimmed; the others paint without the effect.
    auto* effect = static_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    effect->setOpacity(kUnavailableOpacity);
    // An available asset with a zero balance is disabled above, yet keeps full opacity.
    effect->setEnabled(!asset.available);
    update();
}

void SendAssetRow::paintContent(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset keeps the 1 px outline inside the widget: at a width of 100 the path
    // runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    const QPainterPath shape = roundedShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12);
    const QColor primary = WalletUiColors::primary();
    if (m_selected) {
        p.fillPath(shape, WalletUiColors::at(primary, 0.16));
        p.setPen(QPen(primary, 1.5));
    } else {
        p.setPen(QPen(WalletUiColors::at(Theme::current().outlineVariant, 0.6), 1));
    }
    paintInk(p, shape);
    p.drawPath(shape);
}

SendAssetStep::SendAssetStep(QWidget* parent) : QWidget(parent)
{
    const AppTheme& t = Theme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new StyledLabel(QStringLiteral("Select asset network"), t.titleMedium.withWeight(700), this));
    auto* field = new WalletTextField(QString(), QStringLiteral("Search asset"), Glyph::search, this);
    field->setMaxLength(kSearchMaxLength);
    m_search = field->edit();
    m_search->setObjectName(QStringLiteral("sendAssetSearch"));
    // The search action only gives the keyboard back.
    connect(m_search, &QLineEdit::returnPressed, m_search, [this] { m_search->clearFocus(); });
    connect(m_search, &QLineEdit::textChanged, this, [this] { refresh(); });
    column->addWidget(field);
    // The first callback reads m_list when it runs, not when it is captured, so no row may be
    // created before this assignment is done.
    m_list = new KeyedWidgetList(
        [this](int) -> QWidget* {
            auto* row = new SendAssetRow(m_list);
            connect(row, &QAbstractButton::clicked, this, [this, row] {
                // The asset is read at click time, because setAsset() may have given the row
                // another one since it was created. Calling an empty m_onChoose would throw, hence
                // the test.
                if (m_onChoose && row->asset().isChoosable()) m_onChoose(row->asset().id);
            });
            return row;
        },
        [this](QWidget* w, int index) {
            const SendAsset& asset = m_shown.at(index);
            auto* row = static_cast<SendAssetRow*>(w);
            row->setObjectName(QStringLiteral("sendAssetRow_") + asset.id);
            row->setAsset(asset, asset.id == m_selectedId);
        },
        this);
    m_list->setSpacing(8);
    column->addWidget(m_list);
    m_empty = new StyledLabel(QStringLiteral("No matching assets"), t.bodyMedium.withColor(QColor::fromRgba(WalletUiColors::muted)), this);
    m_empty->setObjectName(QStringLiteral("sendAssetsEmpty"));
    column->addWidget(m_empty);
    // Comes last because refresh() uses the search field, the list and the empty line.
    refresh();
}

void SendAssetStep::setAssets(const QList<SendAsset>& assets, const QString& selectedId)
{
    m_assets = assets;
    m_selectedId = selectedId;
    refresh();
}

void SendAssetStep::refresh()
{
    // Must precede setKeys(): the fill callback looks assets up in m_shown by the position of
    // their key.
    m_shown = matchingSendAssets(m_assets, m_search->text());
    QStringList keys;
    keys.reserve(m_shown.size());
    for (const SendAsset& asset : m_shown) keys.append(asset.id);
    m_list->setKeys(keys);
    m_empty->setVisible(m_shown.isEmpty());
    m_list->setVisible(!m_shown.isEmpty());
}

QList<SendAssetRow*> SendAssetStep::rows() const
{
    QList<SendAssetRow*> rows;
    for (int i = 0; i < m_list->count(); ++i) rows.append(static_cast<SendAssetRow*>(m_list->rowAt(i)));
    return rows;
}

// The cast holds because the list's factory creates nothing but SendAssetRow.
SendAssetRow* SendAssetStep::rowFor(const QString& id) const { return static_cast<SendAssetRow*>(m_list->rowFor(id)); }

// isHidden() reports the label's own state; isVisible() would also be false while a parent is not
// shown.
bool SendAssetStep::showsEmptyLine() const { return !m_empty->isHidden(); }

} // namespace corvane
