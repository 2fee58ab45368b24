#pragma once

#include <QString>
#include <QUrl>
#include <deque>
#include <memory>
#include <optional>

namespace corvane {

class BinaryMessenger;
class EventChannel;
class EventSink;
class MethodChannel;

/// The host's half of the deep-link channels. It keeps the first URL the program was opened
/// with until App asks for it ("getInitialLink" on "corvane/deep_links", answered once) and
/// sends every URL as an event on "corvane/deep_links/events" while App listens. URLs that
/// arrive after the first and before App listens wait, up to `maxQueuedLinks` of the newest
/// in order, and are sent once App listens. URLs are passed on as their text, unparsed.
class DeepLinkBridge {
public:
    static constexpr const char* methodChannelName = "corvane/deep_links";
    static constexpr const char* eventChannelName = "corvane/deep_links/events";
    static constexpr std::size_t maxQueuedLinks = 16;

    static DeepLinkBridge& shared();
    /// Test hook: a fresh bridge, as in a new process.
    static void resetForTesting();

    DeepLinkBridge();
    ~DeepLinkBridge();

    /// Serves both channels on `messenger` (the engine's host side); only the first call counts.
    void configure(BinaryMessenger& messenger);
    bool isConfigured() const { return m_configured; }

    void handle(const QUrl& url);
    void handle(const QString& url);

    bool isListening() const;
    std::size_t queuedCount() const { return m_queued.size(); }

private:
    void send(const QString& url);

    bool m_configured = false;
    std::unique_ptr<MethodChannel> m_methods;
    std::unique_ptr<EventChannel> m_events;
    std::shared_ptr<EventSink> m_sink;
    std::optional<QString> m_initialLink;
    bool m_initialLinkAnswered = false;
    std::deque<QString> m_queued;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace corvane
