/*
 * Builds and runs the bottom sheet that transfers one NFT: the user enters a recipient, an amount
 * for ERC-1155 tokens and a gas speed, previews the fee, then confirms. Handlers change the
 * sheet's state fields and call sync(), which derives text, visibility and button handlers from
 * them. A preview is stored with the inputs it was made for and an edit discards it, so
 * confirmSend() goes on only with a preview that still matches. Once a broadcast returns a hash,
 * the form gives way to a success view with links. The preview and the send are coroutines that
 * check, after waiting, whether the sheet still exists.
 */
#include "features/nft/nft_send_sheet.h"

#include "core/nft_service.h"
#include "core/security/secure_clipboard_service.h"
#include "core/usecases/wallet_platform_usecases.h"
#include "features/nft/nft_blocks.h"
#include "platform/haptics.h"
#include "platform/url_launcher.h"
#include "state/repositories/provider_repositories.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/bottom_sheet_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/errors.h"
#include "utils/launch_url_helper.h"
#include "utils/outside_url.h"
#include "utils/wallet_ui_colors.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

const QString NftSendSheet::kMaybeSentMessage =
    QStringLiteral("The transfer may have been submitted. Check Activity before sending again.");

namespace {

constexpr int kMaxRecipientText = 200;
// Limits what the amount field accepts; resolveAmount() refuses text longer than twice this before
// it parses anything.
constexpr int kMaxAmountText = 100;
constexpr int kShownWarnings = 2;

// The largest value an on-chain uint256 amount can hold, built on first use and shared afterwards.
const BigInt& maxUint256()
{
    static const BigInt max = (BigInt(1) << 256) - 1;
    return max;
}

QColor amber() { return QColor::fromRgba(WalletUiColors::warning); }
QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }

// Taking a UiIcon lets callers pass a Glyph directly and have it converted, so the button painters
// stay one-line lambdas.
void paintGlyph(QPainter& p, const UiIcon& icon, const QRectF& box, const QColor& color) { icon.paint(p, box, color); }

/// A label on the left and its value on the right, with an optional copy button.
class KeyValueRow : public QWidget {
public:
    KeyValueRow(const QString& label, const QString& value, bool monospace, std::function<void()> onCopy, QWidget* parent)
        : QWidget(parent)
    {
        const AppTheme& t = Theme::current();
        setObjectName(QStringLiteral("keyValueRow"));
        setAccessibleName(label);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(8);
        row->addWidget(new StyledLabel(label, t.bodyMedium.withColor(muted()), this));
        m_value = new StyledLabel(value, t.bodyMedium.withWeight(700), this);
        m_value->setObjectName(QStringLiteral("keyValue"));
        if (monospace) {
            QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            const QFont shown = m_value->font();
            // A QFont sized in points reports a pixel size of -1, so the fixed-width font copies
            // whichever unit the label's own font uses and keeps the same height as the other
            // rows.
            if (shown.pixelSize() > 0) f.setPixelSize(shown.pixelSize());
            else f.setPointSizeF(shown.pointSizeF());
            f.setBold(true);
            m_value->setFont(f);
        }
        m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_value->setElide(true);
        row->addWidget(m_value, 1);
        // An empty callback means a row without a copy button; the fee rows use it that way, the
        // transaction row passes one.
        if (onCopy) {
            auto* copy = new IconButton([](QPainter& p, const QRectF& box, const QColor& c) { paintGlyph(p, Glyph::copy, box, c); },
                                        QStringLiteral("Copy"), std::move(onCopy), this);
            copy->setObjectName(QStringLiteral("copyHash"));
            row->addWidget(copy);
        }
    }

private:
    StyledLabel* m_value;
};

