/*
 * Builds a one-page send form for the current chain's coin or one of its tokens, and runs the
 * form's actions as coroutines. `build` creates the widgets once; `sync` then redraws them from
 * the wallet, the settings and the fields, and most changes end in a call to it. Preview and send
 * copy the form into local values, validate them and set a busy flag that locks the fields before
 * they wait. The screen can be closed during a wait, so the coroutines check a guarded pointer to
 * it afterwards. Contacts and recent recipients, loaded after the first show, feed the trust and
 * look-alike checks.
 */
#include "screens/send_screen.h"

#include "core/evm/evm_gas_policy_service.h"
#include "core/evm/evm_transfer_orchestrator.h"
#include "core/repositories/contacts_repository_impl.h"
#include "core/usecases/contacts_usecases.h"
#include "core/usecases/wallet_platform_usecases.h"
#include "features/send/gas_speed_selector.h"
#include "features/send/send_input_policy.h"
#include "screens/screen_registry.h"
#include "state/repositories/provider_repositories.h"
#include "state/settings_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/chain_badge.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/decimal_amount.h"
#include "utils/errors.h"
#include "utils/user_facing_error.h"
#include "utils/wallet_ui_colors.h"

#include <QComboBox>
#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

namespace {

// Bounds both the amount field and `plainAmountText`, so text that fits the field is not refused
// for its length.
constexpr int kMaxAmountText = 100;
// Three digits keep the exponent within -999 to 999, so `toInt` cannot overflow and the zeros
// added by `expandScientific` stay bounded.
constexpr int kMaxExponentDigits = 3;
// Limits the typed recipient, and also cuts an address that comes back from the contacts picker or
// the scanner.
constexpr int kMaxRecipientText = 200;
const QString kMaybeSentMessage =
    QStringLiteral("The transfer may have been submitted. Check Activity before sending again.");

/// A whole number of a preview member: a number or a decimal text; nothing otherwise.
std::optional<BigInt> previewInteger(const QJsonObject& preview, const char* key)
{
    // A missing member, a null or a negative number gives nothing, and the caller picks the
    // default.
    const QJsonValue value = preview.value(QLatin1String(key));
    if (value.isString()) return parseBigIntDecimal(value.toString().trimmed());
    // The limit lies just below 2^53 (about 9.007e15), up to which a double holds whole numbers
    // exactly; a larger amount has to arrive as text. A fraction is cut off, so 21000.7 reads as
    // 21000.
    if (value.isDouble() && value.toDouble() >= 0 && value.toDouble() < 9.0e15) return BigInt(qint64(value.toDouble()));
    return std::nullopt;
}

/// The plain decimal a scientific text stands for, digits only: "1.5e-3" is "0.0015".
std::optional<QString> expandScientific(const QString& mantissa, const QString& exponentText)
{
    // Works on the digits as text, so no precision is lost to floating point. For "1.5e-3" the
    // digits are "15", the exponent is -3 and one digit stood before the point, which puts the
    // point at position -2: "0." plus two zeros plus "15" gives "0.0015".
    if (!isPlainDecimalInput(mantissa)) return std::nullopt;
    QString exponentDigits = exponentText;
    bool negative = false;
    if (exponentDigits.startsWith(u'+') || exponentDigits.startsWith(u'-')) {
        negative = exponentDigits.startsWith(u'-');
        exponentDigits.remove(0, 1);
    }
    // Rejects "1e" and "1e+", where nothing follows the sign, and exponents too long to convert.
    if (exponentDigits.isEmpty() || exponentDigits.size() > kMaxExponentDigits) return std::nullopt;
    // One sign was removed above, so a second one, as in "1e--3", is refused here.
    for (const QChar c : exponentDigits)
        if (c < u'0' || c > u'9') return std::nullopt;
    const int exponent = negative ? -exponentDigits.toInt() : exponentDigits.toInt();
    const qsizetype point = mantissa.indexOf(u'.');
    const QString whole = point < 0 ? mantissa : mantissa.left(point);
    const QString fraction = point < 0 ? QString() : mantissa.mid(point + 1);
    const QString digits = whole + fraction;
    if (digits.isEmpty()) return std::nullopt;
    // The number of digits that stand before the point in the result; zero or less means the value
    // is below one and needs leading zeros.
    const qsizetype position = exponent + whole.size();
    // At position 0 no zeros are inserted: "5e-1" becomes "0.5".
    if (position < 1) return QStringLiteral("0.") + QString(-position, u'0') + digits;
    // The point falls at or after the last digit, so zeros fill the gap: "1.5e3" has digits "15"
    // and position 4, which gives "1500".
    if (position >= digits.size()) return digits + QString(position - digits.size(), u'0');
    // The point falls inside the digits: "12.345e1" has position 3 and becomes "123.45".
    return digits.left(position) + u'.' + digits.mid(position);
}

/// The plain decimal text of an amount input, or nothing when it is neither plain nor
/// scientific.
std::optional<QString> plainAmountText(const QString& text)
{
    // Checked before any parsing, so the work below is bounded whatever the caller passes.
    if (text.size() > kMaxAmountText) return std::nullopt;
    const QString normalized = normalizeLocalizedDecimalInput(text).toLower();
    // The text is in lower case by now, so "1E3" and "1e3" split alike. Two exponents, as in
    // "1e2e3", make three parts and leave the result empty.
    const QStringList parts = normalized.split(u'e');
    std::optional<QString> plain;
    if (parts.size() == 1) {
        if (isPlainDecimalInput(normalized)) plain = normalized;
    } else if (parts.size() == 2) {
        plain = expandScientific(parts[0], parts[1]);
    }
    if (!plain) return std::nullopt;
    // An input without a digit, such as an empty text or a lone point, is not an amount even if
    // the format check accepts it.
    bool hasDigit = false;
    for (const QChar c : *plain) hasDigit = hasDigit || c.isDigit();
    if (!hasDigit) return std::nullopt;
    return plain;
}

// Word wrap is on for labels made here; callers that need a single line, such as the title and the
// fee arrow, switch it off afterwards. The object name is set only when one is given.
StyledLabel* label(const QString& text, const TextStyle& style, QWidget* parent, const char* name = nullptr)
{
    auto* l = new StyledLabel(text, style, parent);
    l->setWordWrap(true);
    if (name) l->setObjectName(QLatin1String(name));
    return l;
}

// The fill and border colours are written with their alpha channel, which plain `name()` would
// drop; the text colour is written as opaque.
QString fieldStyle(const AppTheme& t)
{
    return QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; "
                          "border-radius: 10px; padding: 8px 12px; }")
        .arg(t.textFieldFill.name(QColor::HexArgb), t.onSurface.name(), t.textFieldEnabledBorder.name(QColor::HexArgb));
}

QString speedTitle(GasSpeed speed)
{
    // The return after the switch covers a value outside the enum, which a cast from an integer
    // could produce.
    switch (speed) {
    case GasSpeed::slow: return QStringLiteral("Slow");
    case GasSpeed::market: return QStringLiteral("Market");
    case GasSpeed::fast: return QStringLiteral("Fast");
    case GasSpeed::custom: return QStringLiteral("Custom");
    }
    return QStringLiteral("Market");
}

} // namespace

// ---- pure helpers ----------------------------------------------------------------------------

std::optional<BigInt> SendScreen::decimalAmountToUnits(const QString& text, int decimals)
{
    // The decimals are held to 0 through 30, the same range `tokenDecimals` uses, so both paths
    // scale an amount alike. With 6 decimals, "1.5" stands for 1500000 units.
    const std::optional<QString> plain = plainAmountText(text);
    if (!plain) return std::nullopt;
    return tryParseDecimalToAtomicUnits(*plain, std::clamp(decimals, 0, 30));
}

QString SendScreen::shortForm(const QString& address)
{
    // Up to 14 characters the first 8 and the last 6 would already cover the whole text, so it is
    // returned uncut. A 42-character hex address keeps its "0x" with six digits, and its last six.
    if (address.size() <= 14) return address;
    return address.left(8) + QStringLiteral("...") + address.right(6);
}

