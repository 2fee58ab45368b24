/*
 * Shows an image from a URL, an IPFS reference or a token logo, trying a list of candidate
 * addresses in turn until one loads. restart builds the list, and startLoad sends the current
 * candidate to loadRaster or loadSvg, which fetch on the UI thread's event loop and decode on a
 * worker. A failure or a timeout moves on to the next candidate, and m_generation makes late
 * results of earlier ones harmless. A loaded source is then drawn by a worker at the view's pixel
 * size into m_display, under its own run counter. showing() derives the visible state from these
 * fields, so children and painting follow it.
 */
#include "widgets/ipfs_fallback_image.h"

#include "core/image_sources.h"
#include "platform/http_client.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/theme.h"
#include "utils/outside_url.h"

#include <QBuffer>
#include <QCache>
#include <QCoro/QCoroFuture>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace corvane {

namespace {

// Only a URL from outside data goes through the outside policy; gateway and logo URLs come from
// settings.
QCoro::Task<std::optional<HttpResponse>> fetchCandidate(QString candidate, bool outsideData,
                                                        std::chrono::milliseconds timeout, qsizetype maxBytes)
{
    // The parameters are taken by value because the coroutine may outlive its caller's strings
    // while it waits; its frame keeps the copies.
    HttpRequest request;
    request.url = QUrl(candidate, QUrl::StrictMode);
    request.timeout = timeout;
    request.maxBodySize = maxBytes;
    if (outsideData) {
        auto checked = OutsideUrl::send(HttpClient::instance(), std::move(request));
        co_return co_await std::move(checked);
    }
    auto sending = HttpClient::instance().send(std::move(request));
    co_return co_await std::move(sending);
}


constexpr std::chrono::milliseconds kSvgRequestTimeout{3000};
constexpr std::chrono::milliseconds kRasterRequestTimeout{30000};
// Costs are counted in KiB, so this limit is 64 MiB of decoded pixels; loadRaster computes the
// cost of an entry in the same unit.
constexpr int kImageCacheKiB = 64 * 1024;

QCache<QString, QImage>& imageCache()
{
    static QCache<QString, QImage> cache(kImageCacheKiB);
    return cache;
}

/// Decodes at the size that covers `target` (a zero dimension is free), never above the
/// image's own size.
QImage decodeRaster(QByteArray bytes, QSize target)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize original = reader.size();
    if (original.isValid() && !original.isEmpty() && (target.width() > 0 || target.height() > 0)) {
        // The larger ratio wins so that both sides are covered: 4000x3000 for a 72x72 target gives
        // max(0.018, 0.024) = 0.024 and decodes at 96x72. With a target of 300x0 only the width
        // counts, giving 300x225. A scale of 1 or more leaves the reader at the original size.
        double scale = 0;
        if (target.width() > 0) scale = std::max(scale, double(target.width()) / original.width());
        if (target.height() > 0) scale = std::max(scale, double(target.height()) / original.height());
        if (scale > 0 && scale < 1) {
            reader.setScaledSize(QSize(std::max(1, int(std::lround(original.width() * scale))),
                                       std::max(1, int(std::lround(original.height() * scale)))));
        }
    }
    return reader.read();
}

