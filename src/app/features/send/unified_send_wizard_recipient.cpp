// The send wizard's recipient step: field, names, warnings, look-alike check, shortcuts and
// payment requests.
#include "core/address_resolution_service.h"
#include "core/multichain/adapters/bitcoin_chain_adapter.h"
#include "core/repositories/interfaces/contacts_repository.h"
#include "core/security/secure_clipboard_service.h"
#include "core/usecases/contacts_usecases.h"
#include "core/validation/address_validation.h"
#include "features/qr/qr_scanner_screen.h"
#include "features/send/send_input_policy.h"
#include "features/send/send_recipient_step.h"
#include "features/send/unified_send_wizard_screen.h"
#include "platform/clipboard.h"
#include "platform/clock_timer.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/decimal_amount.h"

#include <QLineEdit>

namespace corvane {

namespace {

/// Recipient texts are addresses or names.
constexpr int kRecipientMaxLength = 256;

// Names the service behind a text, for use inside status and error sentences. A text without a
// service label falls back to "address", so a failed lookup then reads "Unable to resolve address
// name".
QString resolutionServiceLabel(const QString& text)
{
    return AddressResolutionService::labelForInput(text).value_or(QStringLiteral("address"));
}

} // namespace

// Has to run before the constructor connects the field signals, because m_recipientField is set
// here and lives inside the step widget. Paste, address book and suggestion choices all reach the
// field through putRecipient, so they raise the same signals as typing.
QWidget* UnifiedSendWizardScreen::buildRecipientStep()
{
    m_recipientStep = new SendRecipientStep;
    m_recipientField = m_recipientStep->field();
    // QLineEdit cuts longer text at this limit whether it is typed or set from code, so validation
    // reads exactly what the field holds.
    m_recipientField->setMaxLength(kRecipientMaxLength);
    m_recipientStep->setOnPaste([this] { pasteRecipientFromClipboard(); });
    m_recipientStep->setOnScan([this] { scanRecipientQr(); });
    m_recipientStep->setOnAddressBook([this] { openAddressBookSheet(); });
    m_recipientStep->setOnChooseAddress([this](const QString& address) { putRecipient(address); });
    auto* card = new AppCard(m_recipientStep);
    card->setObjectName(QStringLiteral("sendRecipientStep"));
    return card;
}

// Gives an empty string before the field is built, which callers read as no recipient. Trimming
// here keeps stray spaces out of validation, name lookup and warnings.
QString UnifiedSendWizardScreen::recipientText() const
{
    return m_recipientField ? m_recipientField->text().trimmed() : QString();
}

// Replacing the text emits textChanged and so runs onInputsChanged, which discards a built preview
// and starts a lookup when the new text is a name.
void UnifiedSendWizardScreen::putRecipient(const QString& address)
{
    m_recipientField->setText(address);
    // The length is read back from the field, not from the argument, because the field may have
    // cut it: a 300-character text leaves 256 characters, and the cursor goes to 256.
    m_recipientField->setCursorPosition(static_cast<int>(m_recipientField->text().size()));
}

// Builds the whole view from the current members instead of patching widgets, so it can follow any
// change of state. refreshView calls it, and so does the wallet's change signal, since the
// warnings depend on the token list.
void UnifiedSendWizardScreen::updateRecipientStep()
{
    if (!m_recipientStep) return;
    const SendAsset asset = selectedAsset();
    const QString text = recipientText();
    SendRecipientStepView view;
    view.hint = send_recipient::fieldHint(asset);
    view.helpLine = send_recipient::helpLine(asset);
    view.errorText = recipientFieldErrorText();
    view.suggestions = send_recipient::matchingSuggestions(text, m_contacts, m_recentRecipients);
    view.contacts = m_contacts;
    view.recentRecipients = m_recentRecipients;
    // The status is filled in for texts that count as names for this asset; otherwise the view
    // keeps its default status. A running lookup takes precedence, then an answer, then an error,
    // and with none of them the default stays as well.
    if (resolutionChainFamilyForAsset(asset, text)) {
        using NameStatus = SendRecipientStepView::NameStatus;
        if (m_resolvingName) {
            view.nameStatus = NameStatus::resolving;
            view.nameStatusText = QStringLiteral("Resolving ") + resolutionServiceLabel(text) + QStringLiteral("\u2026");
        } else if (m_resolvedNameAddress) {
            view.nameStatus = NameStatus::resolved;
            view.nameStatusText = QStringLiteral("Resolved to ") + send_recipient::shortAddress(*m_resolvedNameAddress);
        } else if (m_nameResolutionError) {
            view.nameStatus = NameStatus::failed;
            view.nameStatusText = *m_nameResolutionError;
        }
    }
    view.poisoning = m_poisoningSignal;
    view.recipientText = text;
    view.warnings = recipientWarnings(asset);
    m_recipientStep->setView(view);
}

// ---- validation and warnings ---------------------------------------------------------------

bool UnifiedSendWizardScreen::validateRecipient(const QString& text) const
{
    return validateRecipient(text, selectedAsset());
}

// For a name the result rests on m_resolvedNameAddress, which belongs to the field's current text,
// so callers should pass that text. A name passes once its lookup has answered and the answer fits
// the chain's address format; before that it is refused.
bool UnifiedSendWizardScreen::validateRecipient(const QString& text, const SendAsset& asset) const
{
    const QString value = text.trimmed();
    if (value.isEmpty()) return false;
    if (asset.isEvm()) {
        // A literal address is tried before the name path, so it is accepted without waiting for a
        // lookup.
        if (AddressValidation::isValidEvmAddress(value)) return true;
        if (resolutionChainFamilyForAsset(asset, value) && m_resolvedNameAddress) {
            return AddressValidation::isValidEvmAddress(*m_resolvedNameAddress);
        }
        return false;
    }
    switch (asset.chainId) {
    // Sui and Tron have no name branch: the text itself must be an address.
    case send_chain::sui: return AddressValidation::isValidSuiAddress(value);
    case send_chain::tron: return AddressValidation::isValidTronAddress(value);
    case send_chain::solana:
        // Here the name test comes first. Once a text counts as a name, its resolved address is
        // judged and its own format is not.
        if (resolutionChainFamilyForAsset(asset, value)) {
            return m_resolvedNameAddress && AddressValidation::isValidSolanaAddress(*m_resolvedNameAddress);
        }
        return AddressValidation::isValidSolanaAddress(value);
    case send_chain::bitcoin: {
        // The adapter derives the address network from a chain model, so it needs a Bitcoin one.
        // If the wallet is on a Bitcoin chain, its own model decides. On another chain, such as an
        // EVM network, a model for send_chain::bitcoin is built instead, so the foreign chain does
        // not influence the check.
        const ChainModel& current = m_wallet.currentChain();
        ChainModel network = current;
        if (current.chainFamily != ChainFamily::bitcoin) {
            network = ChainModel{};
            network.chainId = send_chain::bitcoin;
            network.symbol = QStringLiteral("BTC");
            network.name = QStringLiteral("Bitcoin");
            network.chainFamily = ChainFamily::bitcoin;
        }
        return AddressValidation::isValidBitcoinAddress(value, BitcoinChainAdapter::networkForChainModel(network));
    }
    // A chain without a case refuses every recipient, so a new non-EVM chain needs one before the
    // wizard can pass the recipient step.
    default: return false;
    }
}

// Stays silent for an empty field and during a lookup, when there is nothing to report yet. For a
// name it returns the lookup's own error, which is unset after a success; the format message is
// for texts that are not names.
std::optional<QString> UnifiedSendWizardScreen::recipientFieldErrorText() const
{
    const QString text = recipientText();
    if (text.isEmpty() || m_resolvingName) return std::nullopt;
    const SendAsset asset = selectedAsset();
    if (resolutionChainFamilyForAsset(asset, text)) return m_nameResolutionError;
    if (!validateRecipient(text, asset)) {
        return QStringLiteral("Invalid ") + asset.networkLabel + QStringLiteral(" address format.");
    }
    return std::nullopt;
}

// Falls back to the typed text while a name has no answer, so the result can still be a name. Code
// that needs a real address has to validate as well, as evaluateRecipientPoisoning does.
QString UnifiedSendWizardScreen::resolvedRecipientForAsset(const SendAsset& asset) const
{
    const QString text = recipientText();
    if (resolutionChainFamilyForAsset(asset, text) && m_resolvedNameAddress) return *m_resolvedNameAddress;
    return text;
}

// These warnings advise and do not block: currentStepBlockingMessage does not read them. They are
// computed on the resolved address, so a name that leads back to the user's own wallet is noticed
// too.
QStringList UnifiedSendWizardScreen::recipientWarnings(const SendAsset& asset) const
{
    QStringList warnings;
    const QString recipient = resolvedRecipientForAsset(asset);
    if (recipient.isEmpty()) return warnings;
    // Case is ignored because the same hex address can be written in lower case or with checksum
    // capitals. An asset without an owner address skips the test.
    if (!asset.ownerAddress.isEmpty() && recipient.compare(asset.ownerAddress, Qt::CaseInsensitive) == 0) {
        warnings.append(QStringLiteral("You are sending to your own wallet address."));
    }
    if (asset.isEvm()) {
        for (const TokenModel& token : m_wallet.tokens()) {
            if (!token.isNative && token.address.compare(recipient, Qt::CaseInsensitive) == 0) {
                warnings.append(QStringLiteral("Recipient appears to be a token contract address. Double-check "
                                               "destination."));
                // One match is enough: without the break, a token listed twice would add the same
                // warning twice.
                break;
            }
        }
    }
    if (const std::optional<QString> wrong = send_recipient::isLikelyWrongNetwork(recipient, asset.chainId)) {
        warnings.append(*wrong);
    }
    return warnings;
}

// Looks in the loaded m_recentRecipients, so the answer is false until loadRecipientShortcuts has
// filled that list. Both sides are trimmed and lower-cased, and an empty address never matches.
bool UnifiedSendWizardScreen::hasSentToRecipientBefore(const QString& address) const
{
    const QString needle = address.trimmed().toLower();
    if (needle.isEmpty()) return false;
    for (const RecentRecipientModel& recent : m_recentRecipients) {
        if (recent.address.trimmed().toLower() == needle) return true;
    }
    return false;
}

// ---- names ---------------------------------------------------------------------------------

void UnifiedSendWizardScreen::maybeResolveEnsRecipient()
{
    const SendAsset asset = selectedAsset();
    const QString text = recipientText();
    // A lookup starts when the text differs from the pending name, or when the same name is idle,
    // that is, neither running nor resolved. A name whose lookup failed is idle too, so the next
    // input event tries it again, while a resolved name is left alone.
    if (resolutionChainFamilyForAsset(asset, text)) {
        const bool idle = !m_resolvingName && !m_resolvedNameAddress;
        if (text != m_pendingName.value_or(QString()) || idle) {
            // Stopping and restarting the timer on each new text means that names typed faster
            // than nameResolveDelay cause one lookup, for the last of them. The state turns to
            // resolving at once, not at the timeout, so the recipient step is also held back
            // during the delay.
            m_nameResolveDebounce->stop();
            m_pendingName = text;
            // The selection may change before the timer fires, so the asset is stored with the
            // name, and resolvePendingName takes the chain family from this copy.
            m_nameResolveAsset = asset;
            m_resolvingName = true;
            // The old address has to go before the new name is shown, or validateRecipient would
            // accept the new name on the strength of the previous answer.
            m_resolvedNameAddress.reset();
            m_nameResolutionError.reset();
            refreshView();
            m_nameResolveDebounce->start(m_options.nameResolveDelay);
        }
        return;
    }
    // The text is not a name, so leftover name state is dropped. Clearing m_pendingName also voids
    // a lookup in flight, whose answer no longer matches the pending name. With nothing left over,
    // the refresh is skipped.
    if (m_resolvingName || m_resolvedNameAddress || m_nameResolutionError || m_pendingName) {
        m_nameResolveDebounce->stop();
        m_resolvingName = false;
        m_resolvedNameAddress.reset();
        m_nameResolutionError.reset();
        m_pendingName.reset();
        refreshView();
    }
}

QCoro::Task<void> UnifiedSendWizardScreen::resolvePendingName()
{
    if (!isVisible() || !m_pendingName || m_pendingName->isEmpty()) co_return;
    // Copied because m_pendingName can be replaced or reset during the await. The copy serves as
    // the query and as the key that tells a late answer from a current one.
    const QString name = *m_pendingName;
    const QString label = resolutionServiceLabel(name);
    const std::optional<ChainFamily> family = resolutionChainFamilyForAsset(m_nameResolveAsset, name);
    if (!family) co_return;
    QPointer<UnifiedSendWizardScreen> self(this);
    // Holding the service locally keeps it alive through the await, even if the screen is
    // destroyed meanwhile.
    const std::shared_ptr<AddressResolutionService> service = m_addressResolutionService;
    std::optional<AddressResolutionResult> answer;
    bool failed = false;
    try {
        QCoro::Task<std::optional<AddressResolutionResult>> resolving = service->resolve(*family, name);
        answer = co_await std::move(resolving);
    } catch (...) {
        // The failure is just noted here. Members are written after the check below, because the
        // screen may be gone when the exception arrives.
        failed = true;
    }
    // An answer for a name that is no longer pending belongs to nobody.
    if (!self || !isVisible() || m_pendingName != name) co_return;
    m_resolvingName = false;
    // An exception means the lookup could not be done; an empty answer means the name has no
    // address. Whichever applies, an address and an error are never left set together.
    if (failed) {
        m_resolvedNameAddress.reset();
        m_nameResolutionError = QStringLiteral("Unable to resolve ") + label + QStringLiteral(" name");
    } else if (answer) {
        m_resolvedNameAddress = answer->address;
        m_nameResolutionError.reset();
    } else {
        m_resolvedNameAddress.reset();
        m_nameResolutionError = label + QStringLiteral(" name not found");
    }
    refreshView();
}

// The strings are taken by value because the coroutine can outlive the caller's own. A text
// without a service label is not a name and is not saved as one.
QCoro::Task<void> UnifiedSendWizardScreen::saveResolvedRecipientLabelIfNeeded(qint64 chainId, QString fieldText,
                                                                              QString sentTo)
{
    const QString name = fieldText.trimmed();
    const QString address = sentTo.trimmed();
    if (name.isEmpty() || address.isEmpty() || !AddressResolutionService::labelForInput(name)) co_return;
    // The local pointer keeps the repository alive. No member is used after this point, so the
    // save can finish after the screen has closed.
    const std::shared_ptr<ContactsRepository> repository = m_contactsRepository;
    auto upsertContactTask = repository->upsertContact(address, chainId, name);
    co_await std::move(upsertContactTask);
}

// ---- look-alike check ----------------------------------------------------------------------

QCoro::Task<void> UnifiedSendWizardScreen::evaluateRecipientPoisoning()
{
    // The address that would be paid is checked, so a resolved name is replaced by its answer. An
    // empty or invalid recipient clears an earlier warning instead of leaving it beside a text it
    // was not made for.
    const QString recipient = resolvedRecipientForAsset(selectedAsset()).trimmed();
    if (recipient.isEmpty() || !validateRecipient(recipientText())) {
        if (m_poisoningSignal && isVisible()) {
            m_poisoningSignal.reset();
            refreshView();
        }
        co_return;
    }
    // Recent recipients and contacts go into one list of known addresses; an address in both
    // appears twice.
    QStringList known;
    for (const RecentRecipientModel& recent : m_recentRecipients) known.append(recent.address);
    for (const WalletContactModel& contact : m_contacts) known.append(contact.address);
    QPointer<UnifiedSendWizardScreen> self(this);
    std::optional<AddressPoisoningSignal> signal;
    try {
        QCoro::Task<AddressPoisoningSignal> checking = AddressPoisoningDetector::check(m_contacts, recipient, known);
        signal = co_await std::move(checking);
    } catch (...) {
        // A failed check changes nothing.
        co_return;
    }
    if (!self || !isVisible()) co_return;
    // A result that is not suspicious removes the earlier signal, so the warning follows the last
    // check that finished.
    if (signal && signal->isSuspicious) {
        m_poisoningSignal = signal;
    } else {
        m_poisoningSignal.reset();
    }
    refreshView();
}

// ---- shortcuts -----------------------------------------------------------------------------

QCoro::Task<void> UnifiedSendWizardScreen::loadRecipientShortcuts()
{
    // Read once, so that contacts and recent recipients are requested for the same chain even if
    // the selection changes between the two awaits.
    const qint64 chainId = selectedChainId();
    QPointer<UnifiedSendWizardScreen> self(this);
    QList<WalletContactModel> contacts;
    QList<RecentRecipientModel> recents;
    try {
        QCoro::Task<QList<WalletContactModel>> loadingContacts = m_getContactsUseCase->execute(chainId);
        contacts = co_await std::move(loadingContacts);
        // The next load goes through a member, so the screen has to be checked between the awaits
        // and not just after them.
        if (!self) co_return;
        QCoro::Task<QList<RecentRecipientModel>> loadingRecents = m_getRecentRecipientsUseCase->execute(chainId);
        recents = co_await std::move(loadingRecents);
    } catch (...) {
        // The store reads unreadable data as absent; anything else keeps the lists shown.
        co_return;
    }
    if (!self) co_return;
    // Both lists are replaced together once both loads are done. If the second load throws, the
    // first result is dropped too and the lists stay a matching pair.
    m_contacts = std::move(contacts);
    m_recentRecipients = std::move(recents);
    refreshView();
}

void UnifiedSendWizardScreen::openAddressBookSheet()
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host) return;
    QPointer<UnifiedSendWizardScreen> self(this);
    // The choice callback is created before the overlay exists, so it holds a shared slot that is
    // filled when showSheet returns. The QPointer inside turns null if the overlay is destroyed
    // first, and the close is then skipped.
    auto sheetRef = std::make_shared<QPointer<Overlay>>();
    auto* sheet = new RecipientAddressBookSheet(m_contacts, m_recentRecipients, [self, sheetRef](const QString& address) {
        if (self) self->putRecipient(address);
        if (*sheetRef) (*sheetRef)->close();
    });
    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    options.maxWidth = RecipientAddressBookSheet::maxWidth;
    *sheetRef = host->showSheet(sheet, options);
}

