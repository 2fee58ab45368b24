/*
 * Builds the widgets of the amount step once and afterwards only refreshes them from a view
 * struct. The constructor creates the labels, chips and controls and ends with a first `apply`,
 * which stores the view and rewrites texts, colours and visibility. Input travels the other way:
 * taps call the functions in `Actions`, while typed text passes the field's validator and is
 * exposed through `amountEdit()`. Fees and balances arrive as finished texts and are not computed
 * here. Chips and `view.chips` share one index, the numeric value of `SendFeeProfile`.
 */
#include "features/send/send_amount_step.h"

#include "features/send/send_input_policy.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/theme.h"
#include "ui_kit/ui_icon.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace corvane {

namespace {

/// Amount texts are a few dozen digits.
constexpr int kAmountMaxLength = 80;

// Makes an empty label owned by `parent`; the caller still has to put it into a layout. Callers
// that need a single line switch the word wrap off again.
StyledLabel* line(const TextStyle& style, QWidget* parent, const char* name = nullptr)
{
    auto* label = new StyledLabel(QString(), style, parent);
    // Symbols and node texts are outside data: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (name) label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Shows or hides an optional line. Only a missing value hides the label: a present but empty
// string stays visible and keeps its place in the layout.
void setLine(StyledLabel* label, const std::optional<QString>& text)
{
    label->setText(text.value_or(QString()));
    label->setVisible(text.has_value());
}

/// A text control: "MAX" beside the field, the underlined "Retry" of the fee error row.
class TextControl : public Pressable {
public:
    // The words are drawn by a child label, so the control's size follows from the label plus the
    // row's margins, and `paintContent` has only the ink to draw.
    TextControl(const QString& text, const TextStyle& style, bool underline, std::function<void()> onTap,
                QWidget* parent)
        : Pressable(parent)
    {
        setText(text);
        setAccessibleName(text);
        setInkRadius(8);
        setOnTap(std::move(onTap));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 4, 8, 4);
        auto* label = line(style, this);
        label->setWordWrap(false);
        label->setText(text);
        if (underline) {
            // The font is changed on a copy, so it has to be set back on the label to take effect.
            QFont font = label->font();
            font.setUnderline(true);
            label->setFont(font);
        }
        row->addWidget(label);
    }

protected:
    void paintContent(QPainter& p) override { paintInk(p); }
};

/// The thin indeterminate bar shown while fees load.
class ThinProgressBar : public QWidget {
public:
    // The phase runs from 0 to 1 in 1.2 seconds and repeats without end; each new value only asks
    // for a repaint, and `paintEvent` works out the position from it.
    explicit ThinProgressBar(QWidget* parent) : QWidget(parent), m_phase(new QVariantAnimation(this))
    {
        setFixedHeight(3);
        m_phase->setStartValue(0.0);
        m_phase->setEndValue(1.0);
        m_phase->setDuration(1200);
        m_phase->setLoopCount(-1);
        connect(m_phase, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    // The endless animation is tied to visibility, so hiding the bar through `apply` also ends its
    // repaints.
    void showEvent(QShowEvent*) override { m_phase->start(); }
    void hideEvent(QHideEvent*) override { m_phase->stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QColor primary = WalletUiColors::primary();
        p.fillRect(rect(), WalletUiColors::at(primary, 0.2));
        const qreal phase = m_phase->currentValue().toReal();
        const qreal span = width() * 0.35;
        // The moving part is 35% of the width and starts and ends just outside the widget, which
        // hides the jump when the loop restarts. With a width of 200 the part is 70 wide: its left
        // edge is at -70 for phase 0, at 65 for phase 0.5 and at 200 for phase 1.
        p.fillRect(QRectF(-span + (width() + span) * phase, 0, span, height()), primary);
    }

private:
    QVariantAnimation* m_phase;
};

} // namespace

// The old text is not needed here: an empty result means refusal, and the line edit then keeps
// what it had.
std::optional<QString> formatAmountEdit(const QString&, const QString& newText)
{
    const QString normalized = normalizeLocalizedDecimalInput(newText);
    // The check runs on the normalised text, so a spelling that normalisation repairs is accepted
    // rather than refused.
    if (!isPlainDecimalInput(normalized)) return std::nullopt;
    return normalized;
}

// Gives only Invalid or Acceptable, never Intermediate. QLineEdit emits `returnPressed` only for
// acceptable input, so Return works for whatever typing can leave in the field.
QValidator::State AmountEditValidator::validate(QString& input, int& pos) const
{
    const std::optional<QString> formatted = formatAmountEdit(QString(), input);
    if (!formatted) return Invalid;
    // `input` and `pos` are in-out parameters: the line edit takes over the replaced text. When
    // nothing changed, `pos` is left alone, so typing in the middle of a number does not throw the
    // cursor to the end.
    if (*formatted != input) {
        input = *formatted;
        pos = int(input.size());
    }
    return Acceptable;
}

// ---- chip ------------------------------------------------------------------------------------

SendFeeChip::SendFeeChip(QWidget* parent) : Pressable(parent)
{
    const AppTheme& t = Theme::current();
    setInkRadius(12);
    setHaptic(HapticKind::selectionClick);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(2);
    m_label = line(t.labelLarge.withWeight(600), this);
    m_label->setWordWrap(false);
    m_label->setAlignment(Qt::AlignHCenter);
    m_detail = line(t.labelSmall.withColor(QColor::fromRgba(WalletUiColors::muted)), this);
    m_detail->setWordWrap(false);
    // The chips share one row, so a long fee text is elided instead of wrapping onto more lines.
    m_detail->setElide(true);
    m_detail->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_label);
    column->addWidget(m_detail);
}

// A constant hint, independent of the texts, so the chips do not ask for different widths when fee
// details change.
QSize SendFeeChip::sizeHint() const { return {120, 52}; }

// Takes over one chip's state. The selection is kept in `m_selected` for painting and also passed
// to `setChecked`, so the two must be changed together, here.
void SendFeeChip::setChip(const SendAmountStepView::Chip& chip)
{
    const AppTheme& t = Theme::current();
    m_selected = chip.selected;
    m_label->setText(chip.label);
    m_detail->setText(chip.detail);
    // The colour depends on the selection, so the whole style is built again on each call, which
    // also picks up the current theme.
    m_label->setTextStyle(t.labelLarge.withWeight(600).withColor(chip.selected ? WalletUiColors::primary() : t.onSurface));
    setAccessibleName(chip.label + QStringLiteral(" ") + chip.detail);
    setChecked(chip.selected);
    // Fill and outline depend on `m_selected`, which the child labels know nothing of, so the chip
    // itself must be repainted.
    update();
}

void SendFeeChip::paintContent(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The inset is half of the widest pen, 1.5, because a stroke is centred on its path. For a
    // chip 120 wide the path runs from 0.75 to 119.25 and the selected outline covers exactly 0 to
    // 120 without being clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
    const QColor primary = WalletUiColors::primary();
    if (m_selected) {
        p.fillPath(shape, WalletUiColors::at(primary, 0.16));
        p.setPen(QPen(primary, 1.5));
    } else {
        p.setPen(QPen(WalletUiColors::at(Theme::current().outlineVariant, 0.8), 1));
    }
    // The ink goes over the fill but under the outline, and is given the rounded shape so that it
    // follows the chip's corners.
    paintInk(p, shape);
    p.drawPath(shape);
}

// ---- step ------------------------------------------------------------------------------------

SendAmountStep::SendAmountStep(Actions actions, QWidget* parent) : QWidget(parent), m_actions(std::move(actions))
{
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(WalletUiColors::muted);
    const QColor error = QColor::fromRgba(WalletUiColors::error);
    const TextStyle small = t.bodySmall;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* title = line(t.titleMedium.withWeight(700), this);
    title->setText(QStringLiteral("Amount"));
    column->addWidget(title);

    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(8);
    auto* field = new WalletTextField(QString(), QStringLiteral(" amount"), {}, this);
    field->setMaxLength(kAmountMaxLength);
    m_amount = field->edit();
    m_amount->setObjectName(QStringLiteral("sendAmountField"));
    // QLineEdit does not take ownership of a validator, so the edit is made its parent and deletes
    // it.
    m_amount->setValidator(new AmountEditValidator(m_amount));
    // Only a hint to on-screen keyboards; the validator is what keeps other characters out.
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Submitting only lets go of the keyboard.
    connect(m_amount, &QLineEdit::returnPressed, m_amount, [this] { m_amount->clearFocus(); });
    fieldRow->addWidget(field, 1);
    auto* max = new TextControl(QStringLiteral("MAX"), t.labelLarge.withWeight(700).withColor(WalletUiColors::primary()),
                                false, [this] { if (m_actions.onMax) m_actions.onMax(); }, this);
    max->setObjectName(QStringLiteral("sendMaxButton"));
    fieldRow->addWidget(max, 0, Qt::AlignBottom);
    column->addLayout(fieldRow);

    m_fromQr = line(small.withColor(WalletUiColors::primary()), this, "sendAmountFromQr");
    // This text never changes; `apply` only switches the line's visibility.
    m_fromQr->setText(QStringLiteral("Amount from QR code"));
    m_available = line(small.withColor(muted), this, "sendAvailableLine");
    m_fee = line(small, this, "sendFeeLine");
    m_feeNote = line(small, this, "sendFeeNote");
    m_sendMax = line(small.withColor(QColor::fromRgba(WalletUiColors::warning)), this, "sendMaxInfo");
    for (QWidget* w : {static_cast<QWidget*>(m_fromQr), static_cast<QWidget*>(m_available),
                       static_cast<QWidget*>(m_fee), static_cast<QWidget*>(m_feeNote),
                       static_cast<QWidget*>(m_sendMax)})
        column->addWidget(w);

    auto* priority = new QHBoxLayout;
    priority->addWidget(line(t.labelLarge.withWeight(700), this));
    // Fetches back the label added just above, the layout's first item. Anything inserted before
    // it would make this cast hit the wrong item.
    static_cast<StyledLabel*>(priority->itemAt(0)->widget())->setText(QStringLiteral("Fee priority"));
    priority->addStretch();
    // The press handler that counts is set in `apply`, which takes it away while fees are loading.
    m_refresh = new IconButton(
        [](QPainter& p, const QRectF& box, const QColor& color) { UiIcon(Glyph::refresh).paint(p, box, color); },
        QStringLiteral("Refresh fee estimates"), {}, this);
    m_refresh->setObjectName(QStringLiteral("sendFeeRefresh"));
    priority->addWidget(m_refresh);
    column->addLayout(priority);
    m_updated = line(small.withColor(muted), this, "sendFeeUpdated");
    column->addWidget(m_updated);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (SendFeeProfile profile : kAllSendFeeProfiles) {
        auto* chip = new SendFeeChip(this);
        chip->setObjectName(QStringLiteral("sendFeeChip_") + feeProfileLabel(profile).toLower());
        chip->setOnTap([this, profile] {
            if (m_actions.onChooseProfile) m_actions.onChooseProfile(profile);
        });
        chips->addWidget(chip, 1);
        // The enum value is the array index. `apply` dereferences all three slots, so the listed
        // profiles must cover the values 0, 1 and 2.
        m_chips[size_t(profile)] = chip;
    }
    column->addLayout(chips);
    m_progress = new ThinProgressBar(this);
    m_progress->setObjectName(QStringLiteral("sendFeeProgress"));
    column->addWidget(m_progress);

    // Text and Retry share one container, so a single visibility switch covers both.
    m_feeErrorRow = new QWidget(this);
    m_feeErrorRow->setObjectName(QStringLiteral("sendFeeErrorRow"));
    auto* errorRow = new QHBoxLayout(m_feeErrorRow);
    errorRow->setContentsMargins(0, 0, 0, 0);
    m_feeErrorText = line(small.withColor(error), m_feeErrorRow, "sendFeeErrorText");
    errorRow->addWidget(m_feeErrorText, 1);
    auto* retry = new TextControl(QStringLiteral("Retry"), small.withColor(error).withWeight(600), true,
                                  [this] { if (m_actions.onRefreshFees) m_actions.onRefreshFees(); }, m_feeErrorRow);
    retry->setObjectName(QStringLiteral("sendFeeRetry"));
    // Aligned to the top because the error text can wrap, and Retry should stay beside its first
    // line.
    errorRow->addWidget(retry, 0, Qt::AlignTop);
    column->addWidget(m_feeErrorRow);

    m_source = line(small.withColor(muted), this, "sendFeeSource");
    m_controls = line(small.withColor(WalletUiColors::primary()), this, "sendPostSendControls");
    m_value = line(small, this, "sendEstimatedValue");
    m_wallet = line(small.withColor(muted), this, "sendWalletAddress");
    m_exceeds = line(small.withColor(error), this, "sendExceedsLine");
    m_exceeds->setText(QStringLiteral("Amount exceeds spendable balance after fee reserve."));
    m_belowMinimum = line(small.withColor(error), this, "sendBelowMinimumLine");
    m_previewError = line(small.withColor(error), this, "sendPreviewError");
    for (QWidget* w : {m_source, m_controls, m_value, m_wallet, m_exceeds, m_belowMinimum, m_previewError})
        column->addWidget(w);
    // Must come last, since `apply` uses every widget created above. It brings a fresh step to the
    // state of an empty view, with optional lines, progress bar and error row hidden; assigning
    // `m_view` to itself there changes nothing.
    apply(m_view);
}

// Rewrites the whole display from `view`, so callers pass a complete state rather than a
// difference. The amount itself is not part of the view: only the field's placeholder is touched,
// and typed text survives each refresh.
void SendAmountStep::apply(const SendAmountStepView& view)
{
    m_view = view;
    const AppTheme& t = Theme::current();
    m_amount->setPlaceholderText(view.symbol + QStringLiteral(" amount"));
    m_fromQr->setVisible(view.fromQr);
    // The balance, fee and wallet lines are plain strings, so unlike the optional lines they stay
    // visible even when empty.
    m_available->setText(view.availableLine);
    m_fee->setText(view.feeLine);
    setLine(m_feeNote, view.feeNote);
    if (view.feeNote) {
        // The colour is chosen from the note's own wording: a note beginning with "Insufficient",
        // in exactly that case, gets the error colour and other notes the warning colour.
        // Rewording such a note where it is composed changes its colour here.
        const bool insufficient = view.feeNote->startsWith(QLatin1String("Insufficient"));
        m_feeNote->setTextStyle(t.bodySmall.withColor(
            QColor::fromRgba(insufficient ? WalletUiColors::error : WalletUiColors::warning)));
    }
    setLine(m_sendMax, view.sendMaxLine);
    // An empty function while fees load, so this button cannot request a second load during the
    // first.
    m_refresh->setOnPressed(view.loadingFees ? std::function<void()>()
                                             : std::function<void()>([this] {
                                                   if (m_actions.onRefreshFees) m_actions.onRefreshFees();
                                               }));
    setLine(m_updated, view.updatedLabel);
    // Relies on the view listing its chips in the order of the enum values.
    for (size_t i = 0; i < m_chips.size(); ++i) m_chips[i]->setChip(view.chips[i]);
    m_progress->setVisible(view.loadingFees);
    m_feeErrorRow->setVisible(view.feeError.has_value());
    // Without an error this leaves just the fixed prefix, which is not seen because the row is
    // hidden.
    m_feeErrorText->setText(QStringLiteral("Fee estimate unavailable. ") + view.feeError.value_or(QString()));
    setLine(m_source, view.sourceLine);
    setLine(m_controls, view.controlsLine);
    setLine(m_value, view.valueLine);
    m_wallet->setText(view.walletLine);
    m_exceeds->setVisible(view.exceedsSpendable);
    setLine(m_belowMinimum, view.belowMinimumLine);
    setLine(m_previewError, view.previewError);
}

} // namespace corvane