/// The part of `source` (size) that fills `box` with fit cover, centred.
QRectF coverSource(const QSizeF& source, const QSizeF& box)
{
    if (source.isEmpty() || box.isEmpty()) return QRectF(QPointF(0, 0), source);
    // For a 200x100 source and a 50x50 box the scale is max(0.25, 0.5) = 0.5, so a 100x100 part is
    // shown, starting at x = 50, y = 0.
    const double scale = std::max(box.width() / source.width(), box.height() / source.height());
    const QSizeF shown(box.width() / scale, box.height() / scale);
    return QRectF(QPointF((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2), shown);
}

/// Where `source` (size) lands when it covers `box`, centred.
QRectF coverTarget(const QSizeF& source, const QRectF& box)
{
    if (source.isEmpty()) return box;
    // The counterpart of coverSource: it enlarges the target instead of cropping the source. A
    // 200x100 source over a 50x50 box at the origin lands at 100x50 with its left edge at -25, so
    // the caller has to clip.
    const double scale = std::max(box.width() / source.width(), box.height() / source.height());
    const QSizeF size(source.width() * scale, source.height() * scale);
    return QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

quint32 fnv1a(const QByteArray& bytes)
{
    quint32 hash = 2166136261u;
    for (const char c : bytes) {
        // The cast keeps bytes above 127 from being sign-extended into the upper bits where char
        // is signed. The multiplication wraps modulo 2^32, which unsigned arithmetic defines.
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return hash;
}

// Keeps references into the same document and inline images; sanitizeSvg drops every other href,
// including web addresses and relative paths.
bool keepsHref(const QString& value)
{
    const QString v = value.trimmed();
    return v.startsWith(u'#') || v.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive);
}

// Worker side: nothing below touches a widget.

/// The SVG document drawn with fit cover into an image of `pixels`; null when it does not parse.
QImage rasteriseSvg(QByteArray document, QSize pixels, qreal dpr)
{
    QSvgRenderer renderer(document);
    if (!renderer.isValid() || pixels.isEmpty()) return QImage();
    QSizeF source = renderer.viewBoxF().size();
    // A document without a usable viewBox is scaled by its default size instead.
    if (source.isEmpty()) source = renderer.defaultSize();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the drawing need not cover all of them.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        const QRectF box(QPointF(0, 0), QSizeF(pixels));
        painter.setClipRect(box);
        renderer.render(&painter, coverTarget(source, box));
    }
    // Set only after the painter is gone: with the ratio already on the image, the painter would
    // take the box of device pixels as logical units and draw too large.
    image.setDevicePixelRatio(dpr);
    return image;
}

// Result of the worker step for SVG. A document is present only together with a non-null image, so
// loadSvg tests the document alone.
struct PreparedSvg {
    std::optional<QByteArray> document;  ///< sanitised; none when refused or not drawable
    QImage image;
};

PreparedSvg prepareSvg(QByteArray text, QSize pixels, qreal dpr)
{
    PreparedSvg prepared;
    std::optional<QByteArray> clean = IpfsFallbackImage::sanitizeSvg(text);
    if (!clean) return prepared;
    prepared.image = rasteriseSvg(*clean, pixels, dpr);
    if (!prepared.image.isNull()) prepared.document = std::move(clean);
    return prepared;
}

/// The part of `source` that covers `pixels`, scaled to exactly that size.
QImage coverScaled(QImage source, QSize pixels, qreal dpr)
{
    if (source.isNull() || pixels.isEmpty()) return QImage();
    // toAlignedRect rounds outwards and may pass the edge by a pixel, which the intersection cuts
    // off. The crop already has the proportions of the target, give or take that rounding, so the
    // aspect ratio can be ignored when scaling.
    const QRect crop = coverSource(QSizeF(source.size()), QSizeF(pixels)).toAlignedRect().intersected(source.rect());
    QImage image = source.copy(crop).scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(dpr);
    return image;
}

} // namespace

IpfsFallbackImage::IpfsFallbackImage(Params params, QWidget* parent) : QWidget(parent), m_params(std::move(params))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_candidateLoaded) advanceCandidate();
    });
    m_ring = new ProgressRing(18, this);
    m_ring->hide();
    if (m_params.placeholder) {
        m_placeholder = m_params.placeholder;
        m_placeholder->setParent(this);
        m_placeholder->hide();
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Comes last because it reaches updateChildren, which uses the ring and the placeholder.
    restart();
}

IpfsFallbackImage::~IpfsFallbackImage() = default;

