#pragma once

#include "core/qr/qr_image_decoder.h"
#include "features/qr/qr_camera_source.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

class QLineEdit;

namespace corvane {

class ProgressRing;
class StyledLabel;
class FilledButton;

/// The screen every scan action opens to get the text of a QR code. Without a camera the
/// user types or pastes the value, or reads it from an image: one opened from a file, an
/// image on the clipboard, or one dropped on the screen. It closes with the value, trimmed,
/// as its route's result, and hands back at most one value; leaving with back gives nothing.
/// It never checks what the text means: each caller does.
class QrScannerScreen : public QWidget {
    Q_OBJECT
public:
    explicit QrScannerScreen(std::shared_ptr<QrCameraSource> camera = std::make_shared<NoQrCameraSource>(),
                             QWidget* parent = nullptr);

    /// Where the handed-back value goes; by default the page's route is closed with it.
    void setOnValue(std::function<void(const QString&)> onValue) { m_onValue = std::move(onValue); }

    QLineEdit* field() const { return m_field; }
    /// The message of the last image that gave no value (empty when none is shown).
    QString imageMessage() const;
    bool isDecoding() const { return m_decoding; }
    bool isHandled() const { return m_handled; }

Q_SIGNALS:
    /// An image read ended (with a value or a message).
    void imageDecoded();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void handleValue(const QString& text);
    void submitManualEntry();
    QCoro::Task<void> pasteFromClipboard();
    QCoro::Task<void> openImage();
    QCoro::Task<void> decodeAndHandle(QCoro::Task<QrImageDecoder::Result> decoding);
    void showImageMessage(const QString& message);

    std::shared_ptr<QrCameraSource> m_camera;
    std::function<void(const QString&)> m_onValue;
    bool m_handled = false;
    bool m_decoding = false;
    QLineEdit* m_field = nullptr;
    StyledLabel* m_message = nullptr;
    ProgressRing* m_progress = nullptr;
};

} // namespace corvane
