/*
 * Hosts the purchase widget's web page and reports the order it announces to whoever pushed this
 * screen. The constructor builds error, loading and success layers over one body area, then starts
 * the web view; load signals and page messages set state flags, and refresh() turns those flags
 * into visible layers. A script injected into the page forwards its events through a channel to
 * onMessage(), which checks their origin before handleTransakMessage() acts on them. The screen
 * ends through closeWith(), which pops its own route with the order or an empty value.
 */
#include "features/onramp/onramp_screen.h"

#include "screens/screen_registry.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/theme.h"
#include "ui_kit/ui_icon.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/dapp_origin.h"
#include "utils/launch_url_helper.h"
#include "utils/number_format.h"
#include "utils/wallet_ui_colors.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QEvent>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

namespace {

// Used by the screen and its layers alike, so switching between them does not change the
// background.
constexpr QRgb kScreenBackground = WalletUiColors::pageBackground;

QString shownText(const QString& text)
{
    // Cut before the line breaks are replaced, so the work is bounded however long the page's text
    // is; shorter text is left whole.
    QString out = text.left(OnRampScreen::maxShownTextLength);
    // Page text is shown as it is, never as markup, on one line.
    out.replace(u'\n', u' ').replace(u'\r', u' ');
    return out;
}

// NaN and infinity become 0, so the number formatting never meets them.
double shownAmount(double value) { return std::isfinite(value) ? value : 0.0; }

/// What the page reported, cut to what the success view shows: bounded texts, finite amounts.
TransakOrder shownOrder(const TransakOrder& order)
{
    // The order kept from here is also the one onDone() returns, so the caller receives the cut
    // texts and cleaned amounts, not the page's raw values.
    return TransakOrder(shownText(order.id), shownText(order.status), shownText(order.cryptoCurrency),
                        shownAmount(order.cryptoAmount), shownText(order.fiatCurrency), shownAmount(order.fiatAmount));
}

class Layer : public QWidget {
public:
    // The attribute promises Qt that every pixel gets painted, which the full fill in paintEvent()
    // does. That fill also hides whatever lies below the layer.
    explicit Layer(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgba(kScreenBackground)); }
};