void UnifiedSendWizardScreen::pasteRecipientFromClipboard()
{
    QString clipboardText;
    try {
        clipboardText = Clipboard::instance().text();
    } catch (...) {
        // A clipboard the system will not read holds nothing to paste.
    }
    const QString pasted = sanitizePastedAddress(clipboardText);
    if (pasted.isEmpty() || !isVisible()) return;
    // The pasted text is compared exactly, case included, with the address last copied through the
    // clipboard service. A difference warns but still pastes, which leaves the decision to the
    // user; with no copied address on record there is nothing to compare.
    const QString copied = SecureClipboardService::lastCopiedAddress().value_or(QString()).trimmed();
    if (!copied.isEmpty() && copied != pasted) {
        WalletSnackBar::warning(this, QStringLiteral("Clipboard address changed since copy.\nExpected ") +
                                          send_recipient::shortAddress(copied) + QStringLiteral(" but got ") +
                                          send_recipient::shortAddress(pasted) + u'.');
    }
    putRecipient(pasted);
}

// ---- payment requests ----------------------------------------------------------------------

QCoro::Task<void> UnifiedSendWizardScreen::scanRecipientQr()
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator) co_return;
    QPointer<UnifiedSendWizardScreen> self(this);
    QCoro::Task<QVariant> scanning = navigator->pushForResult(
        new WalletPageRoute([] { return new QrScannerScreen; }, QStringLiteral("QrScannerScreen")));
    const QVariant result = co_await std::move(scanning);
    const QString text = result.toString().trimmed();
    // A scan without a value converts to an empty string and ends here. The screen pointer is
    // tested before its visibility, because the screen may have been destroyed while the scanner
    // was open.
    if (text.isEmpty() || !self || !self->isVisible()) co_return;
    QCoro::Task<void> applying = applyScannedPaymentUri(text);
    co_await std::move(applying);
}

