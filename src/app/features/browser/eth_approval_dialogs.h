#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>

namespace corvane {

class Overlay;

namespace eth_approval {

/// Where a shown sheet is kept, so its caller can close it unanswered (a new document closes
/// the sheets its predecessor asked for).
using OverlaySlot = std::shared_ptr<QPointer<Overlay>>;

/// The widest a sheet gets.
inline constexpr int kSheetMaxWidth = 560;

struct ConnectionRequest {
    QString account;
    QString networkName;
    std::optional<QString> faviconUrl;
    QString title;
    QString pageUrl;
};

struct SignRequest {
    QString account;
    /// The message as it is shown (`untrusted_text::displayMessageBytes`).
    QString message;
    /// Why the message is shown as hex; empty when it is shown as text.
    QString messageNote;
    std::optional<QString> riskText;
    QString host;
};

struct TypedDataRequest {
    QString account;
    /// The domain's "name" and the text of its "chainId" (empty when absent), already
    /// escaped for display like every text below.
    QString domainName;
    QString domainChainId;
    /// The chain row: the chain the domain names with its network's name, or a line saying
    /// the signature names none.
    QString chainText;
    QString domainVersion;
    QString verifyingContract;
    /// The message's fields in their order (name and text form); legacy entries carry their
    /// type in the name.
    QList<std::pair<QString, QString>> messageFields;
    std::optional<QString> riskText;
    QString host;
};

struct SendTxRequest {
    QString networkName;
    bool hasWarning = false;
    QString approveLabel;
    QString feeText;
    std::optional<QString> successText;
    /// The exact value in native units, as decimal text from wei.
    QString valueText;
    /// Above 0.1 native units.
    bool isLarge = false;
    std::optional<QString> warningText;
    QString host;
    QString nativeSymbol;
    QString recipient;
    QStringList tokenFlowLines;
    /// The value in the wallet's fiat currency, already formatted.
    std::optional<QString> fiatText;
    /// Why the fee cap deserves a second look (a site's cap far above the network's fee).
    std::optional<QString> feeWarning;
};

/// `text` unchanged up to `tail` + 13 characters; else its first 10, "…" and its last `tail`.
QString truncateMiddle(const QString& text, int tail);
/// The URL's host when it parses with one, else the text itself.
QString hostForUrl(const QString& url);
/// Risk lines as shown: each longer than 300 characters is cut to 299 and "…".
QString boundedRiskText(const QString& text);

// Each sheet is modal over `context`'s window: true only when its approving button was
// pressed; "Reject", Escape, a missing window or closing it through `slot` answer false.
QCoro::Task<bool> showConnectionApproval(QPointer<QWidget> context, ConnectionRequest request, OverlaySlot slot = {});
QCoro::Task<bool> showSignApproval(QPointer<QWidget> context, SignRequest request, OverlaySlot slot = {});
QCoro::Task<bool> showTypedDataApproval(QPointer<QWidget> context, TypedDataRequest request, OverlaySlot slot = {});
QCoro::Task<bool> showSendTxApproval(QPointer<QWidget> context, SendTxRequest request, OverlaySlot slot = {});

/// The sheets' widgets, for tests and pictures.
QWidget* buildConnectionSheet(const ConnectionRequest& request);
QWidget* buildSignSheet(const SignRequest& request);
QWidget* buildTypedDataSheet(const TypedDataRequest& request);
QWidget* buildSendTxSheet(const SendTxRequest& request);

} // namespace eth_approval
} // namespace corvane
