#pragma once

#include "utils/qr_utils.h"

#include <QVariantAnimation>
#include <QWidget>
#include <optional>

namespace corvane {

/// A QR code of a text, size × size, dark modules on white with a quiet zone of four modules.
/// A blank text (the caller still waits for an address) shows a progress ring instead. The
/// code is of the untrimmed text.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int quietZone = 4;

    QrCodeView(const QString& text, int size, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    /// The modules painted, or nothing while waiting (blank text) or when the text is too long
    /// for a QR code.
    const std::optional<QrMatrix>& matrix() const { return m_matrix; }
    bool showsProgress() const { return m_text.trimmed().isEmpty(); }
    /// Where module (0, 0) starts and the side of one module, in widget pixels.
    QRectF moduleRect(int x, int y) const;

    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString m_text;
    int m_size;
    std::optional<QrMatrix> m_matrix;
    qreal m_spin = 0;
    QVariantAnimation m_spinner;
};

/// The receive screen's QR code of `text` at `size` points.
QrCodeView* buildQrCode(const QString& text, int size, QWidget* parent = nullptr);

} // namespace corvane
