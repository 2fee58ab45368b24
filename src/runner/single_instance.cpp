#include "single_instance.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QVariant>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace corvane {

namespace {

qint64 monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

bool ensureUserOnlyDirectory(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 077) != 0) return ::chmod(native.constData(), 0700) == 0;
    return true;
}

/// One attempt: connect, send the line, wait for "ok". Plain sockets, because the second
/// launch has no application object.
bool sendOnce(const QByteArray& path, const QByteArray& line, qint64 deadline)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof(address.sun_path))) return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        qsizetype sent = 0;
        while (sent < line.size()) {
            const ssize_t n = ::send(fd, line.constData() + sent, size_t(line.size() - sent), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += n;
        }
        QByteArray answer;
        while (sent == line.size() && !answer.contains('\n')) {
            const qint64 left = deadline - monotonicMs();
            if (left <= 0) break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, int(left)) <= 0) break;
            char buffer[16];
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0) break;
            answer.append(buffer, n);
            if (answer.size() > 16) break;
        }
        ok = answer == "ok\n";
    }
    ::close(fd);
    return ok;
}

} // namespace

SingleInstance::SingleInstance(QString directory, QString name) : m_directory(std::move(directory)), m_name(std::move(name)) {}

SingleInstance::~SingleInstance() { stopListening(); }

void SingleInstance::stopListening()
{
    if (!m_server) return;
    m_server->close();
    delete m_server;
    m_server = nullptr;
}

QString SingleInstance::defaultDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) return runtime;
    return QStringLiteral("/tmp/corvane-%1").arg(::getuid());
}

QString SingleInstance::lockPath() const { return m_directory + u'/' + m_name + QStringLiteral(".lock"); }
QString SingleInstance::socketPath() const { return m_directory + u'/' + m_name + QStringLiteral(".socket"); }

SingleInstance::Role SingleInstance::acquire()
{
    if (!ensureUserOnlyDirectory(m_directory)) {
        m_error = QStringLiteral("The folder %1 is not usable.").arg(m_directory);
        return Role::failed;
    }
    m_lock = std::make_unique<QLockFile>(lockPath());
    // A running program never goes stale by age; only a lock whose process is gone is.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) return Role::primary;
    if (m_lock->error() == QLockFile::LockFailedError) return Role::secondary;
    m_error = QStringLiteral("The lock %1 could not be taken.").arg(lockPath());
    return Role::failed;
}

bool SingleInstance::forward(const QString& message, std::chrono::milliseconds timeout) const
{
    QByteArray line = message.toUtf8();
    if (line.contains('\n') || line.size() + 1 > maxMessageBytes) return false;
    line.append('\n');
    const QByteArray path = QFile::encodeName(socketPath());
    const qint64 deadline = monotonicMs() + timeout.count();
    while (true) {
        if (sendOnce(path, line, deadline)) return true;
        if (monotonicMs() >= deadline) return false;
        // The primary may still be starting its server.
        ::usleep(50'000);
    }
}

bool SingleInstance::listen(std::function<void(const QString&)> onMessage)
{
    m_onMessage = std::move(onMessage);
    m_server = new QLocalServer;
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, a socket file still there was left by a program that died.
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath())) {
        m_error = m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); socket->deleteLater(); });
        timer->start(readTimeout);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QByteArray buffer = socket->property("corvane_buffer").toByteArray();
            buffer.append(socket->read(maxMessageBytes + 1 - buffer.size()));
            const qsizetype end = buffer.indexOf('\n');
            if (end < 0) {
                if (buffer.size() > maxMessageBytes) {
                    socket->abort();
                    socket->deleteLater();
                    return;
                }
                socket->setProperty("corvane_buffer", buffer);
                return;
            }
            std::optional<QString> message = decodeMessage(buffer.left(end + 1));
            if (!message) {
                socket->abort();
                socket->deleteLater();
                return;
            }
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            if (m_onMessage) m_onMessage(*message);
        });
    }
}

std::optional<QString> SingleInstance::decodeMessage(const QByteArray& bytes)
{
    if (bytes.size() > maxMessageBytes || !bytes.endsWith('\n')) return std::nullopt;
    const QByteArray line = bytes.left(bytes.size() - 1);
    if (line.isEmpty() || line.contains('\n') || line.contains('\0')) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(line);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

} // namespace corvane