void IpfsFallbackImage::setParams(Params params)
{
    const bool sameSource = params.url == m_params.url && params.tokenAddress == m_params.tokenAddress &&
                            params.chainId == m_params.chainId && params.symbol == m_params.symbol;
    // The view owns its placeholder. Passing the same pointer again keeps it, while another
    // pointer or null deletes the old widget before the new one is adopted.
    if (params.placeholder != m_placeholder.data()) {
        delete m_placeholder.data();
        m_placeholder = params.placeholder;
        if (m_placeholder) {
            m_placeholder->setParent(this);
            m_placeholder->hide();
        }
    }
    m_params = std::move(params);
    // The size hint follows the width and height parameters, so the layout has to ask again even
    // when the source is unchanged.
    updateGeometry();
    // With the same source the loaded image and any running load are kept; only the placement and
    // the painting are refreshed.
    if (sameSource) {
        updateChildren();
        update();
        return;
    }
    restart();
}

// Derived on each call, never stored. Failure is tested first, and an empty list counts as
// failure, so a view without candidates goes straight to the fallback and never shows as loading.
IpfsFallbackImage::Showing IpfsFallbackImage::showing() const
{
    if (m_candidates.isEmpty() || m_lastFailed) return Showing::fallback;
    if (!m_image.isNull()) return Showing::raster;
    if (m_svgDocument) return Showing::svg;
    return Showing::loading;
}

qreal IpfsFallbackImage::letterFontSize() const
{
    const qreal base = m_params.width.value_or(m_params.height.value_or(24.0));
    // A 40 wide view gets 16.8; 20 would give 8.4 and is raised to 10, and 60 would give 25.2 and
    // is cut to 22.
    return std::clamp(base * 0.42, 10.0, 22.0);
}

QSize IpfsFallbackImage::sizeHint() const
{
    // One given dimension stands in for the missing one, so a width of 40 alone asks for 40x40;
    // with neither the hint is 24x24.
    const qreal w = m_params.width.value_or(m_params.height.value_or(24.0));
    const qreal h = m_params.height.value_or(m_params.width.value_or(24.0));
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

std::optional<QString> IpfsFallbackImage::extractStaticCidPath(const QString& url)
{
    // The longer prefix has to be tested first, or the second test would match it too and leave
    // "ipfs/" at the front of the path. The offsets 12 and 7 are the prefix lengths.
    if (url.startsWith(QLatin1String("ipfs://ipfs/"))) return url.mid(12);
    if (url.startsWith(QLatin1String("ipfs://"))) return url.mid(7);
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid()) return std::nullopt;
    QStringList segments = parsed.path(QUrl::FullyDecoded).split(u'/');
    if (!segments.isEmpty() && segments.first().isEmpty()) segments.removeFirst();
    // A path of /ipfs/abc/1.png yields "abc/1.png". The bound skips a final "ipfs" segment with
    // nothing behind it; after a trailing slash the result is an empty string, which
    // buildImageCandidates treats like no path.
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        if (segments[i] == QLatin1String("ipfs")) return segments.mid(i + 1).join(u'/');
    }
    return std::nullopt;
}

QStringList IpfsFallbackImage::buildImageCandidates(const QString& url, const QString& tokenAddress,
                                                    std::optional<qint64> chainId)
{
    QStringList candidates;
    const QString trimmed = url.trimmed();
    if (!trimmed.isEmpty()) {
        const std::optional<QString> path = extractStaticCidPath(trimmed);
        if (path && !path->isEmpty()) {
            // An IPFS reference is replaced by three gateway addresses, so even a full web address
            // with an /ipfs/ path is not requested at its own host.
            for (int i = 0; i < 3; ++i) candidates.append(ImageSources::gatewayUrl(i, *path).toString(QUrl::FullyEncoded));
        } else {
            candidates.append(trimmed);
        }
    }
    if (chainId) {
        if (const std::optional<QUrl> logo = ImageSources::logoRepositoryUrl(tokenAddress, *chainId)) {
            const QString text = logo->toString(QUrl::FullyEncoded);
            // The logo comes last, as a substitute when the reference fails, and is left out when
            // the reference already is that address, so it is not tried twice.
            if (!candidates.contains(text)) candidates.append(text);
        }
    }
    return candidates;
}