QString SendScreen::formatDuration(std::chrono::seconds duration)
{
    // Whole minutes are rounded down: 59 seconds stays in seconds, 119 seconds reads "about 1
    // minute" and 120 reads "about 2 minutes".
    const qint64 seconds = duration.count();
    const qint64 minutes = seconds / 60;
    if (minutes < 1) return QStringLiteral("about %1 seconds").arg(seconds);
    if (minutes == 1) return QStringLiteral("about 1 minute");
    return QStringLiteral("about %1 minutes").arg(minutes);
}

QString SendScreen::etaLabel(qint64 seconds)
{
    // Rounds up, unlike `formatDuration`: 60 seconds is "1 min" and 61 seconds is already "2 min",
    // since (61 + 59) / 60 is 2.
    if (seconds < 60) return QString::number(seconds) + QStringLiteral(" sec");
    return QString::number((seconds + 59) / 60) + QStringLiteral(" min");
}

QString SendScreen::recipientFromScan(const QString& text)
{
    // Takes what follows the last colon, so "ethereum:0xabc" gives "0xabc" and a bare address
    // passes unchanged. The result is not validated here; preview, send and saving a contact do
    // that.
    const qsizetype colon = text.lastIndexOf(u':');
    return colon < 0 ? text : text.mid(colon + 1);
}

BigInt SendScreen::sendFeeBoundFromPreview(const QJsonObject& map)
{
    // Works backwards from the preview's fee to a gas price, then asks the gas policy for the
    // bound at that price. Missing or unreadable members count as zero.
    const BigInt fee = previewInteger(map, "estimatedFeeWei").value_or(BigInt(0));
    const BigInt estimate = previewInteger(map, "estimatedGas").value_or(BigInt(0));
    // Without a positive estimate there is no price to derive, and the division below would be by
    // zero, so the preview's own fee is returned.
    if (estimate <= 0 || fee <= 0) return fee;
    // The preview prices the raw estimate; the send adds its margin to it at the same price.
    EvmGasParams fees;
    // Divides rounding up, so the price times the estimate never falls below the previewed fee: a
    // fee of 100 for 21 gas gives (100 + 20) / 21 = 5, and 5 * 21 = 105 covers it. Rounding down
    // would give 4 and only 84.
    fees.maxFeePerGas = BigInt((fee + estimate - 1) / estimate);
    return EvmGasPolicyService::instance().nativeSendFeeBoundWei(estimate, fees);
}

// ---- construction --------------------------------------------------------------------------

SendScreen::SendScreen(WalletProvider& wallet, SettingsProvider& settings, bool isToken,
                       std::optional<QString> tokenAddress, std::shared_ptr<ContactsRepository> contacts,
                       QWidget* parent)
    : QWidget(parent), m_wallet(&wallet), m_settings(&settings), m_isToken(isToken),
      m_selectedTokenAddress(std::move(tokenAddress)),
      m_contactsRepository(contacts ? std::move(contacts) : std::make_shared<ContactsRepositoryImpl>())
{
    setObjectName(QStringLiteral("SendScreen"));
    // The widgets must exist before the first `sync`, which writes to them without checking most
    // of the pointers. The provider signals are connected after that, and the closing `sync` fills
    // in the texts `build` left empty.
    build();
    connect(&wallet, &WalletProvider::changed, this, [this] { sync(); });
    connect(&settings, &SettingsProvider::changed, this, [this] { sync(); });
    sync();
}

SendScreen::~SendScreen() = default;

void SendScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt sends a show event every time the widget is shown again, but the first load is wanted
    // once. Later reloads come from the actions that change contacts or recent recipients.
    if (m_shortcutsStarted) return;
    m_shortcutsStarted = true;
    QPointer<SendScreen> self(this);
    // Runs once control is back in the event loop, so the read does not start inside the show
    // event. With `this` as the timer's context, a screen destroyed before then gets no call.
    QTimer::singleShot(0, this, [self] {
        if (self) self->loadRecipientShortcuts();
    });
}