/// The crossed-out Wi-Fi of the error view, or the check mark in its green circle.
class StatusGlyph : public QWidget {
public:
    enum class Kind { wifiOff, success };
    StatusGlyph(Kind kind, int size, QWidget* parent) : QWidget(parent), m_kind(kind) { setFixedSize(size, size); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        if (m_kind == Kind::success) {
            const QColor green = QColor::fromRgba(WalletUiColors::success);
            p.setPen(Qt::NoPen);
            p.setBrush(WalletUiColors::at(green, 0.18));
            p.drawEllipse(box);
            // Scales with the glyph: at size 80 the stroke is about 6.7 pixels wide.
            QPen pen(green, box.width() / 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            const qreal w = box.width();
            QPainterPath tick;
            tick.moveTo(w * 0.30, w * 0.52);
            tick.lineTo(w * 0.44, w * 0.66);
            tick.lineTo(w * 0.72, w * 0.38);
            p.drawPath(tick);
            return;
        }
        const QColor ink = QColor::fromRgba(WalletUiColors::muted);
        const qreal w = box.width();
        QPen pen(ink, w / 14, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The arcs share this centre low in the box and grow upwards from it, which gives the fan
        // shape.
        const QPointF centre(w / 2, w * 0.78);
        for (qreal r : {w * 0.62, w * 0.42, w * 0.22}) {
            // Angles are in sixteenths of a degree: from 45 degrees, sweeping 90, so each arc is
            // the top quarter of its circle.
            p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
        }
        p.setBrush(ink);
        p.drawEllipse(centre, w / 22, w / 22);
        // The diagonal that crosses the symbol out, drawn last so it lies over the arcs.
        p.drawLine(QPointF(w * 0.18, w * 0.14), QPointF(w * 0.82, w * 0.86));
    }

private:
    Kind m_kind;
};

StyledLabel* centredLabel(const QString& text, const TextStyle& style, QWidget* parent)
{
    auto* label = new StyledLabel(text, style, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    // The error text includes a description from outside this class, so it must not be read as
    // markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The order matters: all layers exist before the web view is started, because a failure to create
// it calls onLoadError() and refresh() at once, and those use the labels and layers.
OnRampScreen::OnRampScreen(TransakService service, QString walletAddress, QString assetSymbol, int chainId,
                           double fiatAmount, std::optional<QString> fiatCurrency, QWidget* parent)
    : QWidget(parent),
      m_service(std::move(service)),
      m_walletAddress(std::move(walletAddress)),
      m_assetSymbol(std::move(assetSymbol)),
      m_chainId(chainId),
      m_fiatAmount(fiatAmount)
{
    setObjectName(QStringLiteral("onRampScreen"));
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(WalletUiColors::muted);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new PageAppBar(QStringLiteral("Buy Crypto"), this);
    bar->titleLabel()->setAlignment(Qt::AlignCenter);
    column->addWidget(bar);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("onRampBody"));
    // The body is resized by the column layout, at a different moment from the screen itself;
    // watching it lets the layers follow its real size.
    m_body->installEventFilter(this);
    column->addWidget(m_body, 1);

    // Bottom layer, error: the page could not be loaded.
    m_errorView = new Layer(m_body);
    m_errorView->setObjectName(QStringLiteral("onRampErrorView"));
    {
        auto* v = new QVBoxLayout(m_errorView);
        v->setContentsMargins(32, 24, 32, 24);
        v->addStretch();
        v->addWidget(new StatusGlyph(StatusGlyph::Kind::wifiOff, 64, m_errorView), 0, Qt::AlignHCenter);
        v->addSpacing(16);
        v->addWidget(centredLabel(QStringLiteral("Connection Error"), t.titleLarge.withWeight(700).withColor(Qt::white),
                                  m_errorView));
        v->addSpacing(8);
        // Empty for now; refresh() fills it from m_errorText.
        m_errorLabel = centredLabel(QString(), t.bodyMedium.withColor(muted), m_errorView);
        m_errorLabel->setObjectName(QStringLiteral("onRampErrorText"));
        v->addWidget(m_errorLabel);
        v->addSpacing(24);
        auto* retryButton = new FilledButton(QStringLiteral("Retry"), [this] { retry(); }, FilledButton::Variant::filled,
                                             m_errorView);
        retryButton->setObjectName(QStringLiteral("onRampRetry"));
        retryButton->setIcon(Glyph::refresh);
        v->addWidget(retryButton, 0, Qt::AlignHCenter);
        v->addStretch();
    }

    // Middle layer: the page is loading.
    m_loadingOverlay = new Layer(m_body);
    m_loadingOverlay->setObjectName(QStringLiteral("onRampLoading"));
    {
        auto* v = new QVBoxLayout(m_loadingOverlay);
        v->addStretch();
        v->addWidget(new ProgressRing(ProgressRing::defaultDiameter, m_loadingOverlay), 0, Qt::AlignHCenter);
        v->addSpacing(16);
        v->addWidget(centredLabel(QStringLiteral("Loading purchase page…"), t.bodyMedium.withColor(muted), m_loadingOverlay));
        v->addStretch();
    }

    // Top layer: what the page reported as a successful order.
    m_successOverlay = new Layer(m_body);
    m_successOverlay->setObjectName(QStringLiteral("onRampSuccess"));
    {
        auto* v = new QVBoxLayout(m_successOverlay);
        v->setContentsMargins(24, 24, 24, 24);
        v->addStretch();
        v->addWidget(new StatusGlyph(StatusGlyph::Kind::success, 80, m_successOverlay), 0, Qt::AlignHCenter);
        v->addSpacing(20);
        v->addWidget(centredLabel(QStringLiteral("Purchase Successful!"),
                                  t.headlineMedium.withWeight(700).withColor(Qt::white), m_successOverlay));
        v->addSpacing(8);
        v->addWidget(centredLabel(QStringLiteral("Your crypto is on its way to your wallet."),
                                  t.bodyMedium.withColor(muted), m_successOverlay));
        v->addSpacing(24);

        auto* rows = new QWidget;
        auto* grid = new QGridLayout(rows);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(16);
        grid->setVerticalSpacing(12);
        // The order is tied to the indices in fillSuccess(): a row added or moved here needs the
        // same change there.
        const QStringList labels{QStringLiteral("Order ID"), QStringLiteral("Amount paid"), QStringLiteral("Crypto received"),
                                 QStringLiteral("Status")};
        const QColor green = QColor::fromRgba(WalletUiColors::success);
        for (int i = 0; i < labels.size(); ++i) {
            auto* label = new StyledLabel(labels[i], t.bodyMedium.withColor(muted), rows);
            label->setTextFormat(Qt::PlainText);
            // Rows 2 and 3, the crypto received and the status, are green; the first two are
            // white.
            TextStyle valueStyle = t.bodyMedium.withWeight(600).withColor(i >= 2 ? green : QColor(Qt::white));
            auto* value = new StyledLabel(QString(), valueStyle, rows);
            value->setTextFormat(Qt::PlainText);
            // Values come from the page and may be long, so they are shortened on one line and do
            // not stretch the card.
            value->setElide(true);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            value->setObjectName(QStringLiteral("onRampOrderValue%1").arg(i));
            if (i == 0) {
                QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
                // The fixed-width font brings its own size, so it is set to that of the other
                // values, or to 14 when the style gives none.
                mono.setPixelSize(valueStyle.size > 0 ? static_cast<int>(valueStyle.size) : 14);
                value->setFont(mono);
            }
            grid->addWidget(label, i, 0);
            grid->addWidget(value, i, 1);
            m_orderValues.append(value);
        }
        grid->setColumnStretch(1, 1);
        m_orderCard = new AppCard(rows, m_successOverlay);
        m_orderCard->setObjectName(QStringLiteral("onRampOrderCard"));
        // Centred and as wide as they may be (520 at most): at their size hints the eliding
        // values would be cut.
        const auto centred = [this, v](QWidget* widget) {
            // On a wider window the space beyond 520 goes to the stretches on both sides: a row of
            // 752 pixels leaves 232, or 116 on each side.
            widget->setMaximumWidth(520);
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            row->addStretch(0);
            row->addWidget(widget, 1);
            row->addStretch(0);
            v->addLayout(row);
        };
        centred(m_orderCard);
        v->addSpacing(24);
        auto* done = new FilledButton(QStringLiteral("Done"), [this] { onDone(); }, FilledButton::Variant::filled,
                                      m_successOverlay);
        done->setObjectName(QStringLiteral("onRampDone"));
        done->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        centred(done);
        v->addStretch();
    }

    // Once: a retry loads this same address, with the same partner order id.
    m_widgetUri = m_service.buildWidgetUrl(m_assetSymbol, networkForChain(m_chainId), m_walletAddress, m_fiatAmount,
                                           fiatCurrency);
    // The single origin whose messages are accepted. It comes from the service's base address, and
    // if it is empty onMessage() rejects every message.
    m_allowedOrigin = dappOrigin(m_service.baseUrl());
    initWebViewController();
    // Needed after the web view is created as well, to show its widget and bring the layers in
    // line with the flags.
    refresh();
}

OnRampScreen::~OnRampScreen()
{
    // The page goes before the layers it sits among.
    if (m_view) m_view->disconnect(this);
    // Its widget is a child of m_body, which the base class deletes later; releasing the view here
    // lets it go while that parent still exists.
    m_view.reset();
}

Route* OnRampScreen::route(int chainId, QString assetSymbol, TransakService service, QString walletAddress,
                           double fiatAmount, std::optional<QString> fiatCurrency)
{
    // The page is built through the registry entry, which the sheet loads before it calls this.
    // The entry also supplies the route's name.
    const auto& entry = ScreenRegistry::instance().onRampScreen;
    return new WalletPageRoute(entry.pageBuilder(chainId, std::move(assetSymbol), std::move(service),
                                                 std::move(walletAddress), fiatAmount, std::move(fiatCurrency)),
                               entry.name());
}

QString OnRampScreen::networkForChain(int chainId)
{
    // 0 stays "solana" as the widget's table has it; the buy screen offers the purchase on
    // EVM networks only, so Bitcoin never reaches it.
    switch (chainId) {
    case 0: return QStringLiteral("solana");
    case 1: return QStringLiteral("ethereum");
    case 10: return QStringLiteral("optimism");
    case 25: return QStringLiteral("cronos");
    case 56: return QStringLiteral("bsc");
    case 137: return QStringLiteral("polygon");
    case 8453: return QStringLiteral("base");
    case 42161: return QStringLiteral("arbitrum");
    case 43114: return QStringLiteral("avalanche");
    // An unknown chain falls back to Ethereum, so this must not be used to tell whether a chain
    // can be bought on; supportsChain() answers that.
    default: return QStringLiteral("ethereum");
    }
}

bool OnRampScreen::supportsChain(int chainId)
{
    // Keep this list equal to the cases of networkForChain(). A chain listed only here would be
    // sent to the widget as Ethereum; one listed only there would leave the sheet's button
    // disabled.
    switch (chainId) {
    case 0:
    case 1:
    case 10:
    case 25:
    case 56:
    case 137:
    case 8453:
    case 42161:
    case 43114: return true;
    default: return false;
    }
}

// Returns a script that passes the page's messages on to the native channel. It may run twice in
// one document, at the start and after the load; the flag on window makes the second run do
// nothing, so no event is reported twice.
QString OnRampScreen::bridgeScript(const QString& origin)
{
    // A JSON document holds an array or object, not a bare string, so the origin is wrapped in an
    // array and the script takes element 0. This way JSON does the quoting and escaping.
    const QByteArray quoted = QJsonDocument(QJsonArray{origin}).toJson(QJsonDocument::Compact);
    // Only the widget host's own events: a frame of another origin posting to this window
    // is not the purchase page.
    return QStringLiteral(R"JS((function () {
  if (window._transakListenerAttached) return;
  window._transakListenerAttached = true;
  var allowed = %1[0];
  var channelName = %2;
  var stringify = JSON.stringify;
  window.addEventListener('message', function (event) {
    if (event.origin !== allowed) return;
    var data = event.data;
    if (!data || typeof data !== 'object' || !data.event_id) return;
    var channel = window[channelName];
    if (!channel) return;
    try { channel.postMessage(stringify(data)); } catch (e) {}
  });
})();)JS")
        .arg(QString::fromUtf8(quoted), QStringLiteral("'%1'").arg(QLatin1String(channelName)));
}

// Called by the constructor, and again by retry() when an earlier attempt left no view. Channel,
// script, decider and signals are all set up before load(), so nothing the page does early is
// missed.
void OnRampScreen::initWebViewController()
{
    std::unique_ptr<WebView> view;
    try {
        view = WebViewFactory::create(WebViewFactory::Profile::ramps);
    } catch (const AppError& error) {
        // m_view stays null here, which tells retry() to create a view instead of reloading one.
        onLoadError(error.message());
        return;
    }
    WebView* raw = view.get();
    raw->addChannel(QLatin1String(channelName));
    // Listening from the document's start too, so an event posted before the load finished
    // still arrives; the flag keeps it to one listener.
    raw->addDocumentScript(QStringLiteral("transak-bridge"), bridgeScript(m_allowedOrigin));
    // The decider is a plain callback, not a connection that Qt ends with the receiver, so it
    // checks for itself that the screen still exists and otherwise refuses the navigation.
    QPointer<OnRampScreen> self(this);
    raw->setNavigationDecider([self](const WebNavigationRequest& request) {
        return self ? self->decideNavigation(request) : WebNavigationDecision::prevent;
    });
    // Also runs when the page moves on to another document, so the loading layer returns and an
    // earlier error is cleared.
    connect(raw, &WebView::loadStarted, this, [this] {
        m_loading = true;
        m_error = false;
        refresh();
    });
    connect(raw, &WebView::loadFinished, this, [this](bool ok) {
        // A failed finish is ignored here, since the error view is driven by loadError, which
        // brings the description.
        if (ok) finishPageLoad();
    });
    connect(raw, &WebView::loadError, this, &OnRampScreen::onLoadError);
    connect(raw, &WebView::messageReceived, this, &OnRampScreen::onMessage);
    // Parented to the body so that it shares the layers' area and can be stacked among them.
    raw->widget()->setParent(m_body);
    raw->widget()->setObjectName(QStringLiteral("onRampPage"));
    raw->load(m_widgetUri);
    // m_view is still null while load() runs, so handlers that could be called from inside it have
    // to check the pointer, as refresh() does.
    m_view = std::move(view);
    // The new widget was added last and would lie on top of the older layers; this restores the
    // stacking.
    layoutLayers();
}

WebNavigationDecision OnRampScreen::decideNavigation(const WebNavigationRequest& request)
{
    // Tested first, so a request for a new window never replaces the purchase page, whatever its
    // scheme or frame.
    if (request.isNewWindow) {
        // Help pages and terms open in the system browser, away from the purchase.
        launchUrlSmart(request.url);
        return WebNavigationDecision::prevent;
    }
    // Frames inside the page may load freely; what they post is filtered by origin in the script
    // and in onMessage().
    if (!request.isMainFrame) return WebNavigationDecision::navigate;
    const QString scheme = request.url.scheme().toLower();
    // The main frame may go to any web host, as a payment step may need to, so being on the
    // widget's host is checked when a message arrives. Other schemes are refused.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return WebNavigationDecision::navigate;
    return WebNavigationDecision::prevent;
}

// Keeps the loading layer up until the bridge script has run, so the user cannot act on the page
// before its events are being heard.
QCoro::Task<void> OnRampScreen::finishPageLoad()
{
    QPointer<OnRampScreen> self(this);
    if (!m_view) co_return;
    auto running = m_view->runScript(bridgeScript(m_allowedOrigin));
    co_await std::move(running);
    // The screen may have been closed while the script ran; its members must not be used then.
    if (!self) co_return;
    m_loading = false;
    refresh();
}

// Reached from the loadError signal and directly when no web view could be created, so it must
// work without m_view.
void OnRampScreen::onLoadError(const QString& description)
{
    m_loading = false;
    m_error = true;
    m_errorText = QStringLiteral("Failed to load the purchase page.\n") + description;
    refresh();
}

void OnRampScreen::onMessage(const WebChannelMessage& message)
{
    if (message.channel != QLatin1String(channelName)) return;
    // Both the posting document and the page now shown must be the widget host's: an
    // iframe, or a page the purchase navigated elsewhere, cannot report an order.
    if (m_allowedOrigin.isEmpty() || message.origin != m_allowedOrigin) return;
    // Compares the address shown at this moment, not the one first loaded, because the main frame
    // can have moved to another host since the message was posted.
    if (!m_view || dappOrigin(m_view->url()) != m_allowedOrigin) return;
    handleTransakMessage(message.text);
}

void OnRampScreen::handleTransakMessage(const QString& text)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // Anything but a JSON object with a text event_id is ignored without a sign to the user.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) return;
    const QJsonObject event = document.object();
    const QJsonValue name = event.value(QStringLiteral("event_id"));
    if (!name.isString()) return;
    const QString eventName = name.toString();
    try {
        if (eventName == QLatin1String(TransakService::successfulEvent)) {
            const std::optional<TransakOrder> order = TransakService::parseOrderEvent(event);
            // A success event without a readable order still counts as success: the view then
            // appears without the order card, and Done returns an empty value.
            m_completedOrder = order ? std::optional<TransakOrder>(shownOrder(*order)) : std::nullopt;
            // Set after the parsing, so an event that throws there leaves the screen as it was.
            m_orderComplete = true;
            refresh();
        } else if (eventName == QLatin1String(TransakService::failedEvent)) {
            const QJsonValue dataValue = event.value(QStringLiteral("data"));
            // Data that is missing or not an object is treated as empty, which leads to the
            // general failure text below.
            const QJsonObject data = dataValue.isObject() ? dataValue.toObject() : QJsonObject();
            const QJsonValue reason = data.value(QStringLiteral("statusReason"));
            // A missing or null reason falls back to "Payment failed."; one of another type, such
            // as a number, makes the whole event be dropped.
            if (!reason.isUndefined() && !reason.isNull() && !reason.isString()) return;
            // A screen that is hidden, for instance under another page, shows no message. The
            // purchase page itself stays open after a failure, so the user can try again there.
            if (!isVisible()) return;
            const QString shown = reason.isString() ? shownText(reason.toString()) : QStringLiteral("Payment failed.");
            WalletSnackBar::error(this, QStringLiteral("Purchase failed: ") + shown);
        } else if (eventName == QLatin1String(TransakService::closeEvent)) {
            if (isVisible()) closeWith(QVariant());
        }
    } catch (const TransakEventTypeError&) {
        // An unreadable event is dropped; the user sees nothing.
    }
}