// Judged from the address text before any request; the type named in a response plays no part in
// choosing the loader.
bool IpfsFallbackImage::isSvgCandidate(const QString& candidate)
{
    const QString c = candidate.trimmed().toLower();
    if (c.isEmpty()) return false;
    return c.startsWith(QLatin1String("data:image/svg+xml")) || c.contains(QLatin1String("image/svg+xml")) ||
           c.endsWith(QLatin1String(".svg"));
}

QColor IpfsFallbackImage::fallbackColor(const QString& seed)
{
    QString text = seed.trimmed();
    if (text.isEmpty()) text = QStringLiteral("?");
    // The hash is read as signed and then widened to 64 bits, so that even the smallest 32-bit
    // value has an absolute value. A hash of 4294967295 becomes -1 and gives hue 1. The same seed
    // thus gets the same colour in every run.
    const qint64 hash = qint32(fnv1a(text.toUtf8()));
    const int hue = int(std::llabs(hash) % 360);
    return QColor::fromHsvF(hue / 360.0, 0.56, 0.72, 1.0);
}

std::optional<QByteArray> IpfsFallbackImage::decodeDataUrl(const QString& url, qsizetype maxBytes)
{
    if (!url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) return std::nullopt;
    const qsizetype comma = url.indexOf(u',');
    if (comma < 0) return std::nullopt;
    // Five is the length of "data:". For "data:image/png;base64,AAAA" the comma is at 21, so meta
    // is the 16 characters "image/png;base64".
    const QString meta = url.mid(5, comma - 5);
    const QStringView payload = QStringView(url).mid(comma + 1);
    // Bounds the work before anything is decoded. A percent-encoded byte takes three characters,
    // so a limit of 1000 bytes admits 3016 characters; the exact limit is checked on the decoded
    // bytes below.
    if (payload.size() > maxBytes * 3 + 16) return std::nullopt;
    QByteArray bytes;
    if (meta.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)) {
        // Percent escapes are undone first, since "+", "/" and "=" may arrive escaped. Spaces and
        // line breaks are then removed because the strict decoder would reject the whole text for
        // one of them.
        QByteArray encoded = QByteArray::fromPercentEncoding(payload.toLatin1());
        encoded.replace(' ', QByteArray()).replace('\n', QByteArray()).replace('\r', QByteArray());
        auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        bytes = std::move(*decoded);
    } else {
        bytes = QByteArray::fromPercentEncoding(payload.toUtf8());
    }
    if (bytes.size() > maxBytes) return std::nullopt;
    return bytes;
}

std::optional<QByteArray> IpfsFallbackImage::sanitizeSvg(const QByteArray& svg)
{
    // Copies the document token by token into a new one, so only what a case below writes can
    // reach the renderer.
    QXmlStreamReader reader(svg);
    // Prefixes and xmlns declarations then pass through as ordinary names and attributes, which
    // lets the copy keep them as written and the href test see names such as "xlink:href".
    reader.setNamespaceProcessing(false);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument: writer.writeStartDocument(); break;
        case QXmlStreamReader::EndDocument: writer.writeEndDocument(); break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference: return std::nullopt;
        case QXmlStreamReader::StartElement: {
            writer.writeStartElement(reader.qualifiedName().toString());
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                const QStringView name = attribute.qualifiedName();
                const bool isHref = name == QLatin1String("href") || name.endsWith(QLatin1String(":href"));
                // Drops only the attribute; the element stays, so the start and end tags still
                // match.
                if (isHref && !keepsHref(attribute.value().toString())) continue;
                writer.writeAttribute(name.toString(), attribute.value().toString());
            }
            break;
        }
        case QXmlStreamReader::EndElement: writer.writeEndElement(); break;
        case QXmlStreamReader::Characters:
            if (reader.isCDATA()) {
                writer.writeCDATA(reader.text().toString());
            } else {
                writer.writeCharacters(reader.text().toString());
            }
            break;
        default: break;  // comments and processing instructions are dropped
        }
    }
    // A parse error also ends the loop, so what has been written may be just the beginning of a
    // document and is discarded.
    if (reader.hasError()) return std::nullopt;
    // Entity declarations can only come with a DOCTYPE; refuse the word itself as well, so no
    // parser further down ever sees one.
    if (out.contains("<!ENTITY") || out.contains("<!DOCTYPE")) return std::nullopt;
    return out;
}