/// The "Advanced" toggle of the fee card.
class AdvancedToggle : public Pressable {
public:
    AdvancedToggle(std::function<void()> onTap, QWidget* parent) : Pressable(parent)
    {
        setText(QStringLiteral("Advanced"));
        setAccessibleName(text());
        setOnTap(std::move(onTap));
        setInkRadius(8);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setOpen(bool open)
    {
        m_open = open;
        update();
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(Theme::current().font(Theme::current().labelLarge));
        // The width adds the 18 px icon, an 8 px gap, the text, 8 px and the 20 px arrow. With 60
        // px of text that is 114: the text starts at 26 and the arrow spans 92 to 112. Change this
        // together with the offsets in paintContent(), or the arrow is cut off.
        return {fm.horizontalAdvance(text()) + 18 + 8 + 8 + 20, std::max(fm.height(), 20) + 12};
    }

protected:
    void paintContent(QPainter& p) override
    {
        const AppTheme& t = Theme::current();
        p.setRenderHint(QPainter::Antialiasing);
        paintInk(p);
        nftIcon(NftGlyph::tune).paint(p, QRectF(0, (height() - 18) / 2.0, 18, 18), muted());
        p.setFont(t.font(t.labelLarge));
        p.setPen(t.onSurface);
        const int textWidth = p.fontMetrics().horizontalAdvance(text());
        p.drawText(QRect(26, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        (m_open ? UiIcon(Glyph::arrowUp) : UiIcon(Glyph::arrowDown))
            .paint(p, QRectF(26 + textWidth + 6, (height() - 20) / 2.0, 20, 20), muted());
    }

private:
    bool m_open = false;
};

QWidget* card(QWidget* body, QWidget* parent)
{
    AppCardParams params;
    params.padding = QMargins(14, 14, 14, 14);
    return new AppCard(body, params, parent);
}

/// Whether every character is a digit of `base`.
bool readDigits(QStringView digits, int base)
{
    // Only ASCII digits pass, whereas QChar's own digit test would also accept those of other
    // scripts. Empty input returns true, so the caller has to rule it out first.
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        const bool ok = base == 10 ? (u >= '0' && u <= '9')
                                   : ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'));
        if (!ok) return false;
    }
    return true;
}

} // namespace

// ---- pure parts ------------------------------------------------------------------------------

bool NftSendSheet::isErc1155(const NftModel& nft) { return nft.contractType.toUpper().contains(QLatin1String("1155")); }

// Reads the amount as a signed decimal or "0x" hexadecimal number: "16" and "0x10" both give 16,
// "-5" gives -5. Text that is not a number gives 0, and a value above the uint256 maximum gives 0
// with tooLarge set. Callers must therefore test tooLarge before they test for a positive value.
NftSendSheet::Amount NftSendSheet::resolveAmount(const QString& text, bool erc1155)
{
    // Tokens of other standards are sent singly, so the text is ignored and the amount is 1.
    if (!erc1155) return {BigInt(1), false};
    if (text.size() > kMaxAmountText * 2) return {BigInt(0), false};
    QStringView view = QStringView(text).trimmed();
    bool negative = false;
    if (view.startsWith(u'-') || view.startsWith(u'+')) {
        negative = view.startsWith(u'-');
        view = view.mid(1);
    }
    int base = 10;
    if (view.startsWith(u"0x") || view.startsWith(u"0X")) {
        base = 16;
        view = view.mid(2);
    }
    // Reached by blank text, a lone sign or a bare "0x"; readDigits() would accept the empty
    // remainder.
    if (view.isEmpty()) return {BigInt(0), false};
    if (!readDigits(view, base)) return {BigInt(0), false};
    // Leading zeros carry no value; the rest is bounded before any arithmetic.
    qsizetype firstSignificant = 0;
    while (firstSignificant < view.size() - 1 && view.at(firstSignificant) == u'0') ++firstSignificant;
    // The scan stops one short of the end, so "000" keeps its last "0" while "0007" becomes "7".
    // Without this, a small number padded with zeros could exceed the digit limit below.
    const QStringView significant = view.mid(firstSignificant);
    // Too many digits counts as too large only for a positive number; a long negative one comes
    // back as plain 0 and is refused as not greater than 0.
    if (significant.size() > (base == 10 ? kMaxDecimalDigits : kMaxHexDigits)) return {BigInt(0), !negative};
    const std::optional<BigInt> value = base == 10 ? parseBigIntDecimal(significant) : parseBigIntHex(significant);
    if (!value) return {BigInt(0), false};
    if (negative) return {BigInt(-*value), false};
    if (*value > maxUint256()) return {BigInt(0), true};
    return {*value, false};
}

// Only chain ids 1 and 137 have a slug here; other chains, a blank contract or token id, or a part
// that cannot be made into a path segment give no link, and sync() then leaves the OpenSea button
// without a handler.
std::optional<QString> NftSendSheet::openSeaUrlFor(qint64 chainId, const NftModel& nft)
{
    QString slug;
    if (chainId == 1) slug = QStringLiteral("ethereum");
    else if (chainId == 137) slug = QStringLiteral("matic");
    else return std::nullopt;
    const QString contract = nft.tokenAddress.trimmed();
    const QString tokenId = nft.tokenId.trimmed();
    if (contract.isEmpty() || tokenId.isEmpty()) return std::nullopt;
    const std::optional<QString> contractSegment = OutsideUrl::pathSegment(contract);
    const std::optional<QString> tokenSegment = OutsideUrl::pathSegment(tokenId);
    if (!contractSegment || !tokenSegment) return std::nullopt;
    // Trailing slashes are removed from the configured base so that the joined link has exactly
    // one before "assets". Contract 0xabc with token 7 on chain 1 ends in
    // "/assets/ethereum/0xabc/7".
    QString base = NftService::settings().openSeaBase.toString(QUrl::FullyEncoded);
    while (base.endsWith(u'/')) base.chop(1);
    return base + QStringLiteral("/assets/") + slug + u'/' + *contractSegment + u'/' + *tokenSegment;
}

// Text of 15 characters or more becomes its first 6, an ellipsis and its last 4, so a 42-character
// address is shown in 11. The result is for display; copyHash() copies the full hash.
QString NftSendSheet::shortText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() < 15) return trimmed;
    return trimmed.left(6) + QStringLiteral("…") + trimmed.right(4);
}