void OnRampScreen::retry()
{
    // The flags are reset before the load starts, because creating the view can fail at once and
    // set m_error again.
    m_error = false;
    m_loading = true;
    refresh();
    if (m_view) {
        m_view->load(m_widgetUri);
    } else {
        initWebViewController();
        // The web view is new, so its widget still has to be shown. If creation failed again, this
        // simply keeps the error view.
        refresh();
    }
}

void OnRampScreen::onDone()
{
    // The order travels as a QVariant through the navigator to the sheet, which closes with it and
    // lets show() unpack it.
    closeWith(m_completedOrder ? QVariant::fromValue(*m_completedOrder) : QVariant());
}

// Can be called by the Done button and by the page's close event, possibly in quick succession;
// m_closing lets only the first one pop.
void OnRampScreen::closeWith(const QVariant& result)
{
    if (m_closing) return;
    Navigator* navigator = Navigator::of(this);
    Route* own = navigator ? navigator->routeOf(this) : nullptr;
    // pop() takes the top route, so with another page above this one it would close the wrong
    // page. In that case nothing happens and m_closing stays false, so a later call can still
    // succeed.
    if (!own || navigator->currentRoute() != own) return;
    m_closing = true;
    navigator->pop(result);
}

void OnRampScreen::fillSuccess()
{
    // Without order details the card is hidden, and the heading and Done button stand alone.
    m_orderCard->setVisible(m_completedOrder.has_value());
    if (!m_completedOrder) return;
    const TransakOrder& order = *m_completedOrder;
    m_orderValues[0]->setText(order.id);
    // Fiat is shown with two decimals and crypto with six, since crypto amounts are often small
    // fractions.
    m_orderValues[1]->setText(formatFixedExact(order.fiatAmount, 2) + u' ' + order.fiatCurrency);
    m_orderValues[2]->setText(formatFixedExact(order.cryptoAmount, 6) + u' ' + order.cryptoCurrency);
    m_orderValues[3]->setText(order.status);
}

