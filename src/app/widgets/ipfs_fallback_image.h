#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

class QPainter;

namespace corvane {

class ProgressRing;

/// The one image view for token logos and NFT artwork. From an image reference (and
/// optionally a token's address and chain) it derives candidate URLs (three IPFS gateways for
/// IPFS content, then the token-logo repository), tries them in turn with a time limit per
/// candidate, draws raster images and SVG with fit cover, and when all fail shows a coloured
/// disc with the symbol's first letter, the placeholder, or an image-not-supported icon.
///
/// URLs that come from the data itself pass the outside-URL policy before any request; the
/// gateways and the logo repository are the program's own settings. Decoding, sanitising,
/// parsing and drawing run on a worker at the view's size (again when the size changes), so
/// paint only copies an image.
class IpfsFallbackImage : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString url;
        std::optional<qreal> width;
        std::optional<qreal> height;
        /// Shown while a candidate loads and as the last fallback without a symbol; the view
        /// takes ownership.
        QWidget* placeholder = nullptr;
        std::optional<QString> symbol;
        std::optional<QString> tokenAddress;
        std::optional<qint64> chainId;
        std::chrono::milliseconds candidateTimeout{3000};
    };

    /// What the view draws now.
    enum class Showing { loading, raster, svg, fallback };

    explicit IpfsFallbackImage(Params params, QWidget* parent = nullptr);
    ~IpfsFallbackImage() override;

    /// New parameters: with the same url, address, chain and symbol only a redraw follows;
    /// otherwise the candidates are rebuilt and tried from the first again.
    void setParams(Params params);
    const Params& params() const { return m_params; }

    const QStringList& candidates() const { return m_candidates; }
    int candidateIndex() const { return m_index; }
    bool isCandidateTimerActive() const { return m_timer.isActive(); }
    Showing showing() const;
    /// The size the current raster image was decoded at (empty when none is shown).
    QSize decodedImageSize() const { return m_image.size(); }
    /// The device pixels of the image that paint copies now (empty when none is ready).
    QSize displayedPixels() const { return m_display.isNull() ? QSize() : m_displayPixels; }
    /// The letter fallback's font size: 0.42 × width (else height, else 24), within 10..22.
    qreal letterFontSize() const;

    QSize sizeHint() const override;

    /// Candidate URLs for an image reference: the three gateway URLs of its IPFS content path
    /// (the reference itself is then no candidate), else the trimmed reference; then the
    /// logo-repository URL when there is one and it is not already listed.
    static QStringList buildImageCandidates(const QString& url, const QString& tokenAddress,
                                            std::optional<qint64> chainId);
    /// The IPFS content path of a reference: after "ipfs://ipfs/" or "ipfs://", or the path
    /// segments after the first "ipfs" segment that is not the last one; else nothing.
    static std::optional<QString> extractStaticCidPath(const QString& url);
    static bool isSvgCandidate(const QString& candidate);
    /// A stable colour for a seed text: hue from its hash, saturation 0.56, value 0.72.
    static QColor fallbackColor(const QString& seed);
    /// The bytes of a "data:" URL (RFC 2397: Base64 or percent-encoded), or nothing.
    static std::optional<QByteArray> decodeDataUrl(const QString& url, qsizetype maxBytes);
    /// SVG text without outside references: nothing for a document with a DOCTYPE or ENTITY
    /// or that is not well-formed; every "href" that is not "#…" or "data:image/…" removed.
    static std::optional<QByteArray> sanitizeSvg(const QByteArray& svg);
    /// The outlined image-not-supported icon, centred in `rect`.
    static void paintImageNotSupported(QPainter& painter, const QRectF& rect, const QColor& color);

    /// Forgets every decoded image of the process-wide cache.
    static void clearImageCache();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void restart();
    void resetCandidateState();
    void armCandidateTimeout();
    void advanceCandidate();
    void markCandidateLoaded();
    void candidateFailed(quint64 generation);
    void startLoad();
    QCoro::Task<void> loadRaster(QString candidate, bool outsideData, quint64 generation);
    QCoro::Task<void> loadSvg(QString candidate, bool outsideData, quint64 generation);
    /// The device pixels of the view (its size hint before it has a size).
    QSize displayPixels() const;
    /// Draws the current image at the view's size on a worker, unless it already is.
    void requestDisplay();
    QCoro::Task<void> renderDisplay(quint64 run, QSize pixels);
    void updateChildren();
    QRectF boxRect() const;
    QSize decodeSize() const;
    QString fallbackSeed() const;

    Params m_params;
    QStringList m_candidates;
    int m_index = 0;
    bool m_candidateLoaded = false;
    bool m_lastFailed = false;
    quint64 m_generation = 0;
    QImage m_image;
    /// The current candidate's sanitised SVG, once it has been drawn.
    std::optional<QByteArray> m_svgDocument;
    /// What paint copies: the image or the SVG drawn at `m_displayPixels`.
    QImage m_display;
    QSize m_displayPixels;
    std::optional<QSize> m_renderingFor;
    quint64 m_renderRun = 0;
    QTimer m_timer;
    QPointer<QWidget> m_placeholder;
    ProgressRing* m_ring = nullptr;
};

} // namespace corvane
