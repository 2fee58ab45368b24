/*
 * Builds the form for adding or editing a custom network, together with the card that shows the
 * result of an RPC probe. The form is laid out once in the constructor, while refreshControls()
 * rebuilds the probe area and the buttons whenever the family, a busy flag or the probe result
 * changes. Both probeRpc() and save() are coroutines that set a flag, redraw, wait for the network
 * and redraw again, and the two flags keep them from overlapping. Saving runs field rules, URL
 * checks, endpoint validation for EVM, the operator's chain check and the question about a
 * built-in network before anything is stored.
 */
#include "features/settings/custom_network_editor_sheet.h"

#include "core/chain_registry.h"
#include "core/evm/evm_rpc_validator.h"
#include "core/usecases/wallet_platform_usecases.h"
#include "features/redesign/shell_tab_widgets.h"
#include "features/settings/built_in_network_question.h"
#include "features/settings/network_form_rules.h"
#include "features/settings/networks_settings_screen.h"
#include "state/admin_config_provider.h"
#include "state/repositories/provider_repositories.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/components/wallet_switch.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/user_facing_error.h"
#include "utils/wallet_ui_colors.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Outside input is bounded: an id, a name, a symbol, URLs and a list of them.
constexpr int kShortFieldMax = 100;
constexpr int kUrlFieldMax = 2048;
constexpr int kUrlListFieldMax = 8192;

QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }

// Empties a layout, going into nested layouts. Widgets are hidden at once because deleteLater()
// only removes them when control returns to the event loop, and until then they would still be
// drawn. They can't be deleted directly: the button whose callback led here may be among them, as
// when Save calls refreshControls() from its own click.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        // For a nested layout the item is the layout object itself, so this frees it too, after
        // its own contents have been taken out above.
        delete item;
    }
}

