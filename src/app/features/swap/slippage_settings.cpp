/*
 * Lets the user pick the slippage tolerance of a swap from presets in a bottom sheet or by typing
 * a number in a dialog. The two widgets do not touch the swap: they close their overlay with an
 * answer, and the coroutines at the end wait for it and write it to the SwapProvider. The type of
 * the answer carries its meaning: a double is a tolerance, the text "custom" leads on to the
 * dialog, and anything else leaves the swap unchanged. Typed text passes validationMessage and
 * parsePlainDecimal before it can become an answer.
 */
#include "features/swap/slippage_settings.h"

#include "state/swap_provider.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/flow_layout.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/navigation/completion.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/pressable.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

namespace {

// A text, so that it cannot be taken for a preset, which travels as a double.
const QString kCustomAnswer = QStringLiteral("custom");
// Name of the dynamic property written by ChoiceChip and read back by isChipSelected.
const char* const kSelectedProperty = "chipSelected";

// Plain text format stops the label from detecting markup in its text and rendering it.
StyledLabel* plain(const QString& text, const TextStyle& style, QWidget* parent, bool wrap = false)
{
    auto* l = new StyledLabel(text, style, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    return l;
}

QWidget* dragHandle(QWidget* parent)
{
    auto* handle = new QWidget(parent);
    handle->setFixedSize(40, 4);
    // A plain child QWidget does not paint its palette's Window colour unless this is set; the
    // handle would be invisible.
    handle->setAutoFillBackground(true);
    QPalette palette = handle->palette();
    palette.setColor(QPalette::Window, WalletUiColors::at(Theme::current().onSurfaceVariant, 0.5));
    handle->setPalette(palette);
    return handle;
}

/// A choice chip: a rounded pill, filled in the brand tone while selected.
class ChoiceChip : public Pressable {
public:
    // The selection is fixed when the chip is built: the text colour is chosen here, while
    // paintContent reads the property. Changing the property later would recolour the pill but not
    // its text.
    ChoiceChip(const QString& text, bool selected, std::function<void()> onTap, QWidget* parent) : Pressable(parent)
    {
        const AppTheme& t = Theme::current();
        setProperty(kSelectedProperty, selected);
        setAccessibleName(text);
        setInkRadius(16);
        setOnTap(std::move(onTap));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 7, 14, 7);
        row->addWidget(plain(text, t.labelLarge.withWeight(600).withColor(selected ? t.primary : t.onSurface), this));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    // The order counts: fill, then tap ink, then outline, so the ink does not cover the border.
    void paintContent(QPainter& p) override
    {
        const AppTheme& t = Theme::current();
        const bool selected = property(kSelectedProperty).toBool();
        p.setRenderHint(QPainter::Antialiasing);
        // A 1-pixel pen is centred on its path, so the box is moved in by half a pixel. A chip 60
        // wide is outlined from 0.5 to 59.5, and the stroke is neither cut off nor blurred over
        // two pixels.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, box.height() / 2, box.height() / 2);
        p.fillPath(shape, selected ? WalletUiColors::at(t.primary, 0.2) : WalletUiColors::at(t.onSurface, 0.06));
        paintInk(p, shape);
        p.setPen(QPen(selected ? t.primary : WalletUiColors::at(t.outline, 0.6), 1));
        p.drawPath(shape);
    }
};

// One decimal: 0.1 gives "0.1%" and 1.0 gives "1.0%". The label is also part of the chip's object
// name, so presets that round to the same decimal would clash.
QString presetLabel(double preset) { return QString::number(preset, 'f', 1) + u'%'; }

// Looks the overlay up at the time of the tap, since the widget is constructed before it is placed
// in one. Outside an overlay the call does nothing.
void closeWith(QWidget* content, const QVariant& answer)
{
    if (Overlay* overlay = Overlay::of(content)) overlay->close(answer);
}

} // namespace

namespace swap_slippage {

bool isCurrentPreset(double preset, double current) { return std::abs(preset - current) < 0.0001; }

std::optional<double> parsePlainDecimal(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The length is measured after trimming, so surrounding blanks do not count towards the limit.
    if (trimmed.isEmpty() || trimmed.size() > kMaxTextLength) return std::nullopt;
    static const QRegularExpression plainDecimal(QStringLiteral("^(\\d+\\.?\\d*|\\.\\d+)$"));
    if (!plainDecimal.match(trimmed).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<QString> validationMessage(const QString& text)
{
    const std::optional<double> value = parsePlainDecimal(text);
    if (!value || !(*value > 0)) return QStringLiteral("Enter a value between 0.01% and 50%");
    // The limit itself is allowed: 50 passes and 50.01 gets this message.
    if (*value > kMaxSlippage) return QStringLiteral("Max slippage is 50% — higher values risk total loss");
    return std::nullopt;
}

} // namespace swap_slippage

// ---- sheet -----------------------------------------------------------------------------------

SlippageSheet::SlippageSheet(double current, QWidget* parent) : QWidget(parent)
{
    const AppTheme& t = Theme::current();
    setObjectName(QStringLiteral("slippageSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 24);
    column->setSpacing(12);
    column->addWidget(dragHandle(this), 0, Qt::AlignHCenter);
    column->addWidget(plain(QStringLiteral("Slippage tolerance"), t.titleLarge.withWeight(700).withColor(Qt::white), this));
    column->addWidget(plain(QStringLiteral("Lower slippage is safer, but the swap may fail in volatile markets."),
                            t.bodyMedium.withColor(t.onSurfaceVariant), this, true));

    auto* chips = new QWidget(this);
    auto* flow = new FlowLayout(chips, 8);
    // Decides the "Custom" chip: with 0.5 in use the 0.5 chip is lit, while 0.8 matches no preset
    // and lights "Custom" instead.
    bool anyPreset = false;
    for (const double preset : swap_slippage::kPresets) {
        const bool selected = swap_slippage::isCurrentPreset(preset, current);
        anyPreset = anyPreset || selected;
        // `preset` is captured by value because the loop variable is gone by the time of the tap.
        // It is stored in the answer as a double, which openSlippageSheet tests for.
        auto* chip = new ChoiceChip(presetLabel(preset), selected, [this, preset] { closeWith(this, preset); }, chips);
        chip->setObjectName(QStringLiteral("slippagePreset:") + presetLabel(preset));
        flow->addWidget(chip);
        m_chips.append(chip);
    }
    auto* custom = new ChoiceChip(QStringLiteral("Custom"), !anyPreset, [this] { closeWith(this, kCustomAnswer); }, chips);
    custom->setObjectName(QStringLiteral("slippageCustom"));
    flow->addWidget(custom);
    m_chips.append(custom);
    column->addWidget(chips);

    column->addWidget(plain(QStringLiteral("Tip: 0.5% works well for most liquid pairs. Increase only when needed."),
                            t.bodySmall.withColor(t.onSurfaceVariant), this, true));
}

// Reads the property because ChoiceChip is not known outside this file; a null chip counts as not
// selected.
bool SlippageSheet::isChipSelected(const Pressable* chip) { return chip && chip->property(kSelectedProperty).toBool(); }

void SlippageSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The two shapes overlap, and the default odd-even rule would leave the overlap unpainted.
    shape.setFillRule(Qt::WindingFill);
    shape.addRoundedRect(QRectF(rect()), 20, 20);
    // Squares off the bottom corners. In a sheet 300 high this rectangle covers 150 to 300, so
    // just the top corners stay round.
    shape.addRect(QRectF(0, height() / 2.0, width(), height() / 2.0));
    p.fillPath(shape, QColor::fromRgba(WalletUiColors::sheet));
}

// ---- custom dialog ---------------------------------------------------------------------------

CustomSlippageDialog::CustomSlippageDialog(double current, QWidget* parent) : QWidget(parent)
{
    const AppTheme& t = Theme::current();
    setObjectName(QStringLiteral("customSlippageDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addWidget(plain(QStringLiteral("Custom slippage"), t.titleLarge.withWeight(700).withColor(Qt::white), this));

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* field = new WalletTextField(QString(), QStringLiteral("e.g. 0.8"), {}, this);
    // The same limit as in parsePlainDecimal, so text typed here is not refused for its length.
    field->setMaxLength(swap_slippage::kMaxTextLength);
    m_edit = field->edit();
    m_edit->setObjectName(QStringLiteral("customSlippageEdit"));
    // Only a hint to on-screen keyboards. Other input can still bring in letters, which the parser
    // then refuses.
    m_edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // QString::number writes a point whatever the locale, as the parser expects; 0.5 appears as
    // "0.50".
    m_edit->setText(QString::number(current, 'f', 2));
    row->addWidget(field, 1);
    row->addWidget(plain(QStringLiteral("%"), t.titleMedium.withColor(t.onSurface), this));
    column->addLayout(row);

    m_error = plain(QString(), t.bodySmall.withColor(t.error), this, true);
    m_error->setObjectName(QStringLiteral("customSlippageError"));
    m_error->hide();
    column->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new FilledButton(QStringLiteral("Cancel"), [this] { closeWith(this, QVariant()); }, FilledButton::Variant::outlined, this);
    cancel->setObjectName(QStringLiteral("customSlippageCancel"));
    auto* applyButton = new FilledButton(QStringLiteral("Apply"), [this] { apply(); }, FilledButton::Variant::filled, this);
    applyButton->setObjectName(QStringLiteral("customSlippageApply"));
    buttons->addWidget(cancel);
    buttons->addWidget(applyButton);
    column->addLayout(buttons);

    // Connected after the field was filled, so the prefilled value does not trigger a check and
    // the dialog opens without an error.
    connect(m_edit, &QLineEdit::textChanged, this, [this] { validate(); });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] { apply(); });
}

// Tests isHidden() and not isVisible(), which would also be false while the dialog itself is not
// on screen.
QString CustomSlippageDialog::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

void CustomSlippageDialog::validate()
{
    const std::optional<QString> message = swap_slippage::validationMessage(m_edit->text());
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
}

// Validates again because an untouched prefilled value has not been checked yet. On an error the
// dialog stays open with the message showing.
void CustomSlippageDialog::apply()
{
    validate();
    if (swap_slippage::validationMessage(m_edit->text())) return;
    // Accepted text has a parsed value, so the dereference cannot meet an empty optional.
    closeWith(this, *swap_slippage::parsePlainDecimal(m_edit->text()));
}

void CustomSlippageDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 20, 20);
    p.fillPath(shape, QColor::fromRgba(WalletUiColors::sheet));
}

// ---- flows -----------------------------------------------------------------------------------

QCoro::Task<void> openSlippageSheet(QPointer<QWidget> context, QPointer<SwapProvider> swap)
{
    // Both pointers are weak and passed by value, so they live in the coroutine's frame and turn
    // null if the page or the provider goes away during the wait.
    OverlayHost* host = context ? OverlayHost::of(context) : nullptr;
    if (!host || !swap) co_return;
    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    options.maxWidth = 600;
    Overlay* overlay = host->showSheet(new SlippageSheet(swap->slippage()), options);
    detail::CompletionAwaiter awaiter(overlay, &Overlay::completed);
    const QVariant answer = co_await awaiter;
    if (!swap) co_return;
    if (answer.typeId() == QMetaType::Double) {
        swap->setSlippage(answer.toDouble());
        co_return;
    }
    if (answer.toString() == kCustomAnswer) {
        // Awaited, so this task ends after the dialog has closed too. setCustomSlippage tests both
        // pointers itself, which covers a page closed together with the sheet.
        auto custom = setCustomSlippage(context, swap);
        co_await std::move(custom);
    }
}

QCoro::Task<void> setCustomSlippage(QPointer<QWidget> context, QPointer<SwapProvider> swap)
{
    OverlayHost* host = context ? OverlayHost::of(context) : nullptr;
    if (!host || !swap) co_return;
    Overlay::Options options = Overlay::defaults(Overlay::Kind::dialog);
    options.maxWidth = 420;
    Overlay* overlay = host->showDialog(new CustomSlippageDialog(swap->slippage()), options);
    detail::CompletionAwaiter awaiter(overlay, &Overlay::completed);
    const QVariant answer = co_await awaiter;
    // Cancel closes with an invalid QVariant and ends here, leaving the tolerance as it was. A
    // double comes from apply(), which has validated it.
    if (!swap || answer.typeId() != QMetaType::Double) co_return;
    swap->setSlippage(answer.toDouble());
}

} // namespace corvane