// ---- the sheet -------------------------------------------------------------------------------

NftSendSheet::NftSendSheet(WalletProvider& wallet, NftModel nft, QWidget* parent, RepositoryFactory repository)
    : QWidget(parent), m_wallet(&wallet), m_nft(std::move(nft)), m_repositoryFactory(std::move(repository))
{
    const AppTheme& t = Theme::current();
    // Button callbacks capture this guarded pointer and test it, so a callback that runs after the
    // sheet is destroyed does nothing.
    QPointer<NftSendSheet> self(this);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Title row.
    auto* titleRow = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new StyledLabel(QStringLiteral("Send NFT"), t.titleLarge.withWeight(800), body);
    m_title->setObjectName(QStringLiteral("sheetTitle"));
    titles->addWidget(m_title);
    auto* subtitle = new StyledLabel(m_nft.contractType.toUpper() + QStringLiteral(" • #") + m_nft.tokenId,
                                     t.bodySmall.withColor(muted()), body);
    subtitle->setElide(true);
    titles->addWidget(subtitle);
    titleRow->addLayout(titles, 1);
    // Created without a handler: sync() sets one, and takes it away while a preview or a send is
    // running.
    m_close = new IconButton([](QPainter& p, const QRectF& box, const QColor& c) { paintGlyph(p, Glyph::close, box, c); },
                             QStringLiteral("Close"), {}, body);
    m_close->setObjectName(QStringLiteral("closeSheet"));
    titleRow->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(titleRow);

    // The form.
    m_form = new QWidget(body);
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);
    {
        auto* inner = new QWidget;
        auto* col = new QVBoxLayout(inner);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(10);
        auto* recipient = new WalletTextField(QStringLiteral("Recipient"), QStringLiteral("0x…"), {}, inner);
        recipient->setMaxLength(kMaxRecipientText);
        m_recipient = recipient->edit();
        m_recipient->setObjectName(QStringLiteral("recipientField"));
        m_recipient->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
        // A preview belongs to the exact recipient it was requested for, so each edit discards it
        // and Confirm loses its handler until a new one arrives.
        connect(m_recipient, &QLineEdit::textChanged, this, [this] { dropPreview(); });
        col->addWidget(recipient);
        // Other standards get no amount field, so code that reads m_amount elsewhere tests it for
        // null first.
        if (isErc1155(m_nft)) {
            auto* amount = new WalletTextField(QStringLiteral("Amount"), QStringLiteral("1"), {}, inner);
            amount->setMaxLength(kMaxAmountText);
            m_amount = amount->edit();
            m_amount->setObjectName(QStringLiteral("amountField"));
            // Set before the signal is connected: the change would otherwise reach dropPreview()
            // and then sync(), which uses the banner and buttons that are created further down.
            m_amount->setText(QStringLiteral("1"));
            m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            connect(m_amount, &QLineEdit::textChanged, this, [this] { dropPreview(); });
            col->addWidget(amount);
        }
        m_from = new StyledLabel(QString(), t.bodySmall.withColor(muted()), inner);
        m_from->setObjectName(QStringLiteral("fromLine"));
        col->addWidget(m_from);
        form->addWidget(card(inner, m_form));
    }
    {
        auto* inner = new QWidget;
        auto* col = new QVBoxLayout(inner);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(10);
        auto* speedRow = new QHBoxLayout;
        speedRow->setSpacing(8);
        speedRow->addWidget(new StyledLabel(QStringLiteral("Network fee"), t.titleMedium.withWeight(700), inner));
        speedRow->addStretch(1);
        for (const auto& [speed, label] : {std::pair{GasSpeed::slow, "Slow"}, std::pair{GasSpeed::market, "Market"},
                                           std::pair{GasSpeed::fast, "Fast"}}) {
            const GasSpeed chosen = speed;
            auto* chip = new NftChoiceChip(QString::fromLatin1(label), [this, chosen] { setSpeed(chosen); }, inner);
            speedRow->addWidget(chip);
            // Each chip is kept with its speed so that sync() can mark the one equal to m_speed.
            m_speedChips.append({speed, chip});
        }
        col->addLayout(speedRow);
        // The toggle starts with an empty callback because the real one captures the toggle's own
        // pointer, which exists only after construction.
        auto* toggle = new AdvancedToggle({}, inner);
        toggle->setOnTap([this, toggle] {
            m_advancedOpen = !m_advancedOpen;
            toggle->setOpen(m_advancedOpen);
            sync();
        });
        toggle->setObjectName(QStringLiteral("advancedToggle"));
        col->addWidget(toggle, 0, Qt::AlignLeft);
        m_congestion = new StyledLabel(QString(), t.bodySmall.withColor(muted()), inner);
        m_congestion->setObjectName(QStringLiteral("congestionLine"));
        col->addWidget(m_congestion);
        // An empty holder whose rows syncFee() throws away and builds again on every sync() of the
        // form.
        m_fee = new QWidget(inner);
        m_feeColumn = new QVBoxLayout(m_fee);
        m_feeColumn->setContentsMargins(0, 0, 0, 0);
        m_feeColumn->setSpacing(4);
        col->addWidget(m_fee);
        form->addWidget(card(inner, m_form));
    }
    m_banner = new NftWarningBanner(Glyph::warningAmber, amber(), m_form);
    m_banner->setObjectName(QStringLiteral("warningBanner"));
    form->addWidget(m_banner);
    {
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(12);
        m_previewButton = new FilledButton(QStringLiteral("Preview"), {}, FilledButton::Variant::outlined, m_form);
        m_previewButton->setIcon(nftIcon(NftGlyph::eye));
        m_previewButton->setObjectName(QStringLiteral("previewButton"));
        m_previewButton->setMinimumHeight(46);
        m_confirmButton = new FilledButton(QStringLiteral("Confirm"), {}, FilledButton::Variant::filled, m_form);
        m_confirmButton->setIcon(Glyph::send);
        m_confirmButton->setObjectName(QStringLiteral("confirmButton"));
        m_confirmButton->setMinimumHeight(46);
        m_previewSpinner = new ProgressRing(14, m_previewButton);
        m_confirmSpinner = new ProgressRing(14, m_confirmButton);
        // The rings are children of the buttons but in no layout, so they are placed by hand. A 14
        // px ring in a 46 px button leaves 32 px, hence 16 above it; a different button height
        // needs a different offset.
        m_previewSpinner->move(12, 16);
        m_confirmSpinner->move(12, 16);
        buttons->addWidget(m_previewButton, 1);
        buttons->addWidget(m_confirmButton, 1);
        form->addLayout(buttons);
    }
    m_hint = new StyledLabel(QString(), t.bodySmall.withColor(muted()), m_form);
    m_hint->setWordWrap(true);
    m_hint->setObjectName(QStringLiteral("hintLine"));
    form->addWidget(m_hint);
    column->addWidget(m_form);

    // The success view.
    m_success = new QWidget(body);
    m_success->setObjectName(QStringLiteral("successView"));
    auto* success = new QVBoxLayout(m_success);
    success->setContentsMargins(0, 0, 0, 0);
    success->setSpacing(12);
    m_successBanner = new NftWarningBanner(Glyph::checkCircle, QColor::fromRgba(WalletUiColors::success), m_success);
    m_successBanner->setObjectName(QStringLiteral("successBanner"));
    m_successBanner->setMessage(QStringLiteral("Your transfer is pending confirmation."));
    success->addWidget(m_successBanner);
    // Null means the transaction row has not been built yet. The hash is unknown at this point, so
    // sync() adds the row to the holder, finding it by its object name, after a broadcast.
    m_hashValue = nullptr;
    auto* hashHolder = new QWidget;
    hashHolder->setObjectName(QStringLiteral("hashHolder"));
    auto* hashColumn = new QVBoxLayout(hashHolder);
    hashColumn->setContentsMargins(0, 0, 0, 0);
    success->addWidget(card(hashHolder, m_success));
    {
        auto* links = new QHBoxLayout;
        links->setSpacing(12);
        m_explorerButton = new FilledButton(QStringLiteral("View in explorer"), {}, FilledButton::Variant::outlined, m_success);
        m_explorerButton->setIcon(nftIcon(NftGlyph::openInNew));
        m_openSeaButton = new FilledButton(QStringLiteral("OpenSea"), {}, FilledButton::Variant::outlined, m_success);
        m_openSeaButton->setIcon(nftIcon(NftGlyph::storefront));
        m_explorerButton->setMinimumHeight(46);
        m_openSeaButton->setMinimumHeight(46);
        links->addWidget(m_explorerButton, 1);
        links->addWidget(m_openSeaButton, 1);
        success->addLayout(links);
    }
    auto* done = new FilledButton(QStringLiteral("Done"), [self] {
        if (self) self->closeSheet();
    }, FilledButton::Variant::filled, m_success);
    done->setMinimumHeight(48);
    done->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    success->addWidget(done);
    column->addWidget(m_success);

    m_card = new BottomSheetCard(body);
    auto* scroll = new WalletScrollArea(this);
    scroll->setContent(m_card);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // Address, congestion and chain data come from the wallet, so its change signal refreshes the
    // sheet. Passing this as context ends the connection when the sheet is destroyed.
    connect(&wallet, &WalletProvider::changed, this, [this] { sync(); });
    // Has to come last, since sync() uses the widgets built above without testing them for null.
    sync();
}