// The row has no parent until the caller adds it to a layout, which then takes ownership. The
// title gets the stretch factor, so the switch stays at the right edge. `name` also yields the
// title label's object name, with "Title" appended.
QWidget* switchRow(const QString& title, WalletSwitch* control, const QString& name)
{
    const AppTheme& t = Theme::current();
    auto* row = new QWidget;
    row->setObjectName(name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->addWidget(shell_tab::label(title, t.bodyMedium, name + QStringLiteral("Title"), true), 1);
    line->addWidget(control);
    return row;
}

/// The flow chips of a probe card, wrapped into lines as wide as the card allows.
class ChipFlow : public QWidget {
public:
    explicit ChipFlow(QList<QPair<QString, bool>> methods) : m_methods(std::move(methods))
    {
        setObjectName(QStringLiteral("probeMethodChips"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    bool hasHeightForWidth() const override { return true; }
    // Layouts ask for the height at a given width, so wrapping is worked out here by the same
    // function that paintEvent() uses; the reserved height and the drawn lines can't disagree.
    int heightForWidth(int width) const override { return layoutChips(width).second; }
    QSize sizeHint() const override { return {240, heightForWidth(240)}; }
    QSize minimumSizeHint() const override { return {120, heightForWidth(120)}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Rects come back in the order of m_methods, one for each entry, which is what lets the
        // loop below use one index for both.
        const auto [rects, height] = layoutChips(width());
        Q_UNUSED(height);
        const QFont font = chipFont();
        p.setFont(font);
        for (qsizetype i = 0; i < m_methods.size(); ++i) {
            const QColor color = QColor::fromRgba(RpcCapabilityProbeCard::statusColor(m_methods[i].second));
            const QRectF r = rects[i];
            p.setPen(Qt::NoPen);
            p.setBrush(WalletUiColors::at(color, 0.16));
            p.drawRoundedRect(r, 12, 12);
            // The icon is 14 high in a chip 24 high, so an offset of 5 centres it. It ends 22 from
            // the left edge, leaving a gap of 6 before the text, which starts at 28.
            UiIcon(m_methods[i].second ? Glyph::checkCircle : Glyph::warningAmber).paint(p, QRectF(r.left() + 8, r.top() + 5, 14, 14), color);
            p.setPen(color);
            p.drawText(r.adjusted(28, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, m_methods[i].first);
        }
    }

private:
    static QFont chipFont()
    {
        const AppTheme& t = Theme::current();
        return t.font(t.labelSmall.withWeight(600));
    }
    // Places chips from left to right and starts a new line when the next one would pass `width`.
    // With width 240 and chips 100, 130 and 90 wide, the second ends at 106 + 130 = 236 and fits,
    // and the third would start at 242, so it moves to y = 30 and the height is 54. No methods
    // give height 0.
    std::pair<QList<QRectF>, int> layoutChips(int width) const
    {
        const QFontMetrics fm(chipFont());
        QList<QRectF> rects;
        qreal x = 0;
        qreal y = 0;
        for (const auto& [name, served] : m_methods) {
            Q_UNUSED(served);
            // The extra 36 is the 28 left of the text plus the 8 right of it in paintEvent();
            // change them together or names get cut off.
            const qreal w = fm.horizontalAdvance(name) + 36;
            // The x > 0 test keeps a chip that is wider than the whole card on its current line;
            // without it such a chip in first place would leave an empty line above itself.
            if (x > 0 && x + w > width) {
                x = 0;
                // A line step is the chip height of 24 plus a gap of 6, the same gap as between
                // neighbours.
                y += 30;
            }
            rects.append(QRectF(x, y, w, 24));
            x += w + 6;
        }
        return {rects, m_methods.isEmpty() ? 0 : qRound(y + 24)};
    }
    QList<QPair<QString, bool>> m_methods;
};

} // namespace

// Builds the card once from a finished result and never updates it; a new probe gets a new card
// from refreshControls(). The chain id, the error and the method chips each appear only if the
// result holds them, so a failed probe may show little more than title, endpoint and error.
RpcCapabilityProbeCard::RpcCapabilityProbeCard(RpcCapabilityProbeResult result, QWidget* parent)
    : QWidget(parent), m_result(std::move(result))
{
    setObjectName(QStringLiteral("rpcProbeCard"));
    const AppTheme& t = Theme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);
    column->addWidget(shell_tab::label(m_result.reachable ? QStringLiteral("RPC Capability Status") : QStringLiteral("RPC Test Failed"),
                                       t.bodyMedium.withWeight(700), QStringLiteral("probeTitle")));
    auto* endpoint = new StyledLabel(m_result.endpoint.isEmpty() ? QStringLiteral("No endpoint selected") : m_result.endpoint,
                                     t.bodySmall.withColor(muted()));
    endpoint->setObjectName(QStringLiteral("probeEndpoint"));
    // A URL may be far longer than the card is wide, so it is shortened for display rather than
    // widening the sheet.
    endpoint->setElide(true);
    column->addWidget(endpoint);
    if (m_result.chainId) {
        column->addWidget(shell_tab::label(QStringLiteral("Detected chainId: ") + QString::number(*m_result.chainId), t.bodySmall,
                                           QStringLiteral("probeChainId")));
    }
    if (m_result.error) {
        column->addWidget(shell_tab::label(*m_result.error, t.bodySmall.withColor(t.error), QStringLiteral("probeError"), true));
    }
    if (!m_result.methods.isEmpty()) column->addWidget(new ChipFlow(m_result.methods));
}

QRgb RpcCapabilityProbeCard::statusColor(bool served) { return served ? 0xFF00D98B : 0xFFF5A623; }

void RpcCapabilityProbeCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(WalletUiColors::at(Theme::current().surface, 0.22));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

// The position in this list is also the index in the combo box, and both the constructor and
// setFamily() convert between the two by it. Reordering the entries is therefore fine, but the box
// must be filled from this list and nothing else.
const QList<QPair<ChainFamily, QString>>& CustomNetworkEditorSheet::familyChoices()
{
    static const QList<QPair<ChainFamily, QString>> choices{{ChainFamily::evm, QStringLiteral("EVM")},
                                                            {ChainFamily::solana, QStringLiteral("Solana")},
                                                            {ChainFamily::bitcoin, QStringLiteral("Bitcoin")},
                                                            {ChainFamily::sui, QStringLiteral("Sui")},
                                                            {ChainFamily::tron, QStringLiteral("Tron")}};
    return choices;
}

// Wallet and admin config are taken from the screen and stay null without one, in which case
// save() stops before storing. The presence of `seed` decides between editing and adding: it sets
// the title, the field texts and the start state of both switches.
CustomNetworkEditorSheet::CustomNetworkEditorSheet(NetworksSettingsScreen* screen, std::optional<ChainModel> seed, QWidget* parent)
    : QWidget(parent), m_screen(screen), m_wallet(screen ? screen->wallet() : nullptr),
      m_admin(screen ? screen->adminConfig() : nullptr), m_seed(std::move(seed))
{
    setObjectName(QStringLiteral("customNetworkEditor"));
    const AppTheme& t = Theme::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(8);
    auto* handle = new QWidget;
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: #3A4A66; border-radius: 2px;"));
    outer->addWidget(handle, 0, Qt::AlignHCenter);

    // The form scrolls inside the sheet, which is as tall as the form up to its height limit.
    class FormScroll : public WalletScrollArea {
    public:
        // Reports the form's own height so that the sheet grows with its content instead of using
        // a scroll area's default size. The 400 by 400 size applies only while no content has been
        // set.
        QSize sizeHint() const override
        {
            QWidget* inner = widget();
            const QSize hint = inner ? inner->sizeHint() : QSize(400, 400);
            return {hint.width(), hint.height() + 4};
        }
    };
    auto* scroll = new FormScroll;
    scroll->setObjectName(QStringLiteral("customNetworkEditorScroll"));
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 8, 16);
    column->setSpacing(10);
    column->addWidget(shell_tab::label(m_seed ? QStringLiteral("Edit Custom Network") : QStringLiteral("Add Custom Network"),
                                       t.titleLarge.withWeight(700), QStringLiteral("editorTitle")));

    // When adding, this is a default model, so the fields below can read from it without asking
    // each time whether there is a seed.
    const ChainModel seedValue = m_seed.value_or(ChainModel{});
    m_family = m_seed ? m_seed->chainFamily : ChainFamily::evm;
    // A new network starts with an empty field instead of the default model's number, so the user
    // has to enter an id before validateForm() lets the form through.
    m_chainId = addField(column, QStringLiteral("Chain ID"), QStringLiteral("editorChainId"),
                         m_seed ? QString::number(seedValue.chainId) : QString());
    m_chainId.edit->setInputMethodHints(Qt::ImhPreferNumbers);

    column->addWidget(shell_tab::label(QStringLiteral("Chain Family"), t.bodySmall.withColor(muted()), QStringLiteral("editorFamilyLabel")));
    m_familyBox = new QComboBox;
    m_familyBox->setObjectName(QStringLiteral("editorFamily"));
    m_familyBox->setAccessibleName(QStringLiteral("Chain Family"));
    int current = 0;
    for (qsizetype i = 0; i < familyChoices().size(); ++i) {
        m_familyBox->addItem(familyChoices()[i].second);
        if (familyChoices()[i].first == m_family) current = static_cast<int>(i);
    }
    m_familyBox->setCurrentIndex(current);
    m_familyBox->setFont(t.font(t.bodyMedium));
    m_familyBox->setStyleSheet(QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 10px;"
                                              " padding: 8px 10px; } QComboBox::drop-down { border: none; width: 20px; }")
                                   .arg(t.textFieldFill.name(QColor::HexArgb), t.onSurface.name(),
                                        t.textFieldEnabledBorder.name(QColor::HexArgb)));
    // activated fires only when the user picks an entry, unlike currentIndexChanged, so the
    // setCurrentIndex() call in setFamily() doesn't come back here.
    connect(m_familyBox, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < familyChoices().size()) setFamily(familyChoices()[index].first);
    });
    column->addWidget(m_familyBox);

    m_name = addField(column, QStringLiteral("Network name"), QStringLiteral("editorName"), seedValue.name);
    m_symbol = addField(column, QStringLiteral("Native symbol"), QStringLiteral("editorSymbol"), seedValue.symbol);
    m_rpcUrl = addField(column, QStringLiteral("RPC URL"), QStringLiteral("editorRpcUrl"), seedValue.rpcUrl);
    // The model keeps fallbacks apart from the primary URL: rpcUrls is shown here as one
    // comma-separated line, and save() splits it again and writes it back without the primary.
    m_fallbacks = addField(column, QStringLiteral("Fallback RPC URLs (comma-separated)"), QStringLiteral("editorFallbacks"),
                           seedValue.rpcUrls.join(QStringLiteral(", ")));
    m_explorer = addField(column, QStringLiteral("Explorer URL (optional)"), QStringLiteral("editorExplorer"), seedValue.explorerUrl);
    m_coingecko = addField(column, QStringLiteral("CoinGecko ID (optional)"), QStringLiteral("editorCoingecko"),
                           seedValue.coingeckoId.value_or(QString()));
    m_chainId.edit->setMaxLength(kShortFieldMax);
    m_name.edit->setMaxLength(kShortFieldMax);
    m_symbol.edit->setMaxLength(kShortFieldMax);
    m_coingecko.edit->setMaxLength(kShortFieldMax);
    m_rpcUrl.edit->setMaxLength(kUrlFieldMax);
    m_explorer.edit->setMaxLength(kUrlFieldMax);
    m_fallbacks.edit->setMaxLength(kUrlListFieldMax);

    // Stays empty until refreshControls() fills it; its place in the column fixes where the probe
    // button and card appear.
    m_probeArea = new QVBoxLayout;
    m_probeArea->setSpacing(8);
    column->addLayout(m_probeArea);

    // A new network starts with the switch on, an edited one with its stored value. For EVM,
    // save() still turns the value off if the validated endpoints don't support it.
    m_eip1559 = new WalletSwitch(m_seed ? seedValue.supportsEip1559 : true);
    m_eip1559->setObjectName(QStringLiteral("editorEip1559"));
    m_eip1559->setAccessibleName(QStringLiteral("Supports EIP-1559"));
    column->addWidget(switchRow(QStringLiteral("Supports EIP-1559"), m_eip1559, QStringLiteral("editorEip1559Row")));
    // On when adding, off when editing, so that correcting a stored network doesn't change the
    // active one unless the user asks for it.
    m_switchAfterSave = new WalletSwitch(!m_seed);
    m_switchAfterSave->setObjectName(QStringLiteral("editorSwitchAfterSave"));
    m_switchAfterSave->setAccessibleName(QStringLiteral("Switch to this network after save"));
    column->addWidget(switchRow(QStringLiteral("Switch to this network after save"), m_switchAfterSave,
                                QStringLiteral("editorSwitchAfterSaveRow")));

    m_buttonArea = new QVBoxLayout;
    column->addLayout(m_buttonArea);
    column->addStretch(1);
    scroll->setContent(form);
    outer->addWidget(scroll, 1);
    // Must come after both areas and the EIP-1559 switch exist, because it writes to all three.
    refreshControls();
}

