#pragma once

#include <QWidget>

namespace corvane {

/// A small fully rounded status pill: an icon, a gap of 6 and the label (label-medium, weight
/// 800). Active look (`locked` false): a brand-colour dot and label on a brand tint; locked
/// look: a grey lock and a white label on a faint white fill.
class PremiumStateChip : public QWidget {
    Q_OBJECT
public:
    PremiumStateChip(const QString& label, bool locked, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    bool isLocked() const { return m_locked; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    int iconSize() const { return m_locked ? 13 : 10; }

    QString m_label;
    bool m_locked;
};

} // namespace corvane