NftSendSheet::~NftSendSheet() = default;

// Measures the card rather than the scroll area around it, so the answer is the height at which
// nothing needs to scroll.
int NftSendSheet::heightForWidth(int width) const
{
    return m_card->hasHeightForWidth() ? m_card->heightForWidth(width) : m_card->sizeHint().height();
}

// Before the sheet has been given a width, 640 stands in for it so that wrapped text can still be
// measured.
QSize NftSendSheet::sizeHint() const { return {m_card->sizeHint().width(), heightForWidth(width() > 0 ? width() : 640)}; }

// Resizes the sheet to its content while its bottom edge stays where it is. It acts only when the
// sheet is a direct child of the overlay, because otherwise a parent decides its geometry.
void NftSendSheet::fitToContent()
{
    QWidget* overlay = Overlay::of(this);
    if (!overlay || parentWidget() != overlay) return;
    // Applies pending layout changes first; otherwise the height could be measured from rows that
    // were just replaced.
    m_card->layout()->activate();
    // Capped at nine tenths of the overlay: in one 800 px high the sheet stops at 720 and the rest
    // scrolls.
    const int wanted = std::min(heightForWidth(width()), qRound(overlay->height() * 0.9));
    if (wanted == height()) return;
    // The top moves by the difference in height. A sheet at y 300 and 500 high that needs 400
    // moves to y 400, so its bottom stays at 800.
    setGeometry(x(), y() + height() - wanted, width(), wanted);
}