// Adds a text field with its message label below and returns pointers to both; the widgets belong
// to the form. The label starts hidden and is shown by validateForm(). For "editorName" the object
// names are "editorNameField" for the wrapper, "editorName" for the line edit and
// "editorNameError" for the label.
CustomNetworkEditorSheet::Field CustomNetworkEditorSheet::addField(QVBoxLayout* column, const QString& label, const QString& name,
                                                                   const QString& text)
{
    const AppTheme& t = Theme::current();
    auto* field = new WalletTextField(label, QString());
    field->setObjectName(name + QStringLiteral("Field"));
    field->edit()->setObjectName(name);
    field->edit()->setAccessibleName(label);
    field->edit()->setText(text);
    column->addWidget(field);
    auto* error = shell_tab::label(QString(), t.bodySmall.withColor(t.error), name + QStringLiteral("Error"), true);
    error->hide();
    column->addWidget(error);
    return Field{field->edit(), error};
}

// Used by the combo box and open to callers, so it also moves the box to the matching entry. A
// stored probe result is kept when another family is chosen and shows again on return to EVM.
void CustomNetworkEditorSheet::setFamily(ChainFamily family)
{
    if (m_family == family) return;
    m_family = family;
    for (qsizetype i = 0; i < familyChoices().size(); ++i) {
        if (familyChoices()[i].first == family) m_familyBox->setCurrentIndex(static_cast<int>(i));
    }
    refreshControls();
}