void SendScreen::build()
{
    // Lays the page out from top to bottom and connects the field signals. Texts and visibility
    // that depend on the wallet or the form are left to `sync`, which the constructor calls before
    // anything is painted.
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(WalletUiColors::muted);
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // App bar: back, title, chain badge.
    {
        auto* bar = new QWidget(inner);
        m_appBarRow = new QHBoxLayout(bar);
        m_appBarRow->setContentsMargins(16, 12, 16, 8);
        auto* back = new FilledButton(QStringLiteral("Back"), [this] { closeScreen(); }, FilledButton::Variant::outlined, bar);
        back->setObjectName(QStringLiteral("sendBack"));
        m_appBarRow->addWidget(back);
        // The title depends on the mode the screen was opened in, and `sync` does not touch it.
        m_title = label(m_isToken ? QStringLiteral("Send Token") : QStringLiteral("Send Asset"),
                        t.titleLarge.withWeight(700), bar, "sendTitle");
        m_title->setWordWrap(false);
        m_title->setAlignment(Qt::AlignCenter);
        // The stretch lets the title take the free width between the back button and the chain
        // badge, which `sync` appends to this row.
        m_appBarRow->addWidget(m_title, 1);
        page->addWidget(bar);
    }

    auto* scroll = new WalletScrollArea(inner);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);

    const auto cardTitle = [&](const QString& text, QWidget* body) {
        return label(text, t.titleMedium.withWeight(700), body);
    };

    // Step 1: the asset.
    {
        auto* body = new QWidget;
        auto* card = new QVBoxLayout(body);
        card->setContentsMargins(0, 0, 0, 0);
        card->setSpacing(10);
        card->addWidget(cardTitle(QStringLiteral("Step 1 \u2022 Select Asset"), body));
        // Kept as a member because `sync` inserts the chain badge at its front when the symbol
        // changes.
        m_chainRow = new QHBoxLayout;
        m_chainRow->setSpacing(8);
        m_chainName = label(QString(), t.bodyMedium, body, "sendChainName");
        m_chainRow->addWidget(m_chainName, 1);
        card->addLayout(m_chainRow);
        m_tokenBlock = new QWidget(body);
        auto* tokenColumn = new QVBoxLayout(m_tokenBlock);
        tokenColumn->setContentsMargins(0, 0, 0, 0);
        tokenColumn->setSpacing(6);
        tokenColumn->addWidget(label(QStringLiteral("Token"), t.labelMedium.withColor(t.onSurfaceVariant), m_tokenBlock));
        m_tokenField = new QComboBox(m_tokenBlock);
        m_tokenField->setObjectName(QStringLiteral("sendTokenField"));
        m_tokenField->setFont(t.font(t.bodyMedium));
        m_tokenField->setStyleSheet(fieldStyle(t));
        connect(m_tokenField, &QComboBox::currentIndexChanged, this, [this](int index) {
            // `rebuildTokenItems` clears and refills this box on each redraw in token mode.
            // Without the flag those index changes would overwrite the chosen address and call
            // `sync` from within itself; a negative index means the box is empty.
            if (m_syncingTokens || index < 0) return;
            // Stores the address rather than the index, because the rows are rebuilt and may move
            // when the wallet's token list changes.
            m_selectedTokenAddress = m_tokenField->itemData(index).toString();
            sync();
        });
        tokenColumn->addWidget(m_tokenField);
        card->addWidget(m_tokenBlock);
        m_assetLine = label(QString(), t.bodyMedium, body, "sendAssetLine");
        card->addWidget(m_assetLine);
        column->addWidget(new AppCard(body));
    }

    // Step 2: the recipient.
    {
        auto* body = new QWidget;
        auto* card = new QVBoxLayout(body);
        card->setContentsMargins(0, 0, 0, 0);
        card->setSpacing(10);
        card->addWidget(cardTitle(QStringLiteral("Step 2 \u2022 Recipient"), body));
        auto* inputRow = new QHBoxLayout;
        inputRow->setSpacing(8);
        auto* field = new WalletTextField(QString(), QStringLiteral("Recipient address"), {}, body);
        field->setMaxLength(kMaxRecipientText);
        m_recipient = field->edit();
        m_recipient->setObjectName(QStringLiteral("sendRecipientField"));
        inputRow->addWidget(field, 1);
        // A QCoro task starts running at once, and dropping the returned task does not stop it.
        // Buttons can therefore start an action and forget it, and the action has to look after
        // its own lifetime checks.
        auto* scan = new FilledButton(QStringLiteral("Scan"), [this] { scanQr(); }, FilledButton::Variant::tonal, body);
        scan->setObjectName(QStringLiteral("sendScanButton"));
        scan->setToolTip(QStringLiteral("Scan QR code"));
        inputRow->addWidget(scan);
        card->addLayout(inputRow);
        // Typing updates the trust and look-alike notices straight away. `sync` never writes to
        // this field's text, so the signal does not loop.
        connect(m_recipient, &QLineEdit::textChanged, this, [this] { sync(); });

        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        auto* contacts = new FilledButton(QStringLiteral("Contacts"), [this] { openContactsPicker(); },
                                          FilledButton::Variant::outlined, body);
        contacts->setObjectName(QStringLiteral("sendContactsButton"));
        buttons->addWidget(contacts);
        auto* save = new FilledButton(QStringLiteral("Save"), [this] { saveRecipientAsContact(); },
                                      FilledButton::Variant::outlined, body);
        save->setObjectName(QStringLiteral("sendSaveContactButton"));
        save->setIcon(Glyph::add);
        buttons->addWidget(save);
        buttons->addStretch();
        card->addLayout(buttons);

        m_recentBlock = new QWidget(body);
        auto* recentColumn = new QVBoxLayout(m_recentBlock);
        recentColumn->setContentsMargins(0, 0, 0, 0);
        recentColumn->setSpacing(6);
        recentColumn->addWidget(label(QStringLiteral("Recent recipients"), t.labelMedium.withColor(muted), m_recentBlock));
        auto* chipScroll = new QScrollArea(m_recentBlock);
        chipScroll->setObjectName(QStringLiteral("sendRecentScroll"));
        chipScroll->setWidgetResizable(true);
        chipScroll->setFrameShape(QFrame::NoFrame);
        // The chips scroll sideways in a row of fixed height, so many recent recipients do not
        // make the card taller.
        chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        chipScroll->setFixedHeight(56);
        chipScroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        auto* chips = new QWidget;
        m_recentRow = new QHBoxLayout(chips);
        m_recentRow->setContentsMargins(0, 0, 0, 0);
        m_recentRow->setSpacing(8);
        // This trailing stretch stays as the last item of the row: `rebuildRecentChips` inserts in
        // front of it and relies on its being there when it clears the chips.
        m_recentRow->addStretch();
        chipScroll->setWidget(chips);
        recentColumn->addWidget(chipScroll);
        card->addWidget(m_recentBlock);

        m_untrustedNotice = label(QStringLiteral("Address is not in trusted contacts. Verify recipient before sending."),
                                  t.bodySmall.withColor(t.onSurface), body, "sendUntrustedNotice");
        m_untrustedNotice->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px; padding: 10px;")
                                             .arg(WalletUiColors::at(WalletUiColors::error, 0.16).name(QColor::HexArgb)));
        card->addWidget(m_untrustedNotice);
        // Shares the untrusted notice's colour at about twice the opacity (0.34 against 0.16), so
        // the look-alike warning stands out when both are shown.
        m_poisoningNotice = label(QString(), t.bodySmall.withWeight(600).withColor(t.onSurface), body, "sendPoisoningNotice");
        m_poisoningNotice->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px; padding: 10px;")
                                             .arg(WalletUiColors::at(WalletUiColors::error, 0.34).name(QColor::HexArgb)));
        card->addWidget(m_poisoningNotice);
        m_largeSendLine = label(QString(), t.bodySmall.withColor(muted), body, "sendLargeSendLine");
        card->addWidget(m_largeSendLine);
        column->addWidget(new AppCard(body));
    }

    // Step 3: the amount.
    {
        auto* body = new QWidget;
        auto* card = new QVBoxLayout(body);
        card->setContentsMargins(0, 0, 0, 0);
        card->setSpacing(10);
        card->addWidget(cardTitle(QStringLiteral("Step 3 \u2022 Amount"), body));
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* field = new WalletTextField(QString(), QString(), {}, body);
        field->setMaxLength(kMaxAmountText);
        m_amount = field->edit();
        m_amount->setObjectName(QStringLiteral("sendAmountField"));
        // A hint for on-screen keyboards, not a check: other text can still be entered, and
        // `plainAmountText` decides what counts as an amount.
        m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        row->addWidget(field, 1);
        auto* max = new FilledButton(QStringLiteral("MAX"), [this] { setMaxAmount(); }, FilledButton::Variant::tonal, body);
        max->setObjectName(QStringLiteral("sendMaxButton"));
        row->addWidget(max);
        card->addLayout(row);
        m_available = label(QString(), t.bodySmall.withColor(muted), body, "sendAvailable");
        card->addWidget(m_available);
        column->addWidget(new AppCard(body));
    }

    // Step 4: the fee.
    {
        auto* body = new QWidget;
        auto* card = new QVBoxLayout(body);
        card->setContentsMargins(0, 0, 0, 0);
        card->setSpacing(10);
        auto* tileBody = new QWidget;
        auto* tile = new QHBoxLayout(tileBody);
        tile->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(QStringLiteral("Step 4 \u2022 Fee & Confirm"), t.titleMedium.withWeight(700), tileBody));
        m_feeSubtitle = label(QString(), t.bodySmall.withColor(muted), tileBody, "sendFeeSubtitle");
        texts->addWidget(m_feeSubtitle);
        tile->addLayout(texts, 1);
        m_feeArrow = label(QString(), t.titleMedium, tileBody, "sendFeeArrow");
        m_feeArrow->setWordWrap(false);
        tile->addWidget(m_feeArrow);
        AppCardParams tileParams;
        tileParams.padding = QMargins(8, 8, 8, 8);
        tileParams.outlined = false;
        // The tap only flips the flag; `sync` shows or hides the fee body and turns the arrow.
        tileParams.onTap = [this] {
            m_feeExpanded = !m_feeExpanded;
            sync();
        };
        auto* tileCard = new AppCard(tileBody, tileParams, body);
        tileCard->setObjectName(QStringLiteral("sendFeeTile"));
        card->addWidget(tileCard);

        m_feeBody = new QWidget(body);
        auto* feeColumn = new QVBoxLayout(m_feeBody);
        feeColumn->setContentsMargins(0, 0, 0, 0);
        feeColumn->setSpacing(8);
        feeColumn->addWidget(label(QStringLiteral("Mode"), t.labelMedium.withColor(t.onSurfaceVariant), m_feeBody));
        m_modeField = new QComboBox(m_feeBody);
        m_modeField->setObjectName(QStringLiteral("sendModeField"));
        m_modeField->setFont(t.font(t.bodyMedium));
        m_modeField->setStyleSheet(fieldStyle(t));
        // The rows must follow the numeric order of `GasSpeed`, because here and in `sync` a
        // speed's integer value is used as its row index.
        for (const GasSpeed speed : kAllGasSpeeds) m_modeField->addItem(speedTitle(speed), int(speed));
        // Set before the signal is connected, so the change does not call `sync` while widgets
        // further down do not exist yet.
        m_modeField->setCurrentIndex(int(m_speed));
        connect(m_modeField, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (index < 0) return;
            m_speed = GasSpeed(m_modeField->itemData(index).toInt());
            sync();
        });
        feeColumn->addWidget(m_modeField);
        m_customBlock = new QWidget(m_feeBody);
        auto* customColumn = new QVBoxLayout(m_customBlock);
        customColumn->setContentsMargins(0, 0, 0, 0);
        customColumn->setSpacing(8);
        auto* tip = new WalletTextField(QStringLiteral("Max priority fee (gwei)"), QString(), {}, m_customBlock);
        tip->setMaxLength(40);
        m_maxPriorityFee = tip->edit();
        m_maxPriorityFee->setObjectName(QStringLiteral("sendMaxPriorityFeeField"));
        // A starting value for the custom mode. The two fee fields are read for a transfer only
        // while that mode is chosen, but they keep their text when the user switches away and
        // back.
        m_maxPriorityFee->setText(QStringLiteral("1.5"));
        customColumn->addWidget(tip);
        auto* maxFee = new WalletTextField(QStringLiteral("Max fee (gwei)"), QString(), {}, m_customBlock);
        maxFee->setMaxLength(40);
        m_maxFee = maxFee->edit();
        m_maxFee->setObjectName(QStringLiteral("sendMaxFeeField"));
        m_maxFee->setText(QStringLiteral("20"));
        customColumn->addWidget(maxFee);
        feeColumn->addWidget(m_customBlock);
        card->addWidget(m_feeBody);
        m_eta = label(QString(), t.bodySmall.withColor(muted), body, "sendEta");
        card->addWidget(m_eta);
        column->addWidget(new AppCard(body));
    }

    // Preview and Send.
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        // Created without an action; `sync` gives both buttons their callbacks and takes a
        // button's callback away while its own action runs.
        m_previewButton = new WalletTonalButton(Glyph::search, QStringLiteral("Preview"), {}, true, content);
        m_previewButton->setObjectName(QStringLiteral("sendPreviewButton"));
        row->addWidget(m_previewButton, 1);
        m_sendButton = new WalletPrimaryButton(Glyph::send, QStringLiteral("Send"), {}, true, content);
        m_sendButton->setObjectName(QStringLiteral("sendSendButton"));
        row->addWidget(m_sendButton, 1);
        column->addLayout(row);
    }
    column->addStretch();
    scroll->setContent(content);
    page->addWidget(scroll, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(inner));
}