// Uses the injected factory when there is one, else a repository on the live wallet. It throws
// StateError once the wallet is gone, so it is called inside the try blocks of previewTx() and
// confirmSend(), which show the error in the banner.
std::shared_ptr<NftRepository> NftSendSheet::repository() const
{
    if (m_repositoryFactory) return m_repositoryFactory();
    if (!m_wallet) throw StateError(QStringLiteral("Wallet is locked"));
    return std::make_shared<ProviderNftRepository>(*m_wallet);
}

// Normalises the typed amount to decimal, so "0x10" and "16" compare equal as preview inputs.
// Tokens other than ERC-1155 have no amount at all. An oversized amount would read as "0" here,
// which is why previewTx() validates before it takes the inputs.
std::optional<QString> NftSendSheet::amountText() const
{
    if (!isErc1155(m_nft)) return std::nullopt;
    return toDecimalString(resolveAmount(m_amount ? m_amount->text() : QString(), true).value);
}

NftSendSheet::PreviewInputs NftSendSheet::currentInputs() const
{
    PreviewInputs inputs;
    inputs.recipient = m_recipient ? m_recipient->text().trimmed() : QString();
    inputs.amount = amountText();
    inputs.speed = m_speed;
    return inputs;
}

// The stored inputs are compared with the fields as they are now, so a leftover preview cannot
// enable Confirm for another transfer.
bool NftSendSheet::previewIsCurrent() const
{
    return m_preview && m_previewInputs && *m_previewInputs == currentInputs();
}

// Besides clearing the stored result, this raises the generation counter, which makes previewTx()
// ignore an answer that is still on its way.
void NftSendSheet::dropPreview()
{
    ++m_previewGeneration;
    m_preview.reset();
    m_previewInputs.reset();
    m_warning.reset();
    sync();
}

void NftSendSheet::setSpeed(GasSpeed speed)
{
    m_speed = speed;
    dropPreview();
}