// Throws away and rebuilds the probe area and the button row from m_family, m_probing, m_saving
// and m_probeResult. Call it after changing any of these, since the widgets don't follow them by
// themselves. Pointers to the old buttons must not be kept across a call.
void CustomNetworkEditorSheet::refreshControls()
{
    const AppTheme& t = Theme::current();
    // The button callbacks hold this guarded pointer instead of `this`, so a click handled after
    // the sheet is gone does nothing.
    QPointer<CustomNetworkEditorSheet> self(this);
    clearLayout(m_probeArea);
    if (m_family == ChainFamily::evm) {
        auto* probe = new FilledButton(m_probing ? QStringLiteral("Testing RPC...") : QStringLiteral("Test RPC capabilities"),
                                       [self] {
                                           if (self) self->probeRpc();
                                       },
                                       FilledButton::Variant::outlined);
        probe->setObjectName(QStringLiteral("editorProbeButton"));
        probe->setIcon(m_probing ? UiIcon(Glyph::refresh) : UiIcon(shell_tab::glyphIcon(ShellGlyph::globe)));
        probe->setEnabled(!m_probing);
        m_probeArea->addWidget(probe);
        if (m_probeResult) m_probeArea->addWidget(new RpcCapabilityProbeCard(*m_probeResult));
    } else {
        m_probeArea->addWidget(shell_tab::label(QStringLiteral("RPC capability probing is currently available for EVM endpoints. "
                                                               "Non-EVM custom networks are saved as metadata for adapter routing."),
                                                t.bodySmall.withColor(muted()), QStringLiteral("editorNonEvmNote"), true));
    }
    // This switch is built once and not recreated here, so its checked state survives a change of
    // family; only its enabled state follows the family.
    m_eip1559->setEnabled(m_family == ChainFamily::evm);

    clearLayout(m_buttonArea);
    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    auto* cancel = new FilledButton(QStringLiteral("Cancel"),
                                    [self] {
                                        if (self) self->closeSheet();
                                    },
                                    FilledButton::Variant::outlined);
    cancel->setObjectName(QStringLiteral("editorCancel"));
    // Only m_saving locks Cancel. During a probe the sheet can still be closed, which is why the
    // coroutines look at `self` after each wait.
    cancel->setEnabled(!m_saving);
    auto* save = new FilledButton(m_saving ? QStringLiteral("Saving...") : QStringLiteral("Save"), [self] {
        if (self) self->save();
    });
    save->setObjectName(QStringLiteral("editorSave"));
    save->setEnabled(!m_saving);
    line->addWidget(cancel, 1);
    line->addWidget(save, 1);
    m_buttonArea->addLayout(line);
}

