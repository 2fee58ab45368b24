/*
 * Turns a typed chain id or link into a saved custom network. importNetwork() checks the field,
 * locks the buttons and awaits runImport(), which looks the chain up, screens its endpoint
 * addresses, validates them against the chain id, applies the operator's allow list and asks
 * before replacing a known chain. Only then does it write to the wallet, so a step that fails ends
 * the run before anything is saved. The sheet, the screen and the wallet are held as QPointers
 * because an awaited step may outlive them.
 */
#include "features/settings/chainlist_import_sheet.h"

#include "core/chain_registry.h"
#include "core/chainlist_import_service.h"
#include "core/evm/evm_rpc_validator.h"
#include "features/redesign/shell_tab_widgets.h"
#include "features/settings/built_in_network_question.h"
#include "features/settings/networks_settings_screen.h"
#include "platform/http_client.h"
#include "state/admin_config_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/wallet_switch.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int kReferenceMax = 2048;

// Accepts plain ASCII digits that fit a signed 64-bit number: "8453" and "0" pass, while an empty
// string, "+1" and "9223372036854775808" (one above the maximum) fail. The digit loop is needed
// because toLongLong() alone would take signs and surrounding spaces.
bool isNonNegativeInteger(const QString& text)
{
    if (text.isEmpty()) return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return false;
    }
    bool ok = false;
    text.toLongLong(&ok);
    return ok;
}

// Looks at the path alone, so the id has to be a segment of its own: "/chain/8453" splits into
// "chain" and "8453" and passes, while "/chain-8453" or "?id=8453" does not. One leading sign is
// dropped before the digit test.
bool hasIntegerSegment(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return false;
    for (QString segment : url.path().split(u'/', Qt::SkipEmptyParts)) {
        if (segment.startsWith(u'-') || segment.startsWith(u'+')) segment = segment.mid(1);
        if (isNonNegativeInteger(segment)) return true;
    }
    return false;
}

} // namespace

ChainListImportSheet::ChainListImportSheet(NetworksSettingsScreen* screen, QWidget* parent)
    : QWidget(parent), m_screen(screen), m_wallet(screen ? screen->wallet() : nullptr),
      m_admin(screen ? screen->adminConfig() : nullptr)
{
    setObjectName(QStringLiteral("chainListImportSheet"));
    const AppTheme& t = Theme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* handle = new QWidget;
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: #3A4A66; border-radius: 2px;"));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    column->addWidget(shell_tab::label(QStringLiteral("Import from ChainList"), t.titleLarge.withWeight(700), QStringLiteral("importTitle")));
    // The hint takes its address from the service, so it follows if the default base changes.
    QUrl example = ChainListImportService::defaultBaseUrl();
    example.setPath(QStringLiteral("/chain/8453"));
    auto* field = new WalletTextField(QStringLiteral("Chain ID or ChainList URL"), QStringLiteral("e.g. 8453 or ") + example.toString());
    field->setMaxLength(kReferenceMax);
    m_edit = field->edit();
    m_edit->setObjectName(QStringLiteral("importReference"));
    m_edit->setAccessibleName(QStringLiteral("Chain ID or ChainList URL"));
    column->addWidget(field);
    m_error = shell_tab::label(QString(), t.bodySmall.withColor(t.error), QStringLiteral("importReferenceError"), true);
    m_error->hide();
    column->addWidget(m_error);
    m_switchAfter = new WalletSwitch(true);
    m_switchAfter->setObjectName(QStringLiteral("importSwitchAfter"));
    m_switchAfter->setAccessibleName(QStringLiteral("Switch to this network after import"));
    auto* row = new QHBoxLayout;
    row->addWidget(shell_tab::label(QStringLiteral("Switch to this network after import"), t.bodyMedium, QStringLiteral("importSwitchTitle"), true), 1);
    row->addWidget(m_switchAfter);
    column->addLayout(row);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(12);
    column->addLayout(m_buttons);
    setImporting(false);
    QObject::connect(m_edit, &QLineEdit::returnPressed, this, [this] { importNetwork(); });
}