QCoro::Task<void> UnifiedSendWizardScreen::applyScannedPaymentUri(QString text)
{
    // The order matters: a parsed request is applied, a refused one is explained, and only then is
    // the text taken as a plain recipient. Without the refusal test in between, a refused request
    // would land in the field as if it were an address.
    if (const std::optional<PaymentUriParseResult> request = PaymentUriParser::tryParse(text)) {
        QCoro::Task<void> applying = applyParsedPaymentUri(*request);
        co_await std::move(applying);
        co_return;
    }
    if (const std::optional<QString> reason = PaymentUriParser::refusalReason(text)) {
        // Paying it without what it asks (a memo, call data) would not be the payment requested.
        if (isVisible()) WalletSnackBar::error(this, *reason);
        co_return;
    }
    // Neither a payment request nor an address the parser knows (Tron, Sui): validated as typed.
    if (isVisible()) putRecipient(text.trimmed());
}

// Matches an ERC-20 address or an SPL mint without regard to case, and the first match in m_assets
// wins. A blank token address matches nothing.
std::optional<SendAsset> UnifiedSendWizardScreen::findTrackedAssetForPaymentToken(const QString& tokenAddress) const
{
    const QString needle = tokenAddress.trimmed().toLower();
    if (needle.isEmpty()) return std::nullopt;
    for (const SendAsset& asset : m_assets) {
        if ((asset.erc20Address && asset.erc20Address->toLower() == needle) ||
            (asset.splMint && asset.splMint->toLower() == needle)) {
            return asset;
        }
    }
    return std::nullopt;
}

