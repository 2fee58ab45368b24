#pragma once

#include "ui_kit/pressable.h"

#include <functional>

namespace corvane {

/// The 32-unit bar under the browser's toolbar while the site is connected through the
/// injected Ethereum provider: a green dot, "Connected · " and the network's name, and the
/// shortened address in a pill. A tap anywhere runs the tap action.
class ConnectionStatusBar : public Pressable {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;

    explicit ConnectionStatusBar(std::function<void()> onTap, QWidget* parent = nullptr);

    void setConnection(const QString& networkName, const QString& address);
    const QString& networkName() const { return m_network; }
    const QString& address() const { return m_address; }
    /// "Connected · " and the network name.
    QString label() const;
    /// Trimmed; more than 12 characters become the first 6, "…" and the last 4.
    static QString shortAddress(const QString& address);

    QSize sizeHint() const override { return {360, kHeight}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintContent(QPainter& painter) override;

private:
    QString m_network;
    QString m_address;
};

} // namespace corvane