// ---- state ---------------------------------------------------------------------------------

QList<TokenModel> SendScreen::tokenList() const
{
    QList<TokenModel> tokens;
    // With the wallet gone the list is empty, and callers treat that like a wallet without tokens.
    // The native coin is left out because it has its own mode.
    if (!m_wallet) return tokens;
    for (const TokenModel& token : m_wallet->tokens())
        if (!token.isNative) tokens.append(token);
    return tokens;
}

// Keeps an out-of-range value in the token's data from reaching the scaling code: -1 becomes 0 and
// 77 becomes 30.
int SendScreen::tokenDecimals(const TokenModel& token) const { return std::clamp(token.decimals, 0, 30); }

std::optional<TokenModel> SendScreen::selectedToken() const
{
    // Gives nothing only when the wallet has no tokens. An address that is no longer in the list,
    // for example after a change of chain, falls back to the first token.
    const QList<TokenModel> tokens = tokenList();
    if (tokens.isEmpty()) return std::nullopt;
    const QString wanted = m_selectedTokenAddress.value_or(tokens.first().address);
    // Letter case is ignored because the same hex address may be written with or without checksum
    // capitals.
    for (const TokenModel& token : tokens)
        if (token.address.compare(wanted, Qt::CaseInsensitive) == 0) return token;
    return tokens.first();
}

bool SendScreen::isTrustedAddress(const QString& address) const
{
    // Reads the contacts last loaded, so until the first load finishes no address counts as
    // trusted, and a large send is refused if the setting demands trust.
    for (const WalletContactModel& contact : m_contacts)
        if (contact.isTrusted && contact.address.compare(address, Qt::CaseInsensitive) == 0) return true;
    return false;
}

std::optional<QString> SendScreen::resolveContactLabel(const QString& address) const
{
    // Any contact gives its label, trusted or not; with several entries for one address the first
    // in the list wins.
    for (const WalletContactModel& contact : m_contacts)
        if (contact.address.compare(address, Qt::CaseInsensitive) == 0) return contact.label;
    return std::nullopt;
}

AddressPoisoningSignal SendScreen::addressPoisoningSignal(const QString& address) const
{
    // Gathers known addresses for the detector, recent recipients first and then contacts. The
    // duplicate check compares exact text, so an address present in two letter cases is passed
    // twice.
    QStringList candidates;
    for (const RecentRecipientModel& recent : m_recentRecipients)
        if (!candidates.contains(recent.address)) candidates.append(recent.address);
    for (const WalletContactModel& contact : m_contacts)
        if (!candidates.contains(contact.address)) candidates.append(contact.address);
    return AddressPoisoningDetector::instance().analyze(address, candidates);
}

SendScreen::ReadAmount SendScreen::readAmount() const
{
    // Leaves early at the first thing that fails, and the caller tells the cases apart by what is
    // filled: no units and no refusal for unreadable text or a missing token, a refusal text for
    // too many decimals, and units for a usable amount.
    ReadAmount amount;
    amount.text = m_amount->text().trimmed();
    const std::optional<QString> plain = plainAmountText(amount.text);
    if (!plain) return amount;
    // The double serves the sign and threshold checks; what is transferred comes from the exact
    // units below.
    amount.value = plain->toDouble();
    int decimals = 18;
    QString symbol = m_wallet ? m_wallet->currentChain().symbol : QString();
    if (m_isToken) {
        const std::optional<TokenModel> token = selectedToken();
        if (!token) return amount;
        decimals = tokenDecimals(*token);
        symbol = token->symbol;
    }
    const qsizetype point = plain->indexOf(u'.');
    // Counts the digits after the point and refuses the amount instead of rounding it. "1.1234567"
    // is 9 characters with its point at index 1, so it has 7 places, one too many for a token with
    // 6 decimals.
    if (point >= 0 && plain->size() - point - 1 > decimals) {
        amount.decimalsRefusal = QStringLiteral("Too many decimal places for ") + symbol + QStringLiteral(" (at most ") +
                                 QString::number(decimals) + QStringLiteral(").");
        return amount;
    }
    amount.units = tryParseDecimalToAtomicUnits(*plain, decimals);
    return amount;
}

SendScreen::FormInputs SendScreen::formInputs() const
{
    // A snapshot of what a preview depends on. `preview` takes one before waiting and compares it
    // with a fresh one afterwards.
    FormInputs inputs;
    inputs.recipient = m_recipient->text().trimmed();
    inputs.amountText = m_amount->text().trimmed();
    if (m_isToken) {
        // Stays unset in native mode, where the token does not matter.
        if (const std::optional<TokenModel> token = selectedToken()) inputs.tokenAddress = token->address;
    }
    inputs.speed = m_speed;
    inputs.maxFee = m_maxFee->text().trimmed();
    inputs.tip = m_maxPriorityFee->text().trimmed();
    // Included because the wallet may switch chains while the fields themselves stay unchanged.
    inputs.chainId = m_wallet ? m_wallet->currentChain().chainId : 0;
    return inputs;
}

bool SendScreen::validateRecipientAndAmount(bool allowSuspicious, const QString& recipient, const ReadAmount& amount)
{
    // The checks run from the amount's format to the spending rules, and the first that fails
    // shows its message and stops. Callers must have checked that the wallet exists, since it is
    // used here without a test.
    if (amount.decimalsRefusal) {
        WalletSnackBar::error(this, *amount.decimalsRefusal);
        return false;
    }
    // The units are tested as well as the double, so an amount that reads as positive but has no
    // whole unit to send is refused.
    const bool readable = std::isfinite(amount.value) && amount.value > 0 && amount.units && *amount.units > 0;
    // Token mode without a token still reaches the send, which names the missing token.
    const bool tokenMissing = m_isToken && !selectedToken() && std::isfinite(amount.value) && amount.value > 0;
    if (recipient.isEmpty() || (!readable && !tokenMissing)) {
        WalletSnackBar::error(this, QStringLiteral("Enter valid recipient and amount"));
        return false;
    }
    if (!m_wallet->validateAddressForCurrentChain(recipient)) {
        WalletSnackBar::error(this, QStringLiteral("Invalid address for ") + m_wallet->currentChain().name);
        return false;
    }
    if (addressPoisoningSignal(recipient).isSuspicious) {
        WalletSnackBar::warning(this, QStringLiteral("Address looks suspiciously similar to a recent recipient."));
        // A preview passes with the warning alone, because it moves no funds; a send passes false
        // and is stopped here.
        if (!allowSuspicious) return false;
    }
    // The comparison includes the limit itself: with a threshold of 1.0, an amount of exactly 1.0
    // already needs a trusted contact.
    if (m_settings && m_settings->requireTrustedForLargeSends() &&
        amount.value >= m_settings->largeSendThresholdNative() && !isTrustedAddress(recipient)) {
        WalletSnackBar::error(this, QStringLiteral("Large send blocked: recipient must be a trusted contact."));
        return false;
    }
    return true;
}

