#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLockFile;

namespace corvane {

/// One running program per user. The first launch holds a lock file and serves a local
/// socket, both in a folder only the user can enter ($XDG_RUNTIME_DIR); a later launch hands
/// it one message (a URL to open, or "activate") and exits once the first answered. A lock
/// left by a program that died is taken over.
///
/// Messages are one line of UTF-8 text of at most `maxMessageBytes`, answered with "ok";
/// anything else is dropped unanswered.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { primary, secondary, failed };
    static constexpr qsizetype maxMessageBytes = 8 * 1024;
    static inline const QString activateMessage = QStringLiteral("activate");

    /// `directory`: where the lock and the socket live (created user-only when missing).
    explicit SingleInstance(QString directory, QString name = QStringLiteral("corvane"));
    ~SingleInstance() override;

    /// The user's runtime folder ($XDG_RUNTIME_DIR, else a user-only folder under /tmp).
    static QString defaultDirectory();

    /// Takes the lock; secondary when a live program holds it. Needs no application object.
    Role acquire();
    /// Why `acquire` failed.
    const QString& errorText() const { return m_error; }

    /// As a secondary: sends `message` to the primary and waits for its answer, retrying the
    /// connection while the primary is still starting. Needs no application object.
    bool forward(const QString& message, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    /// As the primary, once the application object exists: serves the socket. `onMessage`
    /// gets each accepted message.
    bool listen(std::function<void(const QString& message)> onMessage);
    /// Stops serving (before the application object goes); the lock stays until destruction.
    void stopListening();

    QString lockPath() const;
    QString socketPath() const;

    /// A message's bytes as text: a single line of valid UTF-8 within the limit, without its
    /// line end; none otherwise.
    static std::optional<QString> decodeMessage(const QByteArray& bytes);

    /// How long a connection may take to send its line.
    std::chrono::milliseconds readTimeout{2000};

private:
    void accept();

    QString m_directory;
    QString m_name;
    QString m_error;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    std::function<void(const QString&)> m_onMessage;
};

} // namespace corvane