void IpfsFallbackImage::paintImageNotSupported(QPainter& painter, const QRectF& rect, const QColor& color)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0) return;
    // All measures are on a grid of 24 units over the shorter side: at 48 pixels a unit is 2, the
    // stroke 4 wide and the frame inset by 6.
    const qreal u = side / 24.0;
    const QRectF square(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF frame = square.adjusted(3 * u, 3 * u, -3 * u, -3 * u);
    painter.drawRoundedRect(frame, 2 * u, 2 * u);
    // Mountains of a picture, crossed out.
    QPainterPath hills;
    hills.moveTo(frame.left() + 3 * u, frame.bottom() - 4 * u);
    hills.lineTo(frame.left() + 7 * u, frame.bottom() - 9 * u);
    hills.lineTo(frame.left() + 10 * u, frame.bottom() - 6 * u);
    hills.lineTo(frame.left() + 12 * u, frame.bottom() - 8 * u);
    hills.lineTo(frame.right() - 3 * u, frame.bottom() - 4 * u);
    painter.drawPath(hills);
    painter.drawLine(square.topLeft() + QPointF(2 * u, 2 * u), square.bottomRight() - QPointF(2 * u, 2 * u));
    painter.restore();
}

void IpfsFallbackImage::clearImageCache()
{
    imageCache().clear();
}

void IpfsFallbackImage::restart()
{
    m_candidates = buildImageCandidates(m_params.url, m_params.tokenAddress.value_or(QString()), m_params.chainId);
    m_index = 0;
    // The reset has to precede startLoad, which hands the new generation to the loader. The timer
    // is armed before the load so that a cache hit, which finishes inside startLoad, can stop it.
    resetCandidateState();
    armCandidateTimeout();
    startLoad();
    update();
}

void IpfsFallbackImage::resetCandidateState()
{
    // Everything still running for the previous candidate carries the old number and drops its
    // result when it resumes.
    ++m_generation;
    m_candidateLoaded = false;
    m_lastFailed = false;
    m_image = QImage();
    m_svgDocument.reset();
    m_display = QImage();
    m_displayPixels = QSize();
    // Cleared together with the new run number: the old drawing will be ignored and so never
    // clears this itself, and a leftover value would make requestDisplay wait forever.
    m_renderingFor.reset();
    ++m_renderRun;
    updateChildren();
}

void IpfsFallbackImage::armCandidateTimeout()
{
    // Stopped even when the list is empty, so a timer from the previous source cannot fire for
    // this one.
    m_timer.stop();
    if (!m_candidates.isEmpty()) m_timer.start(m_params.candidateTimeout);
}

void IpfsFallbackImage::advanceCandidate()
{
    if (m_index + 1 < m_candidates.size()) {
        ++m_index;
        resetCandidateState();
        update();
        armCandidateTimeout();
        startLoad();
    } else {
        // The last candidate gets no time limit: it ends by loading or failing.
        markCandidateLoaded();
    }
}

void IpfsFallbackImage::markCandidateLoaded()
{
    // Means that the candidate is no longer timed, not that an image exists: it is also set after
    // the last candidate fails or outlasts its time, and in the latter case the view goes on
    // showing as loading.
    m_candidateLoaded = true;
    m_timer.stop();
}