// Does nothing when the sheet isn't shown inside an overlay.
void CustomNetworkEditorSheet::closeSheet()
{
    if (Overlay* overlay = Overlay::of(this)) overlay->close();
}

// Covers chain id, name, symbol and RPC URL; the fallback and explorer URLs are checked later in
// save(), which reports them in a snack bar. A field that passes has its earlier message cleared
// and hidden.
bool CustomNetworkEditorSheet::validateForm()
{
    auto show = [](Field& field, const std::optional<QString>& message) {
        field.error->setText(message.value_or(QString()));
        field.error->setVisible(message.has_value());
        return !message.has_value();
    };
    std::optional<QString> chainError;
    const std::optional<qint64> chainId = network_form::readChainIdField(m_chainId.edit->text());
    // Unreadable and negative input share one message. Zero is judged separately: it passes for
    // Bitcoin and is refused for the other families.
    if (!chainId || *chainId < 0) {
        chainError = QStringLiteral("Enter a valid chain ID");
    } else if (*chainId == 0 && m_family != ChainFamily::bitcoin) {
        chainError = QStringLiteral("Chain ID 0 is reserved for Bitcoin");
    }
    bool ok = show(m_chainId, chainError);
    // `&& ok` stands last so that show() runs for each field. The other way round, the first
    // failure would short-circuit the rest, and the user would see only one message at a time.
    ok = show(m_name, m_name.edit->text().trimmed().isEmpty() ? std::optional<QString>(QStringLiteral("Network name is required"))
                                                              : std::nullopt) && ok;
    ok = show(m_symbol, m_symbol.edit->text().trimmed().isEmpty()
                            ? std::optional<QString>(QStringLiteral("Native symbol is required"))
                            : std::nullopt) && ok;
    ok = show(m_rpcUrl, network_form::isValidHttpUrl(m_rpcUrl.edit->text().trimmed())
                            ? std::nullopt
                            : std::optional<QString>(QStringLiteral("Enter a valid HTTP(S) RPC URL"))) && ok;
    return ok;
}

