#include "core/qr/qr_image_decoder.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

// Text as UTF-8, not the older wide-string form.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <string>
#include <vector>

namespace corvane {

namespace {

using Outcome = QrImageDecoder::Outcome;

bool withinBounds(const QSize& size)
{
    if (!size.isValid() || size.isEmpty()) return true;  // unknown here: the reader's own limit applies
    return size.width() <= QrImageDecoder::kMaxSide && size.height() <= QrImageDecoder::kMaxSide &&
           qint64(size.width()) * size.height() <= QrImageDecoder::kMaxPixels;
}

/// Reads the pixels of `reader` once its header says they are within bounds.
QrImageDecoder::Result readAndDecode(QImageReader& reader)
{
    // An image whose header lies about its size is still cut off by the reader's own limit.
    reader.setAllocationLimit(int((QrImageDecoder::kMaxPixels * 4) / (1024 * 1024)) + 1);
    if (!withinBounds(reader.size())) return {Outcome::tooLarge, {}};
    QImage image;
    if (!reader.read(&image) || image.isNull()) return {Outcome::unreadable, {}};
    return QrImageDecoder::decodeImage(image);
}

} // namespace

QString QrImageDecoder::Result::message() const
{
    switch (outcome) {
    case Outcome::decoded: return {};
    case Outcome::noCode: return QStringLiteral("No QR code found in this image.");
    case Outcome::unreadable: return QStringLiteral("This image could not be read.");
    case Outcome::severalCodes: return QStringLiteral("Several QR codes found in this image. Crop it to one.");
    case Outcome::tooLarge:
        return QStringLiteral("This image is too large. Use one under 20 MB and 8192 pixels a side.");
    }
    return {};
}

QrImageDecoder::Result QrImageDecoder::decodeImage(const QImage& image)
{
    if (image.isNull()) return {Outcome::unreadable, {}};
    if (!withinBounds(image.size())) return {Outcome::tooLarge, {}};
    // Transparent pixels count as white paper, as they show on screen.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter p(&flat);
        p.drawImage(0, 0, image);
    }
    const QImage grey = flat.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::MicroQRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setTryDownscale(true);
    hints.setMaxNumberOfSymbols(kMaxSymbols);
    const ZXing::Results results = ZXing::ReadBarcodes(view, hints);
    QStringList texts;
    for (const ZXing::Result& r : results) {
        if (!r.isValid()) continue;
        const QString text = QString::fromStdString(r.text());
        if (!texts.contains(text)) texts.append(text);
    }
    if (texts.isEmpty()) return {Outcome::noCode, {}};
    // The same code twice (a printed sheet with a repeat) still names one payment.
    if (texts.size() > 1) return {Outcome::severalCodes, {}};
    return {Outcome::decoded, texts.first()};
}

QrImageDecoder::Result QrImageDecoder::decodeFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable()) return {Outcome::unreadable, {}};
    if (info.size() > kMaxFileBytes) return {Outcome::tooLarge, {}};
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return readAndDecode(reader);
}

QrImageDecoder::Result QrImageDecoder::decodeEncoded(const QByteArray& bytes)
{
    if (bytes.size() > kMaxFileBytes) return {Outcome::tooLarge, {}};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return readAndDecode(reader);
}

QCoro::Task<QrImageDecoder::Result> QrImageDecoder::decodeFileAsync(QString path)
{
    // The future is a local: GCC 12 mishandles a lambda temporary inside a co_await.
    QFuture<Result> future = QtConcurrent::run([path] { return decodeFile(path); });
    const Result result = co_await future;
    co_return result;
}

QCoro::Task<QrImageDecoder::Result> QrImageDecoder::decodeImageAsync(QImage image)
{
    QFuture<Result> future = QtConcurrent::run([image] { return decodeImage(image); });
    const Result result = co_await future;
    co_return result;
}

} // namespace corvane