void IpfsFallbackImage::candidateFailed(quint64 generation)
{
    // A candidate given up after its timeout may still fail later; without this test it would skip
    // the candidate now being tried.
    if (generation != m_generation) return;
    if (m_index + 1 >= m_candidates.size()) {
        m_lastFailed = true;
        markCandidateLoaded();
        updateChildren();
        update();
        return;
    }
    // Loaders can fail before their first wait, while startLoad is still on the stack, so the next
    // step goes through the event loop instead of nesting. The generation is tested again because
    // the timer or new parameters may have moved on in between.
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_generation) advanceCandidate();
    });
}

void IpfsFallbackImage::startLoad()
{
    if (m_candidates.isEmpty()) return;
    const QString candidate = m_candidates[m_index];
    // Only the reference itself is outside data; gateway and logo URLs are built on settings.
    const bool outsideData = candidate == m_params.url.trimmed();
    if (isSvgCandidate(candidate)) {
        loadSvg(candidate, outsideData, m_generation);
    } else {
        loadRaster(candidate, outsideData, m_generation);
    }
}

QSize IpfsFallbackImage::decodeSize() const
{
    // Three pixels per logical unit, so a width of 48 decodes for 144. Zero marks a free side, and
    // with both sides zero decodeRaster keeps the original size.
    return QSize(m_params.width ? int(std::lround(*m_params.width * 3)) : 0,
                 m_params.height ? int(std::lround(*m_params.height * 3)) : 0);
}

QCoro::Task<void> IpfsFallbackImage::loadRaster(QString candidate, bool outsideData, quint64 generation)
{
    QPointer<IpfsFallbackImage> self(this);
    const QSize target = decodeSize();
    // The target size is part of the key because the decoded pixels depend on it; a larger view
    // must not receive the small copy.
    const QString cacheKey = candidate + u'@' + QString::number(target.width()) + u'x' + QString::number(target.height());
    if (const QImage* cached = imageCache().object(cacheKey)) {
        // Copied at once, since the cache keeps ownership and may delete the entry on a later
        // insert. Nothing has been awaited yet, so no generation test is needed.
        m_image = *cached;
        markCandidateLoaded();
        updateChildren();
        requestDisplay();
        update();
        co_return;
    }
    QByteArray bytes;
    if (candidate.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        std::optional<QByteArray> decoded = decodeDataUrl(candidate, kOutsideRasterMaxBytes);
        if (!decoded) {
            candidateFailed(generation);
            co_return;
        }
        bytes = std::move(*decoded);
    } else {
        auto fetching = fetchCandidate(candidate, outsideData, kRasterRequestTimeout, kOutsideRasterMaxBytes);
        std::optional<HttpResponse> response = co_await std::move(fetching);
        // Needed after every wait: the widget may be gone or on to another candidate. The pointer
        // comes first because m_generation is a member.
        if (!self || generation != m_generation) co_return;
        if (!response || !response->answered() || response->status != 200) {
            candidateFailed(generation);
            co_return;
        }
        bytes = std::move(response->body);
    }
    // Decoding a large image would stall the UI thread.
    auto decoding = QtConcurrent::run(decodeRaster, std::move(bytes), target);
    QImage image = co_await std::move(decoding);
    if (!self || generation != m_generation) co_return;
    if (image.isNull()) {
        candidateFailed(generation);
        co_return;
    }
    // The cache owns the new object and may delete it at once if it exceeds the limit, so the view
    // uses its own image. Adding 1 keeps small images from costing nothing: 100x100 at four bytes
    // a pixel is 40000 bytes and costs 40.
    imageCache().insert(cacheKey, new QImage(image), int(image.sizeInBytes() / 1024) + 1);
    m_image = std::move(image);
    markCandidateLoaded();
    updateChildren();
    requestDisplay();
    update();
}

