#pragma once

#include "core/crypto/secret_bytes.h"
#include "core/solana/solana_browser_bridge.h"
#include "features/browser/bridge_rpc_exception.h"
#include "features/browser/dapp_json.h"
#include "features/browser/eth_approval_dialogs.h"
#include "platform/web_view.h"

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

namespace corvane {

class BrowserScreen;

/// Answers what arrives on the "WalletBridge" channel: the injected Solana provider's
/// connect, account and signing requests, the channel's route into the wallet's Ethereum
/// methods (the Ethereum dispatcher's own operations) and the request to open WalletConnect.
///
/// Every request keeps to the document and origin it came from: grants go to that origin,
/// and a prompt answered after the page moved on ends "Request cancelled". The Solana key is
/// read for one request into a wiping buffer; only the address is kept.
class WalletBridgeHandler : public QObject {
    Q_OBJECT
public:
    explicit WalletBridgeHandler(BrowserScreen* screen);
    ~WalletBridgeHandler() override;

    void handleBridgeMessage(const WebChannelMessage& message);
    /// A new document is current: the prompts its predecessors asked for close unanswered.
    void documentChanged(const QString& documentId);

    /// The wallet's Solana account for one request: the vault's Solana key, else the key
    /// derived from the recovery phrase at the current account index. Caches the address.
    struct SolanaSigner {
        QString address;
        SecretBytes key;  ///< Base58 text of the 32-byte seed
    };
    QCoro::Task<std::optional<SolanaSigner>> resolveSolanaAccount();

    // Payload readers, public for their tests.
    static QString extractSolanaMessageBase64(const QList<browser::DappJson>& params);
    static QString extractSolanaTransactionBase64(const QList<browser::DappJson>& params);
    static QStringList extractSolanaTransactionsBase64(const QList<browser::DappJson>& params);
    /// The message as the prompt shows it: readable text whole, any other bytes as hex with a
    /// line saying why; "Binary message" for blank text or text that is no Base64.
    static QString extractMessagePreviewFromBase64(const QString& base64);

    /// The most transactions one batch may carry.
    static constexpr int kMaxBatch = 64;

    struct Request;

private:
    QCoro::Task<void> answer(WebChannelMessage message);
    void sendBridgeResponse(std::shared_ptr<Request> request, std::optional<QJsonValue> result,
                            std::optional<BridgeRpcException> error);
    QCoro::Task<void> reply(std::shared_ptr<Request> request, std::optional<QJsonValue> result,
                            std::optional<BridgeRpcException> error);
    QCoro::Task<QJsonValue> handleWalletRequest(std::shared_ptr<Request> request, QString method, QList<browser::DappJson> params);
    QCoro::Task<QJsonValue> handleSolanaConnect(std::shared_ptr<Request> request, QString method);
    QCoro::Task<QJsonValue> handleSolanaDisconnect(std::shared_ptr<Request> request);
    QCoro::Task<QJsonValue> handleSolanaAccounts(std::shared_ptr<Request> request);
    QCoro::Task<QJsonValue> handleSolanaSignMessage(std::shared_ptr<Request> request, QList<browser::DappJson> params);
    QCoro::Task<QJsonValue> handleSolanaSignTransactions(std::shared_ptr<Request> request, QString method,
                                                         QList<browser::DappJson> params);
    QCoro::Task<QJsonValue> handleSolanaSignAndSend(std::shared_ptr<Request> request, QList<browser::DappJson> params);
    QCoro::Task<bool> ensureSolanaPermissionWithPrompt(std::shared_ptr<Request> request, QString prompt, QString permission,
                                                       QString title, std::optional<QString> payload = std::nullopt);
    QCoro::Task<bool> confirm(std::shared_ptr<Request> request, QString title, QString message, std::optional<QString> payload);
    /// Signing checks shared by the handlers: the connect grant, then the account.
    QCoro::Task<SolanaSigner> requireConnectedSigner(std::shared_ptr<Request> request);
    void ensureSameOrigin(const Request& request) const;

    QPointer<BrowserScreen> m_screen;
    SolanaBrowserBridge m_bridge;
    struct OpenPrompt {
        QString documentId;
        eth_approval::OverlaySlot slot;
    };
    QList<OpenPrompt> m_openPrompts;
};

} // namespace corvane