// Checks the typed URLs, marks the sheet busy, waits for the probe and keeps its result for
// refreshControls() to show. It stores nothing in the wallet and works on the current text, so the
// name and symbol may still be empty.
QCoro::Task<void> CustomNetworkEditorSheet::probeRpc()
{
    if (m_probing) co_return;
    // The sheet and the screen can be destroyed while the coroutine is suspended; these pointers
    // then turn null, whereas `this` would dangle.
    QPointer<CustomNetworkEditorSheet> self(this);
    QPointer<NetworksSettingsScreen> screen = m_screen;
    const QString rpcUrl = m_rpcUrl.edit->text().trimmed();
    const QStringList fallbacks = network_form::splitCsv(m_fallbacks.edit->text());
    const std::optional<qint64> chainId = network_form::readChainIdField(m_chainId.edit->text());
    if (!network_form::isValidHttpUrl(rpcUrl)) {
        WalletSnackBar::error(this, QStringLiteral("Enter a valid RPC URL first"));
        co_return;
    }
    // The transport rule depends on the chain id, so it is applied only when the field can be
    // read; otherwise the probe goes ahead without an id. One refused fallback is enough to stop
    // the probe.
    if (m_family == ChainFamily::evm && chainId) {
        QStringList urls{rpcUrl};
        urls.append(fallbacks);
        for (const QString& url : urls) {
            if (const std::optional<QString> message = ChainRegistry::insecureEvmRpcTransportError(*chainId, url)) {
                WalletSnackBar::error(this, *message);
                co_return;
            }
        }
    }
    // Set before the first suspension, so a second click returns at the top of the function.
    m_probing = true;
    refreshControls();
    const std::chrono::milliseconds timeout = screen ? screen->options().probeTimeout : rpc_checks::kProbeTimeout;
    auto probing = rpc_checks::probeEvmRpcCapabilities(chainId, fallbacks, rpcUrl, timeout);
    RpcCapabilityProbeResult result = co_await std::move(probing);
    // No member may be touched before this test, because the wait above may have outlasted the
    // sheet.
    if (!self || !screen) co_return;
    m_probing = false;
    m_probeResult = std::move(result);
    refreshControls();
}