// Rebuilds both buttons for the new state instead of relabelling them. The old ones are hidden at
// once but deleted through deleteLater(), because this can run from inside the click handler of
// the very button being replaced.
void ChainListImportSheet::setImporting(bool importing)
{
    m_importing = importing;
    while (QLayoutItem* item = m_buttons->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The button callbacks hold a QPointer, so a click that arrives after the sheet is gone does
    // nothing.
    QPointer<ChainListImportSheet> self(this);
    auto* cancel = new FilledButton(QStringLiteral("Cancel"),
                                    [self] {
                                        if (!self) return;
                                        if (Overlay* overlay = Overlay::of(self)) overlay->close();
                                    },
                                    FilledButton::Variant::outlined);
    cancel->setObjectName(QStringLiteral("importCancel"));
    cancel->setEnabled(!importing);
    auto* import = new FilledButton(importing ? QStringLiteral("Importing...") : QStringLiteral("Import network"), [self] {
        if (self) self->importNetwork();
    });
    import->setObjectName(QStringLiteral("importConfirm"));
    if (importing) import->setIcon(Glyph::refresh);
    import->setEnabled(!importing);
    m_buttons->addWidget(cancel, 1);
    m_buttons->addWidget(import, 1);
}

// Checks only the form of the input, and shows or clears the message under the field. Whether the
// chain exists is found out later by the lookup in runImport().
bool ChainListImportSheet::validateField()
{
    const QString text = m_edit->text().trimmed();
    std::optional<QString> message;
    if (text.isEmpty()) {
        message = QStringLiteral("Chain ID or URL is required");
    } else if (!isNonNegativeInteger(text) && !hasIntegerSegment(text)) {
        message = QStringLiteral("Enter a valid chain ID or ChainList URL");
    }
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
    return !message;
}

QCoro::Task<void> ChainListImportSheet::importNetwork()
{
    // The flag also guards the Return key, which stays live while the buttons are disabled.
    if (m_importing || !validateField()) co_return;
    QPointer<ChainListImportSheet> self(this);
    QPointer<NetworksSettingsScreen> screen = m_screen;
    setImporting(true);
    // The exception is held back until the buttons are unlocked, then rethrown to whoever awaits
    // the task; without this a failed lookup would leave the sheet stuck on "Importing...".
    std::exception_ptr failure;
    try {
        auto running = runImport(m_edit->text().trimmed());
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (screen && self) setImporting(false);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> ChainListImportSheet::runImport(QString reference)
{
    QPointer<ChainListImportSheet> self(this);
    QPointer<NetworksSettingsScreen> screen = m_screen;
    QPointer<WalletProvider> wallet = m_wallet;
    QPointer<AdminConfigProvider> admin = m_admin;
    // Read before the first await: the choice at the start of the import counts, even if the
    // switch is flipped while it runs.
    const bool switchAfter = m_switchAfter->isChecked();
    if (!screen || !wallet || !admin) co_return;
    const QUrl base = screen->options().chainListBaseUrl;
    ChainListImportService service(HttpClient::instance(), base.isEmpty() ? ChainListImportService::defaultBaseUrl() : base);
    auto fetching = service.importByReference(reference);
    const std::optional<ChainModel> found = co_await std::move(fetching);
    if (!self || !screen) co_return;
    if (!found) {
        WalletSnackBar::error(this, QStringLiteral("No ChainList network found for that chain ID or link."));
        co_return;
    }
    const QStringList urls = found->allRpcUrls();
    std::optional<QString> warning;
    // One endpoint refused here stops the whole import before the validator is called. Of several
    // warnings the first is kept, and it is shown only after a successful import.
    for (const QString& url : urls) {
        if (const std::optional<QString> error = ChainRegistry::insecureEvmRpcTransportError(found->chainId, url)) {
            WalletSnackBar::error(this, *error);
            co_return;
        }
        if (!warning) warning = ChainRegistry::insecureEvmRpcTransportWarning(found->chainId, url);
    }
    auto validating = EvmRpcValidator::validateRpcUrlsForChainId(found->chainId, urls);
    const EvmRpcValidationResult result = co_await std::move(validating);
    if (!screen || !self) co_return;
    if (!result.isValid()) {
        WalletSnackBar::error(this, result.error.value_or(QStringLiteral("Imported RPC endpoints could not be verified for this chain.")));
        co_return;
    }
    ChainModelChanges changes;
    // The first endpoint that passed becomes the main one and the rest follow in order: [a, b, c]
    // gives a and [b, c], while [a] gives a and an empty list. first() needs a non-empty list,
    // which isValid() has to guarantee.
    changes.rpcUrl = result.validUrls.first();
    changes.rpcUrls = result.validUrls.mid(1);
    changes.supportsEip1559 = result.supportsEip1559;
    changes.isCustom = true;
    ChainModel network = found->copyWith(changes);
    if (!admin->isChainAllowed(network.chainId)) {
        WalletSnackBar::error(this, QStringLiteral("This chain is currently disabled by the operator."));
        co_return;
    }
    if (!wallet) co_return;
    if (const std::optional<ChainModel> builtIn = builtInNetworkOf(*wallet, network.chainId)) {
        // A list's entry for a built-in chain would replace it on a community endpoint: only
        // when the user says so, and still as the coin the wallet knows (name, symbol, price).
        auto asking = confirmBuiltInReplacement(this, *builtIn);
        const bool replace = co_await std::move(asking);
        if (!self || !screen || !wallet || !replace) co_return;
        network.name = builtIn->name;
        network.symbol = builtIn->symbol;
        network.coingeckoId = builtIn->coingeckoId;
    }
    // From here the import runs on even if the sheet is closed, since the values it needs live in
    // the coroutine frame. Only the messages are skipped then.
    auto adding = wallet->addOrUpdateCustomNetwork(network);
    co_await std::move(adding);
    if (switchAfter && wallet) {
        auto switching = wallet->switchChainModel(network);
        co_await std::move(switching);
    }
    if (!screen || !self) co_return;
    // The snack bars below go to the screen because the sheet leaves with its overlay.
    if (Overlay* overlay = Overlay::of(this)) overlay->close();
    if (warning) WalletSnackBar::warning(screen.data(), *warning);
    WalletSnackBar::success(screen.data(), QStringLiteral("Imported ") + network.name + QStringLiteral(" from ChainList"));
}

} // namespace corvane
