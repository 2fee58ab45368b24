#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

namespace corvane {

/// Reads the text of the one QR code in an image: a file the user picked or dropped, or an
/// image on the clipboard. Images come from outside, so they are bounded before any pixel is
/// decoded: a file above 20 MB, or an image above 8192 pixels a side or 40 million pixels, is
/// refused unread. Two different codes in one image are refused too: guessing which of them
/// pays would be a guess with the user's money.
class QrImageDecoder {
public:
    static constexpr qint64 kMaxFileBytes = 20 * 1024 * 1024;
    static constexpr int kMaxSide = 8192;
    static constexpr qint64 kMaxPixels = 40'000'000;
    /// Codes looked for in one image; more than one different text is refused anyway.
    static constexpr int kMaxSymbols = 4;

    enum class Outcome { decoded, noCode, unreadable, severalCodes, tooLarge };

    struct Result {
        Outcome outcome = Outcome::noCode;
        /// The code's text, for `decoded` only.
        QString text{};
        /// What the user is told for every outcome but `decoded` (empty then).
        QString message() const;
        bool operator==(const Result&) const = default;
    };

    /// The image's code. Runs on the calling thread.
    static Result decodeImage(const QImage& image);
    /// The code of the image file at `path`: its size and dimensions are checked before the
    /// pixels are read.
    static Result decodeFile(const QString& path);
    /// The code of an encoded image (PNG, JPEG, …) held in memory, bounded the same way.
    static Result decodeEncoded(const QByteArray& bytes);

    /// The same on a worker thread, so a large image does not stall the screen.
    static QCoro::Task<Result> decodeFileAsync(QString path);
    static QCoro::Task<Result> decodeImageAsync(QImage image);
};

} // namespace corvane