// The one place where flags become visible layers; call it after changing any of them. An error
// hides both the page and the loading layer, while a completed order covers everything else.
void OnRampScreen::refresh()
{
    m_errorLabel->setText(m_errorText);
    m_errorView->setVisible(m_error);
    if (m_view) m_view->widget()->setVisible(!m_error);
    m_loadingOverlay->setVisible(m_loading && !m_error);
    fillSuccess();
    m_successOverlay->setVisible(m_orderComplete);
    layoutLayers();
}

// Each raise() puts a widget on top, so the calls run from bottom to top: page, error, loading,
// success. Changing their order changes what covers what.
void OnRampScreen::layoutLayers()
{
    const QRect area = m_body->rect();
    m_errorView->setGeometry(area);
    if (m_view) {
        m_view->widget()->setGeometry(area);
        m_view->widget()->raise();
    }
    m_errorView->raise();
    m_loadingOverlay->setGeometry(area);
    m_loadingOverlay->raise();
    m_successOverlay->setGeometry(area);
    m_successOverlay->raise();
}

void OnRampScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutLayers();
}

bool OnRampScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_body && event->type() == QEvent::Resize) layoutLayers();
    // The event is passed on and not consumed, so the body still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void OnRampScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), QColor::fromRgba(kScreenBackground)); }

} // namespace corvane
