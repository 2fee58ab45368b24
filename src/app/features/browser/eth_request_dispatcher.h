#pragma once

#include "features/browser/bridge_rpc_exception.h"
#include "features/browser/dapp_json.h"
#include "features/browser/eth_approval_dialogs.h"
#include "features/browser/page_prompt_queue.h"
#include "platform/web_view.h"
#include "utils/big_int.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <deque>
#include <memory>
#include <optional>

namespace corvane {

class BrowserScreen;

/// Answers what the page's Ethereum provider posts on "EthereumChannel": per-site rate
/// limits, the site's access right, and every method the wallet serves, from the read-only
/// node calls to signatures and transactions confirmed in sheets.
///
/// Each request takes one snapshot when it arrives (the asking document and origin, the
/// account and the chain) and keeps to it: a sheet names the asking origin and grants to it;
/// when the committed origin changed while a sheet was open the request ends "Request
/// cancelled", and when the account or chain changed nothing is signed.
class EthRequestDispatcher : public QObject {
    Q_OBJECT
public:
    explicit EthRequestDispatcher(BrowserScreen* screen);
    ~EthRequestDispatcher() override;

    void handleEthereumRequest(const WebChannelMessage& message);
    /// The WalletBridge channel's route into the same Ethereum operations: the same snapshot,
    /// per-origin limits, access checks and sheets; the answer goes back to the caller.
    /// Methods outside that channel's list (among them "eth_coinbase") fail with -32601.
    QCoro::Task<QJsonValue> bridgeRequest(WebChannelMessage message, QString method, QList<browser::DappJson> params);
    /// Whether `method` is one of the WalletBridge channel's Ethereum methods.
    static bool isBridgeEthereumMethod(const QString& method);
    /// Whether the params ask for "eth_accounts": a first element that is an object with it.
    static bool requestsAccountPermission(const QList<browser::DappJson>& params);
    /// The per-origin limits, shared by both channels: a prompting method once per window per
    /// origin, node reads within their budget. -32005 when spent; nothing for other methods.
    std::optional<BridgeRpcException> rateLimit(const QString& origin, const QString& method);
    /// A "wc:" link caught in the page: the WalletConnect screen, at most one per 10 s.
    void handleWalletConnectUri(const QString& text);
    /// A new document is current: the sheets its predecessors asked for close unanswered.
    void documentChanged(const QString& documentId);

    /// Rate-limit window of the asking methods and of the read-only budget.
    static constexpr qint64 kRateWindowMs = 10000;
    /// Read-only node calls an origin may make per window.
    static constexpr int kReadOnlyBudget = 100;

    // Small rules, public for their tests.
    static bool isAddress(const QString& text);
    static bool isHttpUrl(const QString& text);
    static const browser::DappJson& firstMap(const QList<browser::DappJson>& params);
    static QByteArray hexToBytes(QString text);
    static QByteArray decodeUtf8OrHex(const QString& text);
    static QString bytesToHex(QByteArrayView bytes);
    static QString extractSignPayload(const QList<browser::DappJson>& params);
    /// The raw JSON of the typed-data param: the first, or the second when the first is an address.
    static QByteArray typedDataParamJson(const QList<browser::DappJson>& params);
    static QString extractTypedDataPayload(const QList<browser::DappJson>& params);
    static quint64 fallbackDappGasEstimate(const std::optional<QString>& data);
    static std::optional<QString> simulationWarningMessage(const std::optional<QJsonObject>& preview);
    static QString extractSimulationError(const QJsonObject& preview);
    /// Exact decimal text of `wei` in native units ("0.01", "1", "0.000000000000000001").
    static QString formatNativeValue(const BigInt& wei);
    /// `wei` in native units with six decimals, rounded up ("0.000001" for 1 wei).
    static QString formatMaxFee(const BigInt& wei);
    /// The sheet's warning about a fee cap the site chose: above `kFeeCapWarningMultiple`
    /// times the network's current fee per gas, or when that fee is unknown. None when the
    /// wallet chose the fee itself.
    static std::optional<QString> feeCapWarning(const BigInt& cap, const std::optional<BigInt>& networkFee, bool siteSetCap);
    static constexpr int kFeeCapWarningMultiple = 3;

    struct Context;
    struct TxRequest;

private:
    QCoro::Task<void> answer(WebChannelMessage message);
    void resolve(const Context& context, const QJsonValue& result);
    void reject(const Context& context, const BridgeRpcException& error);
    std::shared_ptr<Context> contextFor(const WebChannelMessage& message) const;

    QCoro::Task<QJsonValue> dispatch(std::shared_ptr<Context> context, QString method, QList<browser::DappJson> params);
    QCoro::Task<QJsonValue> requestAccounts(std::shared_ptr<Context> context, bool permissionRequest);
    QCoro::Task<bool> askForAccountAccess(std::shared_ptr<Context> context, bool permissionRequest);
    QCoro::Task<QJsonValue> personalSign(std::shared_ptr<Context> context, QList<browser::DappJson> params);
    QCoro::Task<QJsonValue> signTypedData(std::shared_ptr<Context> context, QString method, QList<browser::DappJson> params);
    QCoro::Task<QJsonValue> transaction(std::shared_ptr<Context> context, bool send, QList<browser::DappJson> params);
    QCoro::Task<QJsonValue> readOnly(std::shared_ptr<Context> context, QString method, QList<browser::DappJson> params);
    QCoro::Task<void> handleAddChain(std::shared_ptr<Context> context, QList<browser::DappJson> params);
    QCoro::Task<void> handleSwitchChain(std::shared_ptr<Context> context, QList<browser::DappJson> params);
    QCoro::Task<bool> watchAsset(std::shared_ptr<Context> context, QList<browser::DappJson> params);
    QCoro::Task<void> syncAfterChainChange();

    QCoro::Task<bool> confirmAction(std::shared_ptr<Context> context, QString message, QString title,
                                    QString approveLabel = QStringLiteral("Approve"),
                                    QString cancelLabel = QStringLiteral("Reject"),
                                    std::optional<QString> riskWarning = std::nullopt);
    QCoro::Task<BigInt> estimateDappFee(std::shared_ptr<Context> context, std::shared_ptr<TxRequest> tx);
    QCoro::Task<bool> confirmTransaction(std::shared_ptr<Context> context, std::shared_ptr<TxRequest> tx, BigInt fee);

    eth_approval::OverlaySlot slotFor(const Context& context);
    /// Waits until no other prompt of the page is open (4001 when too many wait), then checks
    /// that the asking page is still the one shown.
    QCoro::Task<PagePromptQueue::Turn> waitForPromptTurn(std::shared_ptr<Context> context);
    /// Fails unless the screen still shows the asking origin (4001 "Request cancelled").
    void ensureSameOrigin(const Context& context) const;
    /// Fails unless the account and chain are still those the sheet showed.
    void ensureSameSelection(const Context& context) const;

    QPointer<BrowserScreen> m_screen;
    QHash<QString, qint64> m_lastAccepted;
    QHash<QString, std::deque<qint64>> m_readOnlyCalls;
    std::optional<qint64> m_lastPairingAt;
    struct OpenSheet {
        QString documentId;
        eth_approval::OverlaySlot slot;
    };
    QList<OpenSheet> m_openSheets;
};

} // namespace corvane
