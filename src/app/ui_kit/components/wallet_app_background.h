#pragma once

#include <QWidget>

namespace corvane {

/// The page backdrop: a vertical wash from the brand colour at 8 % at the top edge to clear at
/// the bottom, under the child (which fills it). The page itself paints 0xFF070B14 below it.
class WalletAppBackground : public QWidget {
    Q_OBJECT
public:
    explicit WalletAppBackground(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_child;
};

} // namespace corvane