// Follows the same steps as loadRaster with a shorter request timeout and without the cache. It
// delivers a finished first drawing along with the document.
QCoro::Task<void> IpfsFallbackImage::loadSvg(QString candidate, bool outsideData, quint64 generation)
{
    QPointer<IpfsFallbackImage> self(this);
    candidate = candidate.trimmed();
    QByteArray text;
    if (candidate.isEmpty()) {
        candidateFailed(generation);
        co_return;
    }
    if (candidate.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        std::optional<QByteArray> decoded = decodeDataUrl(candidate, kOutsideDocumentMaxBytes);
        if (!decoded) {
            candidateFailed(generation);
            co_return;
        }
        text = std::move(*decoded);
    } else {
        auto fetching = fetchCandidate(candidate, outsideData, kSvgRequestTimeout, kOutsideDocumentMaxBytes);
        std::optional<HttpResponse> response = co_await std::move(fetching);
        if (!self || generation != m_generation) co_return;
        if (!response || !response->answered() || response->status != 200) {
            candidateFailed(generation);
            co_return;
        }
        text = std::move(response->body);
    }
    // An empty or blank body counts as a failure, so the next candidate gets its turn without a
    // trip to the worker.
    if (text.trimmed().isEmpty()) {
        candidateFailed(generation);
        co_return;
    }
    // Sanitising, parsing and drawing a large document would stall the UI thread: all three
    // run on a worker, once, at the view's size.
    const QSize pixels = displayPixels();
    // The size and pixel ratio are read here on the UI thread and passed by value, since the
    // worker must not touch the widget.
    auto preparing = QtConcurrent::run(prepareSvg, std::move(text), pixels, devicePixelRatioF());
    PreparedSvg prepared = co_await std::move(preparing);
    if (!self || generation != m_generation) co_return;
    if (!prepared.document) {
        candidateFailed(generation);
        co_return;
    }
    m_svgDocument = std::move(prepared.document);
    m_display = std::move(prepared.image);
    // Records the size the drawing was made for, not the current one; if the view was resized
    // meanwhile, the requestDisplay call below sees the difference and draws again.
    m_displayPixels = pixels;
    markCandidateLoaded();
    updateChildren();
    update();
    requestDisplay();
}

QSize IpfsFallbackImage::displayPixels() const
{
    // Before the first layout the view may have no area, so the hint stands in. Rounding up and
    // the minimum of 1 keep the result a valid image size: 24 at a ratio of 1.5 gives 36.
    const QSize logical = size().isEmpty() ? sizeHint() : size();
    return QSize(std::max(1, int(std::ceil(logical.width() * devicePixelRatioF()))),
                 std::max(1, int(std::ceil(logical.height() * devicePixelRatioF()))));
}

void IpfsFallbackImage::requestDisplay()
{
    if (!m_svgDocument && m_image.isNull()) return;
    // One drawing at a time; the one running checks the size again when it ends.
    if (m_renderingFor) return;
    const QSize pixels = displayPixels();
    // A drawing of the right size is kept, so repeated calls, such as the one after loadSvg, cost
    // nothing.
    if (!m_display.isNull() && m_displayPixels == pixels) return;
    m_renderingFor = pixels;
    renderDisplay(++m_renderRun, pixels);
}

QCoro::Task<void> IpfsFallbackImage::renderDisplay(quint64 run, QSize pixels)
{
    QPointer<IpfsFallbackImage> self(this);
    const qreal dpr = devicePixelRatioF();
    // The document or image is handed over as a shared copy, so the members may be replaced while
    // the worker draws.
    QFuture<QImage> drawing = m_svgDocument ? QtConcurrent::run(rasteriseSvg, *m_svgDocument, pixels, dpr)
                                            : QtConcurrent::run(coverScaled, m_image, pixels, dpr);
    QImage image = co_await std::move(drawing);
    // A stale run leaves m_renderingFor alone, because by now it may belong to a newer drawing.
    if (!self || run != m_renderRun) co_return;
    m_renderingFor.reset();
    if (!image.isNull()) {
        m_display = std::move(image);
        m_displayPixels = pixels;
        update();
    }
    // Catches resizes that requestDisplay turned away while this drawing ran. At an unchanged size
    // it stops here, so a null drawing is not repeated endlessly.
    if (displayPixels() != pixels) requestDisplay();
}