// Checks the fields, takes a snapshot of them, asks the use case for an estimate and stores the
// answer only if nothing was edited meanwhile. Invalid input ends it early with a warning and
// without callFinished().
QCoro::Task<void> NftSendSheet::previewTx()
{
    QPointer<NftSendSheet> self(this);
    const QString recipient = m_recipient->text().trimmed();
    if (recipient.isEmpty()) {
        m_warning = QStringLiteral("Enter a recipient address.");
        sync();
        co_return;
    }
    const Amount amount = resolveAmount(m_amount ? m_amount->text() : QString(), isErc1155(m_nft));
    // Tested before the check for a positive amount, because an oversized amount carries the value
    // 0 and would get the wrong message.
    if (amount.tooLarge) {
        m_warning = QStringLiteral("Amount is too large.");
        sync();
        co_return;
    }
    if (amount.value <= 0) {
        m_warning = QStringLiteral("Amount must be greater than 0.");
        sync();
        co_return;
    }
    const PreviewInputs inputs = currentInputs();
    m_previewing = true;
    m_warning.reset();
    dropPreview();
    // Read after dropPreview(), which raises the counter; an earlier reading would never match.
    // The counter also catches what comparing inputs misses: changing the recipient from A to B
    // and back to A leaves equal inputs, yet the answer is dropped.
    const quint64 generation = m_previewGeneration;
    sync();
    std::optional<QJsonObject> result;
    std::optional<QString> failure;
    try {
        TransferNftUseCase useCase(repository());
        QCoro::Task<QJsonObject> previewing = useCase.preview(inputs.amount, m_nft, inputs.speed, inputs.recipient);
        result = co_await std::move(previewing);
    } catch (...) {
        // The error is kept aside as text, because whether it may be shown depends on the same
        // check as a result does.
        failure = errorTextForm(std::current_exception());
    }
    // The sheet may have been destroyed during the wait, so no member may be touched before this
    // test.
    if (!self) co_return;
    // An answer for inputs that changed meanwhile is not this transfer's: its fee and
    // warnings are dropped, and Confirm waits for a new preview.
    if (generation == m_previewGeneration && currentInputs() == inputs) {
        if (result) {
            m_preview = std::move(result);
            m_previewInputs = inputs;
        } else {
            m_warning = failure;
        }
    }
    // Cleared for a discarded answer too; otherwise Preview, Confirm and Close would stay without
    // handlers.
    m_previewing = false;
    sync();
    Q_EMIT callFinished();
}

// Sends what was previewed and, on success, switches the sheet to its success view by setting
// m_hash. It checks the recipient and the preview again itself instead of relying on the button's
// state.
QCoro::Task<void> NftSendSheet::confirmSend()
{
    QPointer<NftSendSheet> self(this);
    const QString recipient = m_recipient->text().trimmed();
    if (recipient.isEmpty()) {
        m_warning = QStringLiteral("Enter a recipient address.");
        sync();
        co_return;
    }
    if (!previewIsCurrent()) {
        m_warning = QStringLiteral("Preview the transaction first.");
        sync();
        co_return;
    }
    // The previewed values are sent, never the fields read again.
    const PreviewInputs confirmed = *m_previewInputs;
    Haptics::instance().mediumImpact();
    // Set before the first wait and followed by sync(), which takes the handlers off Confirm,
    // Preview and Close, so a second tap cannot start another transfer.
    m_sending = true;
    sync();
    QPointer<WalletProvider> wallet = m_wallet;
    try {
        TransferNftUseCase useCase(repository());
        QCoro::Task<EvmBroadcastResult> sending = useCase.execute(confirmed.amount, m_nft, confirmed.speed, confirmed.recipient);
        const EvmBroadcastResult result = co_await std::move(sending);
        if (!self) co_return;
        // The transfer stands from here on; what follows only refreshes what is shown.
        m_hash = result.hash;
        // An uncertain broadcast still has a hash and leads to the success view; this flag only
        // swaps the banner there for a warning to check Activity before sending again.
        m_maybeSent = result.isMaybeSent();
        try {
            // The next load must not return the NFT list from before the transfer. The inner
            // handler swallows a throw from here, so it is not recorded as a failed transfer.
            NftService::clearCache();
            if (wallet) wallet->loadNfts(true);
        } catch (...) {
        }
    } catch (...) {
        // m_hash stays unset on this path, so the form remains on screen with the error in its
        // banner.
        if (self) self->m_warning = errorTextForm(std::current_exception());
    }
    if (!self) co_return;
    m_sending = false;
    sync();
    Q_EMIT callFinished();
}