std::optional<SendScreen::CustomFees> SendScreen::customFees(bool report)
{
    // Empty fees are a valid answer meaning that nothing is overridden. The missing value returned
    // further down means the typed fees are unusable, so callers must tell the two apart.
    if (m_speed != GasSpeed::custom) return CustomFees{};
    const GasCustomInput input =
        customGasOption(m_maxFee->text().trimmed(), m_maxPriorityFee->text().trimmed(), BigInt(0), BigInt(21000), 0);
    if (!input.option) {
        // A maximum-fee error is shown ahead of a tip error. `setMaxAmount` passes false and
        // carries on quietly, while preview and send pass true.
        if (report) WalletSnackBar::error(this, input.maxFeeError.value_or(input.tipError.value_or(QString())));
        return std::nullopt;
    }
    return CustomFees{input.option->maxFeePerGas, input.option->maxPriorityFeePerGas};
}

QString SendScreen::previewRecipient() const
{
    // A fee estimate needs some recipient, so the wallet's own address stands in until one is
    // typed. The result is empty when there is no address either, and a typed text is returned
    // unvalidated.
    const QString typed = m_recipient->text().trimmed();
    if (!typed.isEmpty()) return typed;
    return m_wallet && m_wallet->address() ? *m_wallet->address() : QString();
}

void SendScreen::closeScreen()
{
    // Does nothing when the screen is not inside a navigator.
    if (Navigator* navigator = Navigator::of(this)) navigator->pop();
}

// ---- actions -------------------------------------------------------------------------------

QCoro::Task<void> SendScreen::setMaxAmount()
{
    // Token mode fills in the whole balance and afterwards checks that the native coin covers the
    // fee; native mode has to know the fee first, because it comes out of the same balance.
    QPointer<SendScreen> self(this);
    QPointer<WalletProvider> wallet = m_wallet;
    if (!wallet) co_return;
    const QString symbol = wallet->currentChain().symbol;
    if (m_isToken) {
        const std::optional<TokenModel> token = selectedToken();
        if (!token) co_return;
        // Written before any waiting, so the field fills at once and keeps the amount even if the
        // estimate fails. The network fee is paid in native coin and takes nothing from the token
        // balance.
        m_amount->setText(formatAtomicToInput(token->balance, tokenDecimals(*token)));
        if (!wallet->address()) co_return;
        // Everything from here on serves only the shortage message, so a failed estimate is
        // dropped without a word.
        try {
            const std::optional<CustomFees> fees = customFees(false);
            // Unusable custom fees end the check quietly; preview and send report them when they
            // are pressed.
            if (!fees) co_return;
            auto refreshing = wallet->refreshGasSuggestions();
            co_await std::move(refreshing);
            if (!self || !wallet) co_return;
            EvmErc20PreviewRequest request;
            request.amount = token->balance;
            request.to = previewRecipient();
            request.tokenAddress = token->address;
            request.speed = m_speed;
            request.customMaxFeePerGas = fees->maxFee;
            request.customMaxPriorityFeePerGas = fees->tip;
            auto previewing = wallet->previewErc20Transfer(std::move(request));
            const QJsonObject map = co_await std::move(previewing);
            // The wait may have outlasted the screen or the wallet, and a hidden screen should not
            // show a message.
            if (!self || !wallet || !self->isVisible()) co_return;
            // What the token send demands in native coin: its fee bound, not the raw estimate.
            const BigInt need = sendFeeBoundFromPreview(map);
            // A balance that equals the bound is enough. The message rounds the needed amount for
            // reading, while the comparison uses exact units.
            if (wallet->nativeBalanceWei() < need) {
                WalletSnackBar::error(this, QStringLiteral("Not enough ") + symbol +
                                                QStringLiteral(" for gas. You need at least ") +
                                                formatInputAmount(18, approximateAtomicUnits(need, 18)) + u' ' + symbol +
                                                u'.');
            }
        } catch (...) {
        }
        co_return;
    }
    const BigInt balance = wallet->nativeBalanceWei();
    // No estimate can be made without an address, so the full balance is shown.
    if (!wallet->address()) {
        m_amount->setText(formatAtomicToInput(balance, 18));
        co_return;
    }
    BigInt amount = balance;
    try {
        const std::optional<CustomFees> fees = customFees(false);
        // Thrown to reach the handler below, so that unusable custom fees and a failed estimate
        // end the same way: the whole balance is filled in with no fee held back.
        if (!fees) throw std::runtime_error("custom fees");
        auto refreshing = wallet->refreshGasSuggestions();
        co_await std::move(refreshing);
        if (!self || !wallet) co_return;
        EvmNativePreviewRequest request;
        // A token amount that serves only to get a fee estimate. The real maximum cannot be used
        // here, because it depends on the fee being asked for.
        request.amount = QStringLiteral("0.000001");
        request.to = previewRecipient();
        request.speed = m_speed;
        request.customMaxFeePerGas = fees->maxFee;
        request.customMaxPriorityFeePerGas = fees->tip;
        auto previewing = wallet->previewNativeTransfer(std::move(request));
        const QJsonObject map = co_await std::move(previewing);
        if (!self || !wallet) co_return;
        // Reserve exactly what the native send demands beside the value.
        const BigInt reserve = sendFeeBoundFromPreview(map);
        // Read again because the balance may have changed during the two waits.
        const BigInt current = wallet->nativeBalanceWei();
        // With a balance of 1000000 and a reserve of 21000 the field gets 979000. A reserve that
        // meets or exceeds the balance gives zero rather than a negative amount.
        amount = current > reserve ? BigInt(current - reserve) : BigInt(0);
    } catch (...) {
        // The exception may have arrived after the wallet was destroyed, so the pointers are
        // tested before the balance is read.
        if (!self || !wallet) co_return;
        amount = wallet->nativeBalanceWei();
    }
    if (!self || !self->isVisible()) co_return;
    m_amount->setText(formatAtomicToInput(amount, 18));
}

// Validates the form, locks it, asks for an estimate and shows the answer in a dialog. Nothing is
// submitted. The busy flag stays set until the dialog is closed.
QCoro::Task<void> SendScreen::preview()
{
    QPointer<SendScreen> self(this);
    if (!m_wallet) co_return;
    const QString recipient = m_recipient->text().trimmed();
    const ReadAmount amount = readAmount();
    // Passing true lets a look-alike address through with a warning; the remaining checks are the
    // same as for a send.
    if (!validateRecipientAndAmount(true, recipient, amount)) co_return;
    const std::optional<CustomFees> fees = customFees(true);
    if (!fees) co_return;
    // The lock covers the typed fields, the token box and the mode box, but the wallet can still
    // change chain or tokens, so the snapshot is compared once the answer arrives.
    const FormInputs inputs = formInputs();
    m_previewing = true;
    sync();
    try {
        EstimateFeeUseCase useCase(std::make_shared<ProviderTransactionRepository>(*m_wallet));
        std::optional<QString> tokenAddress;
        QString amountText;
        if (m_isToken) {
            const std::optional<TokenModel> token = selectedToken();
            // Validation lets token mode pass without a token, and `amount.units` is empty then.
            // The throw has to come before the units are dereferenced below.
            if (!token) throw AppError(QStringLiteral("No ERC20 token selected"));
            tokenAddress = token->address;
            // A token amount travels as a count of atomic units and a native amount as decimal
            // coin text: 1.5 of a token with 6 decimals is sent as "1500000". `send` builds its
            // text the same way, so both describe the same transfer.
            amountText = toDecimalString(*amount.units);
        } else {
            amountText = formatAtomicToInput(*amount.units, 18);
        }
        auto estimating = useCase.execute(fees->maxFee, fees->tip, m_speed, recipient, amountText, tokenAddress);
        const QJsonObject map = co_await std::move(estimating);
        // A preview of a form that changed meanwhile is not what Send would send: dropped.
        if (self && self->isVisible() && formInputs() == inputs) {
            if (OverlayHost* host = OverlayHost::of(this)) {
                auto showing = host->showDialogForResult(previewContent(map));
                co_await std::move(showing);
            }
        }
    } catch (...) {
        // Errors from the estimate and from building the dialog both end here, and the code after
        // the handler then unlocks the form.
        if (self && self->isVisible())
            WalletSnackBar::error(this, UserFacingError::from(std::current_exception(), UserFacingContext::preview));
    }
    // Tested on its own, without visibility: a hidden screen that still exists must be unlocked
    // too, or it would stay busy when shown again.
    if (!self) co_return;
    m_previewing = false;
    sync();
}

