#pragma once

#include <QMetaObject>
#include <QObject>

namespace corvane {

/// Whether the application is offline, for the root view and the offline notice. It reports
/// online and checked from its construction on (the first notification comes on the next turn
/// of the event loop, so listeners connected right after construction see it), then follows
/// the platform's connectivity: only a plain "no link" counts as offline.
class NetworkStatusProvider : public QObject {
    Q_OBJECT
public:
    explicit NetworkStatusProvider(QObject* parent = nullptr);
    ~NetworkStatusProvider() override;

    bool isOffline() const { return m_isOffline; }
    bool hasChecked() const { return m_hasChecked; }

Q_SIGNALS:
    void changed();

private:
    void bootstrap();
    void setOffline(bool offline);

    bool m_isOffline = false;
    bool m_hasChecked = false;
    QMetaObject::Connection m_subscription;
};

} // namespace corvane