// The one place where state becomes visible, safe to repeat because it sets everything from the
// fields. Code that changes a state field has to call it afterwards, or the buttons keep their old
// handlers.
void NftSendSheet::sync()
{
    if (!m_wallet) return;
    QPointer<NftSendSheet> self(this);
    // The layout settles on the next turn; the sheet then takes the height it needs.
    QMetaObject::invokeMethod(this, [self] {
        if (self) self->fitToContent();
    }, Qt::QueuedConnection);
    // The hash alone chooses between form and success view, and nothing here clears it, so a sheet
    // that has sent does not return to the form.
    const bool done = m_hash.has_value();
    m_title->setText(done ? QStringLiteral("NFT submitted") : QStringLiteral("Send NFT"));
    m_close->setOnPressed(m_previewing || m_sending ? std::function<void()>() : [self] {
        if (self) self->closeSheet();
    });
    m_form->setVisible(!done);
    m_success->setVisible(done);

    if (!done) {
        const QString address = m_wallet->address() ? m_wallet->address()->toLower() : QString();
        m_from->setText(QStringLiteral("From: ") + shortText(address));
        for (const auto& [speed, chip] : m_speedChips) chip->setSelected(speed == m_speed);
        m_congestion->setVisible(m_advancedOpen);
        m_congestion->setText(QStringLiteral("Congestion: ") + m_wallet->networkCongestionLabel());
        syncFee();
        m_banner->setVisible(m_warning.has_value());
        m_banner->setMessage(m_warning.value_or(QString()));
        m_previewButton->setText(m_previewing ? QStringLiteral("Previewing…") : QStringLiteral("Preview"));
        // The task that previewTx() returns is dropped; a QCoro task starts at once and carries on
        // without its handle, which is why the coroutine guards itself.
        m_previewButton->setOnPressed(m_previewing || m_sending ? std::function<void()>() : [self] {
            if (self) self->previewTx();
        });
        m_previewSpinner->setVisible(m_previewing);
        m_confirmButton->setText(m_sending ? QStringLiteral("Sending…") : QStringLiteral("Confirm"));
        // Confirm gets a handler only when nothing is running and the preview matches the current
        // fields.
        m_confirmButton->setOnPressed(m_sending || m_previewing || !previewIsCurrent() ? std::function<void()>() : [self] {
            if (self) self->confirmSend();
        });
        m_confirmSpinner->setVisible(m_sending);
        m_hint->setText(m_preview ? QStringLiteral("Review the estimated fee above, then confirm to submit on-chain.")
                                  : QStringLiteral("Preview the transaction to see the estimated fee before confirming."));
        // What follows reads *m_hash, which holds a value only after a broadcast.
        return;
    }

    if (m_maybeSent) {
        m_successBanner->setAppearance(Glyph::warningAmber, amber());
        m_successBanner->setMessage(kMaybeSentMessage);
    }
    auto* holder = m_success->findChild<QWidget*>(QStringLiteral("hashHolder"));
    // Wallet changes call this again and again, so the row is built only the first time.
    if (holder && !m_hashValue) {
        const QString hash = *m_hash;
        auto* row = new KeyValueRow(QStringLiteral("Transaction"), shortText(hash), true, [self] {
            if (self) self->copyHash();
        }, holder);
        holder->layout()->addWidget(row);
        row->show();
        m_hashValue = row->findChild<StyledLabel*>(QStringLiteral("keyValue"));
    }
    const qint64 chainId = m_wallet->currentChain().chainId;
    const QString explorer = m_wallet->explorerTxUrlForChain(chainId, *m_hash);
    // Without an explorer address for the chain the button stays visible but has no handler.
    m_explorerButton->setOnPressed(explorer.trimmed().isEmpty() ? std::function<void()>() : [self, explorer] {
        if (self) self->openUrl(explorer);
    });
    const std::optional<QString> openSea = openSeaUrlFor(chainId, m_nft);
    m_openSeaButton->setOnPressed(!openSea ? std::function<void()>() : [self, link = *openSea] {
        if (self) self->openUrl(link);
    });
}