QRectF IpfsFallbackImage::boxRect() const
{
    const QRectF area = rect();
    // A given size is limited to the widget's area and centred: a width of 40 in a view 100 wide
    // starts at 30.
    const QSizeF size(m_params.width ? std::min<qreal>(*m_params.width, area.width()) : area.width(),
                      m_params.height ? std::min<qreal>(*m_params.height, area.height()) : area.height());
    return QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

QString IpfsFallbackImage::fallbackSeed() const
{
    // The token address is preferred, so a token keeps its colour when its image URL changes.
    return m_params.tokenAddress ? *m_params.tokenAddress : m_params.url;
}

void IpfsFallbackImage::updateChildren()
{
    const Showing now = showing();
    const bool hasSymbol = m_params.symbol && !m_params.symbol->trimmed().isEmpty();
    // The placeholder covers loading and also a failure without a symbol; with a symbol, the
    // letter on its disc takes over. The ring below appears only while loading and only when there
    // is no placeholder.
    const bool showPlaceholder = m_placeholder && (now == Showing::loading || (now == Showing::fallback && !hasSymbol));
    if (m_placeholder) {
        m_placeholder->adjustSize();
        const QSize s = m_placeholder->sizeHint().boundedTo(size());
        m_placeholder->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
        m_placeholder->setVisible(showPlaceholder);
    }
    m_ring->setGeometry((width() - 18) / 2, (height() - 18) / 2, 18, 18);
    m_ring->setVisible(now == Showing::loading && !m_placeholder);
}

void IpfsFallbackImage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateChildren();
    requestDisplay();
}

void IpfsFallbackImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    switch (showing()) {
    case Showing::raster:
        if (!m_display.isNull()) {
            // Copies made by coverScaled already have the view's proportions, so they are drawn
            // without another crop.
            painter.drawImage(QRectF(rect()), m_display);
        } else if (qint64(m_image.width()) * m_image.height() <= 4 * qint64(width()) * height()) {
            // A small image is drawn at once, until its copy at the view's size is ready.
            painter.drawImage(QRectF(rect()), m_image, coverSource(m_image.size(), size()));
        }
        break;
    case Showing::svg:
        // Drawn on a worker at the view's size; a stale size is only stretched until the next
        // drawing arrives.
        painter.drawImage(QRectF(rect()), m_display);
        break;
    case Showing::fallback: {
        const QString symbol = m_params.symbol.value_or(QString()).trimmed();
        const QRectF box = boxRect();
        if (!symbol.isEmpty()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(fallbackColor(fallbackSeed()));
            painter.drawEllipse(box);
            // Works on code points, not UTF-16 units, so a symbol that begins with an emoji is not
            // cut through a surrogate pair.
            const QList<uint> codePoints = symbol.toUcs4();
            const QString letter = QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), 1).toUpper();
            QFont font = Theme::current().font(TextStyle{letterFontSize(), 700, 0, 0, Qt::white});
            // Fractional sizes (16.8) are kept: points at this device's resolution.
            font.setPointSizeF(letterFontSize() * 72.0 / std::max(1, logicalDpiY()));
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(box, Qt::AlignCenter, letter);
        } else if (!m_placeholder) {
            const QRectF icon(box.center() - QPointF(12, 12), QSizeF(24, 24));
            // In a box smaller than 24 the icon is clipped to the box and drawn smaller, as its
            // measures follow the shorter side.
            paintImageNotSupported(painter, icon.intersected(box), Theme::current().onSurfaceVariant);
        }
        break;
    }
    case Showing::loading: break;
    }
}

} // namespace corvane