QWidget* SendScreen::previewContent(const QJsonObject& map)
{
    // Turns the preview map into the dialog's widget. Members may be absent, so each line has its
    // own substitute or is left out.
    const AppTheme& t = Theme::current();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("sendPreviewDialog"));
    content->setAutoFillBackground(true);
    content->setStyleSheet(QStringLiteral("#sendPreviewDialog { background: %1; border-radius: 16px; }")
                               .arg(QColor::fromRgba(WalletUiColors::sheet).name()));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 12);
    column->setSpacing(8);
    column->addWidget(label(QStringLiteral("Transaction Preview"), t.titleLarge.withWeight(700), content));
    auto* body = new QWidget(content);
    body->setFixedWidth(320);
    auto* lines = new QVBoxLayout(body);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    // Text is taken as it is and a number is printed with up to 16 significant digits, so 21000
    // reads "21000"; other kinds give an empty text. The map is captured by reference, which holds
    // because the lambda is used only during this call.
    const auto text = [&map](const char* key) {
        const QJsonValue value = map.value(QLatin1String(key));
        return value.isString() ? value.toString() : value.isDouble() ? QString::number(value.toDouble(), 'g', 16) : QString();
    };
    const QString summary = text("summary");
    if (!summary.isEmpty()) lines->addWidget(label(summary, t.bodyMedium.withWeight(700), body));
    const QString network = text("network");
    // Tests for the member rather than for empty text, so the dashes mean that the preview named
    // no network at all.
    lines->addWidget(label(QStringLiteral("Network: ") + (map.contains(QLatin1String("network")) ? network : QStringLiteral("--")),
                           t.bodyMedium, body));
    lines->addWidget(label(QStringLiteral("Estimated gas: ") +
                               (map.contains(QLatin1String("estimatedGas")) ? text("estimatedGas") : QStringLiteral("0")),
                           t.bodyMedium, body));
    // Printed with six fixed decimals, so 0.00042 reads "0.000420"; a missing fee reads as zero.
    lines->addWidget(label(QStringLiteral("Estimated fee: ") +
                               QString::number(map.value(QLatin1String("estimatedFeeNative")).toDouble(0), 'f', 6) + u' ' +
                               text("symbol"),
                           t.bodyMedium, body));
    lines->addWidget(label(QStringLiteral("Network congestion: ") +
                               (map.contains(QLatin1String("networkCongestion")) ? text("networkCongestion")
                                                                                  : QStringLiteral("Unknown")),
                           t.bodyMedium, body));
    // Missing and zero both give 0, and then the line is left out instead of promising an instant
    // confirmation.
    const qint64 seconds = qint64(map.value(QLatin1String("estimatedConfirmationSeconds")).toDouble(0));
    if (seconds > 0)
        lines->addWidget(label(QStringLiteral("Estimated confirmation: ") + etaLabel(seconds), t.bodyMedium, body));
    // A preview that does not state its success is shown as one with warnings.
    const bool success = map.value(QLatin1String("success")).toBool(false);
    lines->addWidget(label(success ? QStringLiteral("Simulation success") : QStringLiteral("Simulation returned warnings"),
                           t.bodyMedium.withWeight(700).withColor(QColor::fromRgba(success ? WalletUiColors::success
                                                                                            : WalletUiColors::warning)),
                           body, "sendPreviewSimulation"));
    const QJsonValue warnings = map.value(QLatin1String("warnings"));
    if (warnings.isArray()) {
        int shown = 0;
        for (const QJsonValue& warning : warnings.toArray()) {
            // Counts before it tests, so 20 entries are shown and the loop ends at the 21st.
            if (++shown > 20) break;  // a node's list is bounded on screen
            // Each entry is also cut to 300 characters below, since the text comes from outside
            // the program and could be of any length.
            const QString entry = warning.isString() ? warning.toString() : QString::number(warning.toDouble());
            lines->addWidget(label(QStringLiteral("\u2022 ") + entry.left(300), t.bodySmall, body));
        }
    }
    column->addWidget(body);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new FilledButton(QStringLiteral("Close"), [content] {
        // The overlay is looked up on the click, because the content is not placed in one until
        // after this method returns.
        if (Overlay* overlay = Overlay::of(content)) overlay->close();
    }, FilledButton::Variant::outlined, content);
    close->setObjectName(QStringLiteral("sendPreviewClose"));
    buttons->addWidget(close);
    column->addLayout(buttons);
    return content;
}

// Checks the form, locks it and submits the transfer, then records the recipient and closes the
// page. Everything that can fail before submission is kept apart from what follows it, so that a
// later failure never reads as a failed transfer.
QCoro::Task<void> SendScreen::send()
{
    QPointer<SendScreen> self(this);
    QPointer<WalletProvider> wallet = m_wallet;
    if (!wallet) co_return;
    const QString recipient = m_recipient->text().trimmed();
    const ReadAmount amount = readAmount();
    // Passing false makes a look-alike address stop the send instead of only warning.
    if (!validateRecipientAndAmount(false, recipient, amount)) co_return;
    const std::optional<CustomFees> fees = customFees(true);
    if (!fees) co_return;
    // Fixed before the wait, so the recipient is recorded under the chain the transfer was made on
    // even if the wallet switches meanwhile.
    const qint64 chainId = wallet->currentChain().chainId;
    m_sending = true;
    sync();
    // Stays empty until the transfer has been handed over; the code below uses that to tell a
    // failure from a sent transfer.
    std::optional<EvmBroadcastResult> result;
    try {
        std::optional<QString> tokenAddress;
        if (m_isToken) {
            const std::optional<TokenModel> token = selectedToken();
            if (!token) throw AppError(QStringLiteral("No ERC20 token selected"));
            tokenAddress = token->address;
        }
        // Only a native transfer with custom fees takes this branch; tokens and the preset speeds
        // go through the use case on such a chain too.
        if (!m_isToken && m_speed == GasSpeed::custom && !wallet->currentChain().supportsEip1559) {
            // A chain without EIP-1559 takes one gas price: the max fee typed.
            EvmNativeSendRequest request;
            request.to = recipient;
            // Safe to dereference in native mode, because validation accepts missing units only
            // for a token screen without a token.
            request.valueWei = *amount.units;
            request.speed = m_speed;
            request.customGasPrice = fees->maxFee;
            auto sending = wallet->sendNativeWei(std::move(request));
            const QString hash = co_await std::move(sending);
            EvmBroadcastResult sentResult;
            sentResult.hash = hash;
            // The wallet returns just a hash on this path, so it is asked whether the outcome is
            // uncertain. If the wallet is gone by now, the result keeps its default status.
            if (wallet && wallet->isMaybeSent(hash)) sentResult.status = EvmBroadcastStatus::maybeSent;
            result = sentResult;
        } else {
            SendTransactionUseCase useCase(std::make_shared<ProviderTransactionRepository>(*wallet));
            const QString amountText =
                tokenAddress ? toDecimalString(*amount.units) : formatAtomicToInput(*amount.units, 18);
            auto sending = useCase.execute(fees->maxFee, fees->tip, m_speed, recipient, amountText, tokenAddress);
            result = co_await std::move(sending);
        }
    } catch (...) {
        if (self && self->isVisible())
            WalletSnackBar::error(this, UserFacingError::from(std::current_exception(), UserFacingContext::send));
    }
    // Nothing was handed over and the error has been shown, so the form is unlocked for another
    // try.
    if (!result) {
        if (self && self->isVisible()) {
            m_sending = false;
            sync();
        }
        co_return;
    }
    // From here the transfer stands: whatever fails below is reported on its own.
    const QString hash = result->hash;
    if (self && self->isVisible()) {
        // An uncertain outcome gets a warning that tells the user to look at Activity first, since
        // sending again could pay twice. The hash is shown in both cases.
        if (result->isMaybeSent())
            WalletSnackBar::warning(this, kMaybeSentMessage + u'\n' + hash);
        else
            WalletSnackBar::success(this, QStringLiteral("Sent: ") + hash);
    }
    // The recent-recipient write completes even when the screen closes meanwhile.
    std::shared_ptr<ContactsRepository> repository = m_contactsRepository;
    // Uses the local repository, recipient and chain id rather than members, so the write does not
    // depend on the screen still existing. A failure has its own wording that says the transfer
    // itself went through.
    try {
        AddRecentRecipientUseCase adding(repository);
        auto recording = adding.execute(recipient, chainId);
        co_await std::move(recording);
    } catch (...) {
        if (self && self->isVisible())
            WalletSnackBar::error(this, QStringLiteral("Sent, but the recipient could not be saved to recent recipients."));
    }
    if (!self || !self->isVisible()) co_return;
    // The form is still locked during this reload, so Send cannot be pressed a second time for the
    // same transfer.
    auto reloading = loadRecipientShortcuts();
    co_await std::move(reloading);
    if (!self || !self->isVisible()) co_return;
    m_sending = false;
    sync();
    // Emitted before the page is closed and only while the screen is visible; a screen that was
    // closed during the send does not emit it.
    Q_EMIT sent(hash);
    closeScreen();
}

