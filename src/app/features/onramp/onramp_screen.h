#pragma once

#include "core/onramp/transak_service.h"
#include "platform/web_view.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>

namespace corvane {

class FilledButton;
class Route;
class StyledLabel;

/// The full page that embeds Transak's hosted purchase page and shows what it reports. The
/// page's order events come through the channel "TransakFlutter", and only from the widget
/// host's origin; a success event shows the outcome as the page stated it, which is no proof
/// of payment: nothing is stored or settled from it. Completes with the `TransakOrder` of
/// the success event on "Done", or nothing.
class OnRampScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr auto channelName = "TransakFlutter";
    /// The longest page text the success view shows.
    static constexpr int maxShownTextLength = 64;

    OnRampScreen(TransakService service, QString walletAddress, QString assetSymbol, int chainId, double fiatAmount,
                 std::optional<QString> fiatCurrency = std::nullopt, QWidget* parent = nullptr);
    ~OnRampScreen() override;

    /// The page route of the registered screen; it completes with a `TransakOrder` or a null
    /// QVariant.
    static Route* route(int chainId, QString assetSymbol, TransakService service, QString walletAddress,
                        double fiatAmount, std::optional<QString> fiatCurrency = std::nullopt);

    /// Transak's network name of a chain ("ethereum" for chains it does not list).
    static QString networkForChain(int chainId);
    /// Whether the direct purchase goes on for a chain.
    static bool supportsChain(int chainId);
    /// The listener that forwards the page's order events posted from `origin` to the channel.
    static QString bridgeScript(const QString& origin);

    const QUrl& widgetUri() const { return m_widgetUri; }
    bool isLoading() const { return m_loading; }
    bool hasError() const { return m_error; }
    const QString& errorText() const { return m_errorText; }
    bool isOrderComplete() const { return m_orderComplete; }
    const std::optional<TransakOrder>& completedOrder() const { return m_completedOrder; }
    WebView* webView() const { return m_view.get(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void initWebViewController();
    WebNavigationDecision decideNavigation(const WebNavigationRequest& request);
    void onMessage(const WebChannelMessage& message);
    void handleTransakMessage(const QString& text);
    QCoro::Task<void> finishPageLoad();
    void onLoadError(const QString& description);
    void retry();
    void onDone();
    void closeWith(const QVariant& result);
    void refresh();
    void layoutLayers();
    void fillSuccess();

    TransakService m_service;
    QString m_walletAddress;
    QString m_assetSymbol;
    int m_chainId;
    double m_fiatAmount;
    QUrl m_widgetUri;
    QString m_allowedOrigin;
    std::unique_ptr<WebView> m_view;

    bool m_loading = true;
    bool m_error = false;
    QString m_errorText;
    std::optional<TransakOrder> m_completedOrder;
    bool m_orderComplete = false;
    bool m_closing = false;

    QWidget* m_body = nullptr;
    QWidget* m_errorView = nullptr;
    StyledLabel* m_errorLabel = nullptr;
    QWidget* m_loadingOverlay = nullptr;
    QWidget* m_successOverlay = nullptr;
    QWidget* m_orderCard = nullptr;
    QList<StyledLabel*> m_orderValues;
};

} // namespace corvane