// Stores the form's network and, if asked, switches to it. Each early exit after a flag has been
// set must clear it and call refreshControls() while the sheet still exists, or the buttons stay
// disabled.
QCoro::Task<void> CustomNetworkEditorSheet::save()
{
    // m_probing counts as well, because this function uses that flag itself during endpoint
    // validation; without the test a second click on Save would start a parallel run.
    if (m_saving || m_probing) co_return;
    if (!validateForm()) co_return;
    QPointer<CustomNetworkEditorSheet> self(this);
    QPointer<NetworksSettingsScreen> screen = m_screen;
    QPointer<WalletProvider> wallet = m_wallet;
    QPointer<AdminConfigProvider> admin = m_admin;
    if (!screen || !wallet || !admin) co_return;

    // The optional can be dereferenced because validateForm() has just accepted the same text,
    // with no suspension in between.
    const qint64 chainId = *network_form::readChainIdField(m_chainId.edit->text());
    QString rpcUrl = m_rpcUrl.edit->text().trimmed();
    QStringList fallbacks = network_form::splitCsv(m_fallbacks.edit->text());
    const QString explorer = m_explorer.edit->text().trimmed();
    // An empty explorer is allowed, and so is an empty fallback list, but one malformed entry
    // rejects the form.
    bool badUrl = !explorer.isEmpty() && !network_form::isValidHttpUrl(explorer);
    for (const QString& url : fallbacks) badUrl = badUrl || !network_form::isValidHttpUrl(url);
    if (badUrl) {
        WalletSnackBar::error(this, QStringLiteral("Invalid fallback/explorer URL"));
        co_return;
    }
    bool eip1559 = m_eip1559->isChecked();
    const ChainFamily family = m_family;
    if (family == ChainFamily::evm) {
        // Reuses the probe flag, so the probe button reads "Testing RPC..." and is disabled while
        // the endpoints are validated. It is cleared before m_saving is set, but no suspension
        // lies between the two on the success path, so no click can slip in.
        m_probing = true;
        refreshControls();
        QStringList urls{rpcUrl};
        urls.append(fallbacks);
        auto validating = EvmRpcValidator::validateRpcUrlsForChainId(chainId, urls);
        const EvmRpcValidationResult result = co_await std::move(validating);
        if (!screen || !self) co_return;
        m_probing = false;
        refreshControls();
        if (!result.isValid()) {
            WalletSnackBar::error(this, result.error.value_or(QStringLiteral("RPC validation failed. Verify endpoint and try again.")));
            co_return;
        }
        // The first URL that passed becomes the primary, even if it was typed as a fallback. If
        // validUrls holds B and C, B is stored as rpcUrl and C as the only fallback. first() needs
        // a non-empty list, which rests on isValid() above.
        rpcUrl = result.validUrls.first();
        fallbacks = result.validUrls.mid(1);
        // The user can switch the feature off for endpoints that support it, but can't switch it
        // on for endpoints that don't.
        eip1559 = eip1559 && result.supportsEip1559;
    }
    m_saving = true;
    refreshControls();

    ChainModel network;
    network.chainId = chainId;
    network.name = m_name.edit->text().trimmed();
    network.rpcUrl = rpcUrl;
    network.rpcUrls = fallbacks;
    // Symbols are stored in upper case without outer spaces: " eth " becomes "ETH".
    network.symbol = m_symbol.edit->text().trimmed().toUpper();
    network.explorerUrl = explorer;
    network.coingeckoId = network_form::toNullableTrimmed(m_coingecko.edit->text());
    network.supportsEip1559 = eip1559;
    network.isCustom = true;
    network.chainFamily = family;
    // Read from the sheet now, because the steps below can suspend and the sheet may be gone by
    // the time these values are used.
    const bool editing = m_seed.has_value();
    const bool switchAfter = m_switchAfterSave->isChecked();

    if (!admin->isChainAllowed(chainId)) {
        WalletSnackBar::error(this, QStringLiteral("This chain is currently disabled by the operator."));
        m_saving = false;
        refreshControls();
        co_return;
    }
    // The question is asked only if a built-in network has this chain id and no custom network is
    // stored under it yet. Editing an existing replacement therefore doesn't ask again.
    const std::optional<ChainModel> builtIn = builtInNetworkOf(*wallet, chainId);
    bool replacesBuiltIn = false;
    if (builtIn) {
        replacesBuiltIn = true;
        for (const ChainModel& custom : wallet->customNetworks())
            if (custom.chainId == chainId) replacesBuiltIn = false;  // replaced before, with the user's yes
    }
    if (replacesBuiltIn) {
        auto asking = confirmBuiltInReplacement(this, *builtIn);
        const bool replace = co_await std::move(asking);
        if (!self || !screen) co_return;
        // The wallet may have gone away while the question was open, so that case ends like a
        // "no": the form stays and becomes usable again.
        if (!replace || !wallet) {
            m_saving = false;
            refreshControls();
            co_return;
        }
    }
    // Still the built-in coin unless the user named another: its price keeps its fiat value.
    if (builtIn && !network.coingeckoId) network.coingeckoId = builtIn->coingeckoId;
    // Keeps the exception beyond the handler, so that the test for a vanished screen below serves
    // success and failure alike.
    std::exception_ptr failure;
    try {
        auto repository = std::make_shared<ProviderNetworkRepository>(*wallet);
        SaveCustomNetworkUseCase saving(repository);
        auto storing = saving.execute(network);
        co_await std::move(storing);
        // Switching names the network by its chain id alone, so it has to follow the storing; an
        // exception from the storing skips it. The wallet is tested again because the wait above
        // may have outlasted it.
        if (switchAfter && wallet) {
            SwitchNetworkUseCase switching(repository);
            auto selecting = switching.execute(chainId);
            co_await std::move(selecting);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!screen) co_return;
    if (failure) {
        // The form stays as typed, with Save and Cancel usable again.
        if (!self) co_return;
        m_saving = false;
        refreshControls();
        WalletSnackBar::error(this, UserFacingError::from(failure, UserFacingContext::generic));
        co_return;
    }
    // The success message goes to the screen, since the sheet is closing or may already be gone.
    if (self) self->closeSheet();
    WalletSnackBar::success(screen.data(), editing ? QStringLiteral("Custom network updated") : QStringLiteral("Custom network saved"));
}

} // namespace corvane
