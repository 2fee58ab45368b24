#pragma once

#include "platform/web_view.h"

#include <QJsonArray>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace corvane::test {

/// A web view without an engine. It records what the program asks of the page and lets a
/// test play the page's part: commit addresses, finish loads, make new documents and post.
/// Like the engine it drops a post of a document that is no longer current, and a call for
/// a document other than the current one.
class FakeWebView : public WebView {
    Q_OBJECT
public:
    struct Call {
        QString documentId;
        QString function;
        QJsonArray arguments;
    };

    FakeWebView();
    ~FakeWebView() override;

    QWidget* widget() override { return m_widget.data(); }
    void load(const QUrl& url) override { m_loads.append(url); }
    void goBack() override { ++m_backs; }
    void goForward() override { ++m_forwards; }
    void reload() override { ++m_reloads; }
    bool canGoBack() const override { return m_canGoBack; }
    bool canGoForward() const override { return false; }
    QUrl url() const override { return m_url; }
    void setNavigationDecider(NavigationDecider decider) override { m_decider = std::move(decider); }
    void addChannel(const QString& name) override { m_channels.append(name); }
    void addDocumentScript(const QString& name, const QString&) override { m_documentScripts.append(name); }
    QCoro::Task<void> runScript(QString source) override;
    QCoro::Task<QJsonValue> evaluate(QString source) override;
    void callInDocument(const QString& documentId, const QString& function, const QJsonArray& arguments) override;
    QString currentDocumentId() const override { return m_documentId; }

    // The page's part.
    /// Asks the decider as the engine would; true when the navigation may go on.
    bool requestNavigation(const QUrl& url, bool isMainFrame = true, bool isNewWindow = false, bool userGesture = false);
    /// Commits `url` in a new document named `documentId` whose channels are ready.
    void commitDocument(const QUrl& url, const QString& documentId);
    void finishLoad(bool ok = true) { Q_EMIT loadFinished(ok); }
    /// A failed main-frame load as the engine reports it: the failure, then the finish.
    void failLoad(const QString& description)
    {
        Q_EMIT loadError(description);
        Q_EMIT loadFinished(false);
    }
    /// Posts `text` on `channel` from `documentId` (dropped unless it is current).
    void post(const QString& channel, const QString& text, const QString& documentId);
    void setTitle(const QString& title) { m_title = title; }
    void setCanGoBack(bool can) { m_canGoBack = can; }

    const QList<QUrl>& loads() const { return m_loads; }
    const QList<Call>& calls() const { return m_calls; }
    QList<Call> callsOf(const QString& function) const;
    void clearCalls() { m_calls.clear(); }
    const QStringList& channels() const { return m_channels; }
    const QStringList& documentScripts() const { return m_documentScripts; }
    int backs() const { return m_backs; }
    int scriptRuns() const { return m_scriptRuns; }
    /// The profile the factory was asked for.
    WebViewFactory::Profile profile() const { return m_profile; }
    void setProfile(WebViewFactory::Profile profile) { m_profile = profile; }

    /// The view the factory made last while `installFactory` is in force.
    static QPointer<FakeWebView> last();
    /// Makes every new view a FakeWebView until `removeFactory`.
    static void installFactory();
    static void removeFactory();

private:
    QPointer<QWidget> m_widget;
    NavigationDecider m_decider;
    QStringList m_channels;
    QStringList m_documentScripts;
    QList<QUrl> m_loads;
    QList<Call> m_calls;
    QUrl m_url;
    QString m_documentId;
    QString m_origin;
    QString m_title;
    bool m_canGoBack = false;
    int m_backs = 0;
    int m_forwards = 0;
    int m_reloads = 0;
    int m_scriptRuns = 0;
    WebViewFactory::Profile m_profile = WebViewFactory::Profile::browser;
};

} // namespace corvane::test