// Rebuilds the fee area from the stored preview: a placeholder line when there is none, else the
// fee, the gas if given and up to two warnings.
void NftSendSheet::syncFee()
{
    while (QLayoutItem* item = m_feeColumn->takeAt(0)) {
        // Taking an item out of a layout leaves its widget alive, so both are disposed of
        // separately. Hiding comes first because deleteLater() acts only when control returns to
        // the event loop, and old rows would show until then.
        if (QWidget* w = item->widget()) w->hide(), w->deleteLater();
        delete item;
    }
    const AppTheme& t = Theme::current();
    if (!m_preview) {
        auto* note = new StyledLabel(QStringLiteral("Fee will be available after preview."), t.bodySmall.withColor(muted()), m_fee);
        note->setObjectName(QStringLiteral("feePending"));
        m_feeColumn->addWidget(note);
        note->show();
        return;
    }
    const QJsonValue feeValue = m_preview->value(QLatin1String("estimatedFeeNative"));
    // The fee may arrive as a string or a number; anything unreadable counts as 0. Six fixed
    // decimals turn 0.00042 into "0.000420".
    const double fee = feeValue.isString() ? feeValue.toString().toDouble() : feeValue.toDouble(0);
    const QString symbol = m_wallet->currentChain().symbol.toUpper();
    m_feeColumn->addWidget(new KeyValueRow(QStringLiteral("Estimated fee"), QString::number(fee, 'f', 6) + u' ' + symbol,
                                           false, {}, m_fee));
    const QJsonValue gas = m_preview->value(QLatin1String("estimatedGas"));
    // Gas also comes as text or number; any other type, or a missing key, gives empty text and no
    // row.
    const QString gasText = gas.isString() ? gas.toString() : gas.isDouble() ? QVariant(gas.toDouble()).toString() : QString();
    if (!gasText.isEmpty())
        m_feeColumn->addWidget(new KeyValueRow(QStringLiteral("Estimated gas"), gasText.left(80), false, {}, m_fee));
    int shown = 0;
    for (const QJsonValue& warning : m_preview->value(QLatin1String("warnings")).toArray()) {
        // Counts the lines actually added, so a blank warning does not use up one of the two
        // places.
        if (shown == kShownWarnings) break;
        // Cut to 400 characters so that a long message cannot fill the sheet.
        const QString text = (warning.isString() ? warning.toString() : warning.toVariant().toString()).left(400).trimmed();
        if (text.isEmpty()) continue;
        auto* line = new StyledLabel(QStringLiteral("• ") + text, t.bodySmall.withColor(amber()), m_fee);
        line->setObjectName(QStringLiteral("previewWarning"));
        line->setWordWrap(true);
        m_feeColumn->addWidget(line);
        ++shown;
    }
    // Shown now, so that the sheet measures them when it fits itself to its content.
    for (int i = 0; i < m_feeColumn->count(); ++i)
        if (QWidget* w = m_feeColumn->itemAt(i)->widget()) w->show();
}

// Inside an overlay the overlay is asked to close; a sheet placed elsewhere just hides itself.
void NftSendSheet::closeSheet()
{
    if (Overlay* overlay = Overlay::of(this)) {
        overlay->close();
    } else {
        hide();
    }
}

// The link is taken by value because the coroutine outlives the call: sync() may replace the
// button handler that holds the original string while this one is suspended.
QCoro::Task<void> NftSendSheet::openUrl(QString link)
{
    QPointer<NftSendSheet> self(this);
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) co_return;
    bool opened = false;
    // Links without a web scheme are never launched and go straight to the error message.
    if (isLaunchableUrl(url, LaunchSchemes::web)) {
        auto launchUrlSmartTask = launchUrlSmart(url);
        opened = co_await std::move(launchUrlSmartTask);
        // A refusal by the first helper is followed by one direct try through the platform
        // launcher, where an exception counts as not opened.
        if (!opened) {
            try {
                auto launchTask = UrlLauncher::instance().launch(url);
                opened = co_await std::move(launchTask);
            } catch (...) {
                opened = false;
            }
        }
    }
    if (opened || !self) co_return;
    SnackBarSpec spec = WalletSnackBar::specFor(WalletSnackBar::Style::error, QStringLiteral("Unable to open the link"));
    spec.duration = std::chrono::milliseconds(4000);
    WalletSnackBar::present(self.data(), spec);
}

// Copies the full hash, not the shortened text on screen, and confirms it only after the clipboard
// call has finished. If that call throws, no message appears.
QCoro::Task<void> NftSendSheet::copyHash()
{
    QPointer<NftSendSheet> self(this);
    if (!m_hash) co_return;
    try {
        auto copyTextTask = SecureClipboardService::copyText(*m_hash);
        co_await std::move(copyTextTask);
    } catch (...) {
        co_return;
    }
    if (!self) co_return;
    SnackBarSpec spec = WalletSnackBar::specFor(WalletSnackBar::Style::neutral, QStringLiteral("Transaction hash copied"));
    spec.duration = std::chrono::milliseconds(4000);
    WalletSnackBar::present(self.data(), spec);
}

} // namespace corvane
