#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>
#include <optional>

namespace corvane {

class BinaryMessenger;

/// The stream of links the host program forwards after start, shared by every listener: one
/// subscription to the host's event channel, made when the first listener connects.
class DeepLinkUriStream : public QObject {
    Q_OBJECT
public:
    explicit DeepLinkUriStream(BinaryMessenger* messenger);

Q_SIGNALS:
    void uriReceived(const QUrl& uri);
    /// The host sent an error event; listeners ignore it.
    void errorReceived(const QString& code, const QString& message);

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    QCoro::Task<void> listen();

    BinaryMessenger* m_messenger;
    bool m_listening = false;
};

/// App's side of the deep-link channels the host serves: "corvane/deep_links" with the method
/// "getInitialLink" and the event channel "corvane/deep_links/events". App's entry hands it
/// the engine's messenger; without one there is no initial link and no stream events.
class DeepLinkService {
public:
    static constexpr const char* methodChannelName = "corvane/deep_links";
    static constexpr const char* eventChannelName = "corvane/deep_links/events";
    /// Longest link taken from the host; longer ones are dropped.
    static constexpr qsizetype maxLinkLength = 8 * 1024;

    /// Uses `messenger` (App's side of the engine) from now on; null detaches. A new
    /// messenger gets a new stream.
    static void setMessenger(BinaryMessenger* messenger);
    /// Detaches when `messenger` is the one in use (its engine is going away).
    static void clearMessenger(BinaryMessenger* messenger);

    /// The link the program was opened with, given once by the host; none when there is none,
    /// the host has no handler or the answer is not a link.
    static QCoro::Task<std::optional<QUrl>> getInitialUri();
    /// The shared stream of later links, made on first use.
    static DeepLinkUriStream& uriStream();

    /// A received value as a link: trimmed text that parses, within the length limit.
    static std::optional<QUrl> parseLink(const QVariant& value);
};

} // namespace corvane