// Reloads the contacts and recent recipients for the current chain and redraws what depends on
// them. Both lists are replaced together or not at all.
QCoro::Task<void> SendScreen::loadRecipientShortcuts()
{
    QPointer<SendScreen> self(this);
    if (!m_wallet) co_return;
    const qint64 chainId = m_wallet->currentChain().chainId;
    std::shared_ptr<ContactsRepository> repository = m_contactsRepository;
    QList<WalletContactModel> contacts;
    QList<RecentRecipientModel> recents;
    try {
        GetContactsUseCase getContacts(repository);
        GetRecentRecipientsUseCase getRecents(repository);
        // Both reads are started before either is awaited, so they can overlap. The use cases are
        // declared in the same block and stay alive until both have answered.
        auto loadingContacts = getContacts.execute(chainId);
        auto loadingRecents = getRecents.execute(chainId);
        contacts = co_await std::move(loadingContacts);
        recents = co_await std::move(loadingRecents);
    } catch (...) {
        // The shortcuts stay as they were; a failed read is not an empty address book.
        co_return;
    }
    // The results are dropped when the screen was closed or hidden during the reads.
    if (!self || !self->isVisible()) co_return;
    m_contacts = std::move(contacts);
    m_recentRecipients = std::move(recents);
    // The chips take their labels and trust marks from the contacts, so both lists must be in
    // place first. The `sync` after it updates the notices and shows or hides the row.
    rebuildRecentChips();
    sync();
}

// Asks for a label in a dialog and stores the typed recipient under it. The recipient and chain id
// are read before the dialog opens, so later changes to the form do not alter what is saved.
QCoro::Task<void> SendScreen::saveRecipientAsContact()
{
    QPointer<SendScreen> self(this);
    if (!m_wallet) co_return;
    const QString recipient = m_recipient->text().trimmed();
    if (recipient.isEmpty()) co_return;
    if (!m_wallet->validateAddressForCurrentChain(recipient)) {
        WalletSnackBar::error(this, QStringLiteral("Invalid address for ") + m_wallet->currentChain().name);
        co_return;
    }
    const qint64 chainId = m_wallet->currentChain().chainId;
    // A known address starts with its present label, so saving again works as an edit; a new one
    // starts with a text such as "Recipient 0x123456...abcdef".
    const QString prefilled = resolveContactLabel(recipient).value_or(QStringLiteral("Recipient ") + shortForm(recipient));
    OverlayHost* host = OverlayHost::of(this);
    // Checked before the dialog's widgets are created, because without a host nothing would take
    // ownership of them.
    if (!host) co_return;

    const AppTheme& t = Theme::current();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("sendSaveContactDialog"));
    content->setAutoFillBackground(true);
    content->setStyleSheet(QStringLiteral("#sendSaveContactDialog { background: %1; border-radius: 16px; }")
                               .arg(QColor::fromRgba(WalletUiColors::sheet).name()));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 12);
    column->setSpacing(12);
    column->addWidget(label(QStringLiteral("Save Contact"), t.titleLarge.withWeight(700), content));
    auto* field = new WalletTextField(QStringLiteral("Label"), QStringLiteral("e.g. Savings Wallet"), {}, content);
    field->setMaxLength(80);
    field->edit()->setObjectName(QStringLiteral("sendSaveContactLabel"));
    field->edit()->setText(prefilled);
    field->setMinimumWidth(300);
    column->addWidget(field);
    // Shared by the Save button and this coroutine, so the label can still be read after the
    // dialog and its line edit are gone.
    auto typed = std::make_shared<QString>();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new FilledButton(QStringLiteral("Cancel"), [content] {
        if (Overlay* overlay = Overlay::of(content)) overlay->close(false);
    }, FilledButton::Variant::outlined, content);
    cancel->setObjectName(QStringLiteral("sendSaveContactCancel"));
    buttons->addWidget(cancel);
    QLineEdit* edit = field->edit();
    auto* save = new FilledButton(QStringLiteral("Save"), [content, edit, typed] {
        *typed = edit->text();
        // The text is copied before the overlay closes, because closing resumes the code that
        // reads it and may take the field away.
        if (Overlay* overlay = Overlay::of(content)) overlay->close(true);
    }, FilledButton::Variant::filled, content);
    save->setObjectName(QStringLiteral("sendSaveContactSave"));
    buttons->addWidget(save);
    column->addLayout(buttons);

    auto asking = host->showDialogForResult(content);
    const QVariant answer = co_await std::move(asking);
    const QString name = typed->trimmed();
    // A dialog dismissed without an answer gives an invalid value, which reads as false, so it
    // counts as a cancel. A label of blanks alone is not saved either.
    if (answer.toBool() != true || name.isEmpty()) co_return;
    std::shared_ptr<ContactsRepository> repository = m_contactsRepository;
    try {
        UpsertContactUseCase upsert(repository);
        auto saving = upsert.execute(recipient, chainId, name, true);
        co_await std::move(saving);
    } catch (...) {
        if (self && self->isVisible())
            WalletSnackBar::error(this, UserFacingError::from(std::current_exception(), UserFacingContext::generic));
        co_return;
    }
    if (!self || !self->isVisible()) co_return;
    WalletSnackBar::success(this, QStringLiteral("Contact saved"));
    // Fetches the saved contact, so the trust notice and the chips' labels match it without
    // reopening the screen.
    auto reloading = loadRecipientShortcuts();
    co_await std::move(reloading);
}

// Opens the contacts screen as a picker and puts the address it returns into the recipient field.
QCoro::Task<void> SendScreen::openContactsPicker()
{
    QPointer<SendScreen> self(this);
    Navigator* navigator = Navigator::of(this);
    if (!navigator || !m_wallet) co_return;
    // Declared as an optional to match the entry's argument type; it limits the picker to the
    // chain that was current when the button was pressed.
    const std::optional<qint64> chainId = m_wallet->currentChain().chainId;
    // The entry belongs to the process-wide registry, so holding a reference to it across the
    // waits is fine.
    const auto& entry = ScreenRegistry::instance().contactsScreen;
    try {
        QCoro::Task<void> loading = entry.load();
        co_await std::move(loading);
    } catch (...) {
        // The page shows the fallback view.
    }
    if (!self || !self->isVisible()) co_return;
    // Looked up again because it is a plain pointer, and the screen may have been moved or its
    // navigator destroyed while the module loaded.
    navigator = Navigator::of(this);
    if (!navigator) co_return;
    auto picking = navigator->pushForResult(new WalletPageRoute(entry.pageBuilder(true, chainId), entry.name()));
    const QVariant result = co_await std::move(picking);
    // A picker closed without a choice returns no value, which turns into an empty text and leaves
    // the field as it was.
    const QString address = result.toString().trimmed();
    if (address.isEmpty() || !self || !self->isVisible()) co_return;
    m_recipient->setText(address.left(kMaxRecipientText));
    // Contacts may have been edited while the picker was open, so the lists are read again before
    // the notices are relied on.
    auto reloading = loadRecipientShortcuts();
    co_await std::move(reloading);
}

