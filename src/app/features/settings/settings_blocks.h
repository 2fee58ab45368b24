#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

namespace corvane::settings_blocks {

/// Runs `task` to its end without a caller: the settings rows that report nothing on failure
/// start their wallet operations this way.
QCoro::Task<void> runQuietly(QCoro::Task<void> task);

/// A filled circle of `radius` with a short bold text in its middle.
class LetterCircle : public QWidget {
    Q_OBJECT
public:
    LetterCircle(QString text, QColor fill, int radius, QWidget* parent = nullptr);
    const QString& text() const { return m_text; }
    const QColor& fill() const { return m_fill; }
    QSize sizeHint() const override { return {2 * m_radius, 2 * m_radius}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_fill;
    int m_radius;
};

} // namespace corvane::settings_blocks