// Goes from the most specific hint to the least: tracked token, scheme, chain id, address format,
// and finally the current asset. A request with chain id 1 and no token, for example, selects that
// chain's native entry if m_assets holds one, and otherwise goes on to the address format.
SendAsset UnifiedSendWizardScreen::inferAssetForPaymentUri(const PaymentUriParseResult& request,
                                                           const SendAsset& current) const
{
    if (request.tokenAddress) {
        if (std::optional<SendAsset> tracked = findTrackedAssetForPaymentToken(*request.tokenAddress)) return *tracked;
    }
    // The scheme decides the family: a "solana:" recipient that starts like a Bitcoin address
    // stays a Solana payment.
    if (request.family == PaymentUriFamily::bitcoin && !request.tokenAddress)
        return nativeAssetForChainId(send_chain::bitcoin).value_or(current);
    if (request.family == PaymentUriFamily::solana && !request.tokenAddress)
        return nativeAssetForChainId(send_chain::solana).value_or(current);
    if (request.chainId) {
        if (std::optional<SendAsset> native = nativeAssetForChainId(*request.chainId)) return *native;
    }
    const QString recipient = request.to.value_or(QString()).trimmed();
    if (recipient.isEmpty()) return current;
    qint64 chainId = 0;
    // The first format that accepts the text decides, so the order of these tests counts wherever
    // a text could fit two of them. Mainnet and testnet addresses both lead to the same Bitcoin
    // entry.
    if (AddressValidation::isValidBitcoinAddress(recipient, BitcoinNetwork::mainnet) ||
        AddressValidation::isValidBitcoinAddress(recipient, BitcoinNetwork::testnet)) {
        chainId = send_chain::bitcoin;
    } else if (AddressValidation::isValidSolanaAddress(recipient)) {
        chainId = send_chain::solana;
    } else if (AddressValidation::isValidTronAddress(recipient)) {
        chainId = send_chain::tron;
    } else if (AddressValidation::isValidSuiAddress(recipient)) {
        chainId = send_chain::sui;
    } else {
        return current;
    }
    return nativeAssetForChainId(chainId).value_or(current);
}