// Follows the same steps as the contacts picker: load the module, find the navigator again, push
// the page and wait for its result.
QCoro::Task<void> SendScreen::scanQr()
{
    QPointer<SendScreen> self(this);
    Navigator* navigator = Navigator::of(this);
    if (!navigator) co_return;
    const auto& entry = ScreenRegistry::instance().qrScannerScreen;
    try {
        QCoro::Task<void> loading = entry.load();
        co_await std::move(loading);
    } catch (...) {
        // The page shows the fallback view.
    }
    if (!self || !self->isVisible()) co_return;
    navigator = Navigator::of(this);
    if (!navigator) co_return;
    auto scanning = navigator->pushForResult(new WalletPageRoute(entry.pageBuilder(), entry.name()));
    const QVariant result = co_await std::move(scanning);
    const QString text = result.toString().trimmed();
    if (text.isEmpty() || !self || !self->isVisible()) co_return;
    // The prefix is removed before the text is cut to the field's limit, so the prefix does not
    // use up any of the allowed length. Setting the text runs `sync`, which updates the notices
    // for the scanned address.
    m_recipient->setText(recipientFromScan(text).left(kMaxRecipientText));
}

// ---- drawing -------------------------------------------------------------------------------

void SendScreen::rebuildTokenItems()
{
    const QList<TokenModel> tokens = tokenList();
    // Covers the whole refill: clearing the box and adding its first row both change the current
    // index, and the handler would take that for a choice by the user.
    m_syncingTokens = true;
    m_tokenField->clear();
    int selected = -1;
    for (const TokenModel& token : tokens) {
        m_tokenField->addItem(token.symbol + QStringLiteral(" (") + token.name + u')', token.address);
        // An exact match is preferred; the search below runs only when there is none.
        if (m_selectedTokenAddress && token.address == *m_selectedTokenAddress) selected = m_tokenField->count() - 1;
    }
    if (selected < 0) {
        // An address in other letter case: the token that sends use is shown.
        if (const std::optional<TokenModel> token = selectedToken()) {
            for (int i = 0; i < m_tokenField->count(); ++i)
                if (m_tokenField->itemData(i).toString() == token->address) selected = i;
        }
    }
    // The index is -1 when the wallet has no tokens, which leaves the box without a selection.
    m_tokenField->setCurrentIndex(selected);
    m_syncingTokens = false;
}

void SendScreen::rebuildRecentChips()
{
    // Stops at one item, the trailing stretch. `takeAt` hands over the layout item but not its
    // widget, so the two are released separately, the chip with `deleteLater` in case one of its
    // events is still being handled.
    while (m_recentRow->count() > 1) {
        QLayoutItem* item = m_recentRow->takeAt(0);
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    int index = 0;
    for (const RecentRecipientModel& recent : m_recentRecipients) {
        const QString address = recent.address;
        const bool trusted = isTrustedAddress(address);
        // The address is captured by value, because the list it came from is replaced at the next
        // reload. A known contact shows its label, any other address its short form.
        auto* chip = new FilledButton(resolveContactLabel(address).value_or(shortForm(address)), [this, address] {
            m_recipient->setText(address);
        }, FilledButton::Variant::outlined, m_recentRow->parentWidget());
        chip->setIcon(trusted ? Glyph::shield : Glyph::refresh);
        chip->setObjectName(QStringLiteral("sendRecentChip:") + QString::number(index++));
        chip->setProperty("address", address);
        chip->setProperty("trusted", trusted);
        // Inserting just before the stretch keeps the chips in list order and packed to the left.
        m_recentRow->insertWidget(m_recentRow->count() - 1, chip);
    }
}

// Brings the widgets in line with the wallet, the settings and the form. It may be called at any
// time after `build` and as often as needed; without a wallet it leaves everything as it is.
void SendScreen::sync()
{
    if (!m_wallet) return;
    const ChainModel& chain = m_wallet->currentChain();
    const QList<TokenModel> tokens = tokenList();
    // Fixes the default choice as soon as tokens are known, so a later reordering of the list does
    // not switch the selected token.
    if (!m_selectedTokenAddress && !tokens.isEmpty()) m_selectedTokenAddress = tokens.first().address;
    // What a preview or a send read stays put until it answers.
    const bool busy = m_previewing || m_sending;
    // Read-only rather than disabled, so the text stays readable and can still be copied while the
    // action runs.
    for (QLineEdit* field : {m_recipient, m_amount, m_maxFee, m_maxPriorityFee})
        if (field) field->setReadOnly(busy);
    if (m_tokenField) m_tokenField->setEnabled(!busy);
    if (m_modeField) m_modeField->setEnabled(!busy);

    // Badges are made anew only when the symbol differs, since this method runs on each keystroke
    // in the recipient field. The comparison uses upper case, the form in which the badge shows
    // its text.
    if (!m_appBarBadge || m_appBarBadge->displayedText() != chain.symbol.toUpper()) {
        delete m_appBarBadge;
        m_appBarBadge = new ChainBadge(chain.symbol, true, m_title->parentWidget());
        m_appBarBadge->setObjectName(QStringLiteral("sendAppBarBadge"));
        m_appBarRow->addWidget(m_appBarBadge);
        delete m_chainBadge;
        m_chainBadge = new ChainBadge(chain.symbol, false, m_chainName->parentWidget());
        m_chainRow->insertWidget(0, m_chainBadge);
    }
    m_chainName->setText(chain.name);
    m_tokenBlock->setVisible(m_isToken);
    m_assetLine->setVisible(!m_isToken);
    m_assetLine->setText(QStringLiteral("Asset: ") + chain.symbol);
    if (m_isToken) rebuildTokenItems();

    const QString recipient = m_recipient->text().trimmed();
    m_recentBlock->setVisible(!m_recentRecipients.isEmpty());
    // An empty field shows neither notice, so the form does not open with a warning.
    m_untrustedNotice->setVisible(!recipient.isEmpty() && !isTrustedAddress(recipient));
    const AddressPoisoningSignal signal =
        recipient.isEmpty() ? AddressPoisoningSignal{} : addressPoisoningSignal(recipient);
    m_poisoningNotice->setVisible(signal.isSuspicious);
    m_poisoningNotice->setText(QStringLiteral("Possible address poisoning. Similar to ") +
                               (signal.matchedAddress ? shortForm(*signal.matchedAddress) : QString()) + u'.');
    const bool largeRule = m_settings && m_settings->requireTrustedForLargeSends();
    m_largeSendLine->setVisible(largeRule);
    if (largeRule) {
        m_largeSendLine->setText(QStringLiteral("Large send protection: trusted recipients required above ") +
                                 QString::number(m_settings->largeSendThresholdNative(), 'f', 4) + u' ' + chain.symbol);
    }

    m_amount->setPlaceholderText(m_isToken ? QStringLiteral("Token amount") : chain.symbol + QStringLiteral(" amount"));
    if (m_isToken) {
        const std::optional<TokenModel> token = selectedToken();
        TokenBalanceFormat format;
        format.maxFractionDigits = 6;
        format.withSymbol = true;
        m_available->setText(QStringLiteral("Available: ") + (token ? token->formatBalance(format) : QStringLiteral("0")));
    } else {
        m_available->setText(QStringLiteral("Available: ") + m_wallet->nativeBalance() + u' ' + chain.symbol);
    }

    m_feeSubtitle->setText(gasSpeedName(m_speed).toUpper() + QStringLiteral(" \u2022 Congestion ") +
                           m_wallet->networkCongestionLabel().toUpper());
    m_feeArrow->setText(m_feeExpanded ? QStringLiteral("\u25B2") : QStringLiteral("\u25BC"));
    m_feeBody->setVisible(m_feeExpanded);
    m_customBlock->setVisible(m_speed == GasSpeed::custom);
    // Written only when it differs. The change signal then calls this method once more, and that
    // inner call finds the index already equal and stops there.
    if (m_modeField->currentIndex() != int(m_speed)) m_modeField->setCurrentIndex(int(m_speed));
    m_eta->setText(QStringLiteral("Estimated confirmation: ") +
                   formatDuration(m_wallet->estimatedConfirmationTime(m_speed)));

    QPointer<SendScreen> self(this);
    m_previewButton->setLabel(m_previewing ? QStringLiteral("Previewing...") : QStringLiteral("Preview"));
    // An empty callback while a preview runs prevents a second one from starting. Otherwise the
    // button holds a guarded pointer, so a late press cannot reach a destroyed screen.
    m_previewButton->setOnPressed(m_previewing ? std::function<void()>() : [self] {
        if (self) self->preview();
    });
    m_sendButton->setLabel(m_sending ? QStringLiteral("Sending...") : QStringLiteral("Send"));
    m_sendButton->setOnPressed(m_sending ? std::function<void()>() : [self] {
        if (self) self->send();
    });
}

} // namespace corvane
