#pragma once

#include "platform/web_view.h"

#include <QPointer>
#include <QSet>
#include <optional>
#include <QWebEnginePage>
#include <QWebEngineView>

class QWebChannel;
class QWebEngineProfile;

namespace corvane::web_engine {

class EngineWebView;

/// The object the relay of each main-frame document talks to.
class PageBridge : public QObject {
    Q_OBJECT
public:
    explicit PageBridge(EngineWebView& view);

public Q_SLOTS:
    void hello(const QString& documentId, const QString& origin);
    void post(const QString& documentId, const QString& origin, const QString& channel, const QString& text);
    /// The user pressed a key or a pointer in the main frame's document (a trusted event).
    void gesture(const QString& documentId);

Q_SIGNALS:
    void deliver(const QString& documentId, const QString& payload);

private:
    EngineWebView& m_view;
};

/// Decides every navigation and refuses what a wallet's page must never do.
class GuardedPage : public QWebEnginePage {
    Q_OBJECT
public:
    GuardedPage(QWebEngineProfile* profile, EngineWebView& view);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles, const QStringList& acceptedMimeTypes) override;

private:
    EngineWebView& m_view;
};

class EngineWebView : public WebView {
    Q_OBJECT
public:
    EngineWebView(QWebEngineProfile* profile, bool allowFileChooser);
    ~EngineWebView() override;

    QWidget* widget() override { return m_widget.data(); }
    void load(const QUrl& url) override;
    void goBack() override;
    void goForward() override;
    void reload() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    QUrl url() const override { return m_committedUrl; }
    void setNavigationDecider(NavigationDecider decider) override { m_decider = std::move(decider); }
    void addChannel(const QString& name) override;
    void addDocumentScript(const QString& name, const QString& source) override;
    QCoro::Task<void> runScript(QString source) override;
    QCoro::Task<QJsonValue> evaluate(QString source) override;
    void callInDocument(const QString& documentId, const QString& function, const QJsonArray& arguments) override;
    QString currentDocumentId() const override { return m_documentId; }
    QCoro::Task<QByteArray> printToPdf() override;

    // For the page and the bridge.
    bool decide(const QUrl& url, bool isMainFrame);
    void newWindowRequested(const QUrl& url, bool userInitiated);
    void documentGesture(const QString& documentId);
    bool allowsFileChooser() const { return m_allowFileChooser; }
    void documentHello(const QString& documentId, const QString& origin);
    void documentPost(const QString& documentId, const QString& origin, const QString& channel, const QString& text);

    static bool schemeAllowed(const QUrl& url, bool isMainFrame);

    /// How long a main-frame gesture lets a window open, and how long a window request waits
    /// for the gesture's report, which travels on another channel and may come second.
    static constexpr qint64 kGestureWindowMs = 1000;
    static constexpr qint64 kGestureReportWaitMs = 300;

private:
    void decideWindow(const QUrl& url, bool userGesture);
    bool recentGesture(qint64 now) const;
    void installScripts();
    QString committedOrigin() const;

    QPointer<QWebEngineView> m_widget;
    QPointer<GuardedPage> m_page;
    QWebChannel* m_channel = nullptr;
    PageBridge* m_bridge = nullptr;
    NavigationDecider m_decider;
    QStringList m_channels;
    QList<QPair<QString, QString>> m_documentScripts;
    QUrl m_committedUrl;
    QString m_documentId;
    QString m_documentOrigin;
    QString m_pendingHelloId;
    QString m_pendingHelloOrigin;
    bool m_allowFileChooser = false;
    std::optional<qint64> m_lastGestureAt;
    struct PendingWindow {
        QUrl url;
        qint64 at = 0;
    };
    QList<PendingWindow> m_pendingWindows;
};

} // namespace corvane::web_engine
