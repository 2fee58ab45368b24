#pragma once

#include "utils/errors.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class QWidget;

namespace corvane {

/// One navigation the page or the user asked for, of the main frame or of a sub-frame.
struct WebNavigationRequest {
    QUrl url;
    bool isMainFrame = true;
    /// The page asked for a new window. No view ever opens one, whatever the decider answers:
    /// the decider may hand the address to the system.
    bool isNewWindow = false;
    /// For a new window: the user clicked or typed in the main frame's document just before.
    /// A sub-frame's own click, a timer or a script never sets it.
    bool userGesture = false;
};

enum class WebNavigationDecision { navigate, prevent };

/// A text a page posted on one of the view's named channels. `documentId` names the document
/// that posted it; answers go back to that document only (`callInDocument`).
struct WebChannelMessage {
    QString channel;
    QString text;
    QString documentId;
    QString origin;
};

/// The largest message a page may post; longer ones are dropped unread.
inline constexpr qsizetype kWebChannelMessageLimitBytes = 1024 * 1024;

/// A web page view with JavaScript on. Channels and document scripts are installed in the
/// main frame only: a sub-frame has none of its own, and a cross-origin sub-frame cannot
/// reach the main frame's. A same-origin sub-frame can (through `parent`), and its posts
/// arrive as the main document's: the origin of a message is the page's, never proof that
/// the top page's own script wrote it. Schemes other than http, https and about:blank (and,
/// in sub-frames, data: and blob:) never load; downloads and permission requests are
/// refused. Scripts cannot open windows without a user's gesture, and no window ever opens
/// or loads in this view: each request goes to the decider, marked with whether it followed
/// a gesture in the main frame. WebRTC uses public interfaces only, so a page cannot learn
/// local addresses. File choosers open only in the ramps' views, whose pages ask for
/// identity documents; the browser's views refuse them.
///
/// Messages arrive only from the document that is current, posted while its origin is the
/// committed one; a post of a page being left is dropped.
class WebView : public QObject {
    Q_OBJECT
public:
    using NavigationDecider = std::function<WebNavigationDecision(const WebNavigationRequest&)>;

    ~WebView() override = default;

    /// The widget that draws the page; the caller places (and may reparent) it. It lives as
    /// long as this object.
    virtual QWidget* widget() = 0;

    virtual void load(const QUrl& url) = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void reload() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    /// The address of the committed main-frame document (what `urlChanged` last gave).
    virtual QUrl url() const = 0;

    /// Asked synchronously for every navigation of every frame, before the scheme check.
    virtual void setNavigationDecider(NavigationDecider decider) = 0;
    /// A global `name` object with `postMessage(text)` in every main-frame document made
    /// after this call. Add channels before the first `load`.
    virtual void addChannel(const QString& name) = 0;
    /// `source` runs in every main-frame document as it is created, after the channels and
    /// the scripts added before it.
    virtual void addDocumentScript(const QString& name, const QString& source) = 0;

    /// Runs `source` in the current main-frame document. Failures (no page, a script error)
    /// end the task without a value.
    virtual QCoro::Task<void> runScript(QString source) = 0;
    /// The JSON value of `source` evaluated in the current main-frame document; undefined
    /// when it failed or gave no JSON value.
    virtual QCoro::Task<QJsonValue> evaluate(QString source) = 0;
    /// Calls the page-global function `function` with `arguments` in `documentId` only: a
    /// newer document, or a missing function, does nothing. The name must start with "__".
    virtual void callInDocument(const QString& documentId, const QString& function, const QJsonArray& arguments) = 0;
    /// The main-frame document that can post now; empty until its channels are ready.
    virtual QString currentDocumentId() const = 0;
    /// The current document printed as PDF with its print styles (A4); empty when it could
    /// not be printed or the view cannot print.
    virtual QCoro::Task<QByteArray> printToPdf() { co_return QByteArray(); }

Q_SIGNALS:
    void loadStarted();
    void loadFinished(bool ok);
    /// The main frame committed a new address (also a same-document change).
    void urlChanged(const QUrl& url);
    /// The main frame's load failed; `description` is the engine's own text of the failure.
    void loadError(const QString& description);
    /// A new main-frame document has its channels ready.
    void documentReady(const QString& documentId, const QString& origin);
    void messageReceived(const WebChannelMessage& message);
};

/// The web engine module could not be loaded; no view can be made.
class WebEngineUnavailableError : public AppError {
public:
    using AppError::AppError;
};

/// Makes web views. The engine is a module of its own, loaded when the first view is made,
/// so a start-up that never opens a page never loads it.
class WebViewFactory {
public:
    /// The browser's persistent profile (64 MB disk cache), or the ramps' pages' own
    /// off-the-record one: nothing of a purchase page outlives the process, and no cookie
    /// or storage is shared with the browser's sites.
    enum class Profile { browser, ramps };

    using Maker = std::function<std::unique_ptr<WebView>(Profile)>;

    /// A new view. Throws `WebEngineUnavailableError` when the engine module cannot be loaded.
    static std::unique_ptr<WebView> create(Profile profile);

    /// Loads the engine module now (a view made later then starts at once). Does nothing
    /// while a test maker is installed. Throws `WebEngineUnavailableError`.
    static void loadEngine();

    /// Where the engine module lives; the program's plug-in sets this. Until then the
    /// build's own module is used.
    static void setModulePath(const QString& path);
    static QString modulePath();
    /// Whether a view has been made with the engine module (it stays loaded).
    static bool isEngineLoaded();

    /// Test hook: views come from `maker` instead of the engine; empty restores the engine.
    static void installForTesting(Maker maker);
};

} // namespace corvane