// Works in two halves: first the asset, amount and warning are decided from the request, then the
// selection and the fields change. A WalletConnect code or a request for another chain therefore
// returns before anything on the screen has moved.
QCoro::Task<void> UnifiedSendWizardScreen::applyParsedPaymentUri(PaymentUriParseResult request)
{
    if (!isVisible()) co_return;
    if (request.isWalletConnect) {
        WalletSnackBar::warning(this, QStringLiteral("This is a WalletConnect code. Use the WalletConnect tab to connect."));
        co_return;
    }
    QPointer<UnifiedSendWizardScreen> self(this);
    const ChainModel& network = m_wallet.currentChain();
    // A request without a family counts as EVM. With the wallet on chain 1, such a request for
    // chain 137 is refused, while Bitcoin and Solana requests pass this test.
    const bool evmRequest = !request.family || *request.family == PaymentUriFamily::evm;
    if (evmRequest && request.chainId && *request.chainId != network.chainId) {
        // Another chain's coin or token at the same address here would pay something else.
        WalletSnackBar::error(this, QStringLiteral("This request is for chain ID ") + QString::number(*request.chainId) +
                                        QStringLiteral(", not ") + network.name +
                                        QStringLiteral(". Switch to that network to pay it."));
        co_return;
    }
    const SendAsset current = selectedAsset();
    SendAsset target = inferAssetForPaymentUri(request, current);
    bool amountAllowed = true;
    std::optional<QString> tokenWarning;
    const QString token = request.tokenAddress.value_or(QString()).trimmed();
    if (!token.isEmpty()) {
        if (std::optional<SendAsset> tracked = findTrackedAssetForPaymentToken(token)) {
            target = *tracked;
        } else {
            // Another token's units must never land in this asset's amount.
            amountAllowed = false;
            tokenWarning = QStringLiteral("This QR code references token ") + token +
                           QStringLiteral(" which is not in your wallet.");
        }
    }
    // A native amount is in the units of the coin of the request's chain: it is applied only to
    // that native entry, never to a token or another chain's coin with other decimals.
    if (token.isEmpty() && (!target.isNative() || (request.chainId && *request.chainId != target.chainId))) {
        // This also covers a native entry missing from m_assets: the inference can then fall back
        // to an asset on another chain, and the recipient is filled in without an amount.
        amountAllowed = false;
    }
    // Satoshis or lamports only ever fill their own coin.
    if ((request.family == PaymentUriFamily::bitcoin && target.chainId != send_chain::bitcoin) ||
        (request.family == PaymentUriFamily::solana && target.chainId != send_chain::solana)) {
        amountAllowed = false;
    }
    std::optional<QString> amountText;
    if (amountAllowed) {
        std::optional<BigInt> atomic = request.amount;
        // An amount in atomic units takes precedence over a decimal one. The decimal form is
        // scaled by the target's decimals, so 1.5 at 6 decimals becomes 1500000. A zero or
        // unreadable amount leaves the amount field as it was.
        if (!atomic && request.decimalAmount) atomic = tryParseDecimalToAtomicUnits(*request.decimalAmount, target.decimals);
        if (atomic && *atomic > 0) amountText = formatAtomicToInput(*atomic, target.decimals);
    }
    // The asset is switched and its data loaded before the fields are filled, because
    // onInputsChanged judges and resolves the recipient against the selected asset.
    if (target.id != current.id) {
        m_selectedAssetId = target.id;
        resetFeeState();
        refreshView();
        auto loadRecipientShortcutsTask = loadRecipientShortcuts();
        co_await std::move(loadRecipientShortcutsTask);
        if (!self) co_return;
        auto refreshFeeEstimatesTask = refreshFeeEstimates(true);
        co_await std::move(refreshFeeEstimatesTask);
        if (!self) co_return;
    }
    // Setting the fields runs onInputsChanged synchronously. While this flag is up, a passing
    // difference between the amount field and m_qrAmountText is not taken for a user's edit. It
    // has to be lowered on an exception too, or later edits would no longer clear the QR mark.
    m_applyingPaymentUri = true;
    try {
        const QString recipient = request.to.value_or(QString()).trimmed();
        if (!recipient.isEmpty()) putRecipient(recipient);
        if (amountText) {
            m_amountFromQr = true;
            m_qrAmountText = *amountText;
            m_amountField->setText(*amountText);
        }
        refreshView();
    } catch (...) {
        m_applyingPaymentUri = false;
        throw;
    }
    m_applyingPaymentUri = false;
    // For an untracked token the recipient has still been filled in; this message explains why the
    // amount was not.
    if (tokenWarning) WalletSnackBar::warning(this, *tokenWarning);
}

} // namespace corvane
