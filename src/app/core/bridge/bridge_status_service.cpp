#include "core/bridge/bridge_status_service.h"

#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "utils/async_mutex.h"

#include <QCoro/QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

namespace corvane {

const QString BridgeStatusService::kSimulationSource = QStringLiteral("Simulation timeline");
const QString BridgeStatusService::kSimulationTimeoutReason = QStringLiteral("Route timeout. Funds may still arrive later.");

namespace {

constexpr qint64 kSecondUs = 1'000'000;
constexpr qint64 kMinuteUs = 60 * kSecondUs;

/// What the stored text holds: the records that read, and the elements that do not, as they
/// were.
struct StoredHistory {
    QList<BridgeTransferModel> readable;
    QJsonArray unreadable;
    std::optional<QString> unreadableText;  ///< the whole text, when it is not a JSON array
};

/// The stored text; nothing when there is none or the store cannot be read.
std::optional<QString> storedText()
{
    try {
        return PreferencesStore::instance().getString(QString::fromLatin1(BridgeStatusService::storageKey));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// What `text` holds. Touches nothing but its argument, so it may run on a worker.
StoredHistory decodeStored(const std::optional<QString>& text)
{
    StoredHistory stored;
    if (!text || text->isEmpty()) return stored;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        stored.unreadableText = *text;
        return stored;
    }
    const QJsonArray elements = document.array();
    stored.readable.reserve(elements.size());
    for (const QJsonValue& element : elements) {
        if (!element.isObject()) {
            stored.unreadable.append(element);
            continue;
        }
        try {
            stored.readable.append(BridgeTransferModel::fromJson(element.toObject()));
        } catch (const std::exception&) {
            stored.unreadable.append(element);
        }
    }
    return stored;
}

StoredHistory readStored() { return decodeStored(storedText()); }

void sortNewestFirst(QList<BridgeTransferModel>& transfers)
{
    std::stable_sort(transfers.begin(), transfers.end(), [](const BridgeTransferModel& a, const BridgeTransferModel& b) {
        return a.createdAtUs() > b.createdAtUs();
    });
}

void persist(const QList<BridgeTransferModel>& transfers, const QJsonArray& unreadable)
{
    QByteArray text("[");
    for (const BridgeTransferModel& t : transfers) {
        if (text.size() > 1) text.append(',');
        text.append(t.toJsonText());
    }
    // Elements this version cannot read stay, so a newer or repaired reader still finds them.
    for (const QJsonValue& v : unreadable) {
        if (text.size() > 1) text.append(',');
        const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        text.append(wrapped.mid(1, wrapped.size() - 2));
    }
    text.append(']');
    PreferencesStore::instance().setString(QString::fromLatin1(BridgeStatusService::storageKey), QString::fromUtf8(text));
}

} // namespace

AsyncMutex& BridgeStatusService::writer()
{
    static AsyncMutex mutex;
    return mutex;
}

QList<BridgeTransferModel> BridgeStatusService::progressTimedStates(QList<BridgeTransferModel> transfers, qint64 nowUs)
{
    for (BridgeTransferModel& t : transfers) {
        if (!t.isSimulated || !isOpenBridgeTransferStatus(t.status)) continue;
        const qint64 ageUs = nowUs - t.createdAtUs();
        if (ageUs / kMinuteUs >= 15) {
            t = t.copyWith(BridgeTransferStatus::failed, kSimulationSource, nowUs, std::nullopt, kSimulationTimeoutReason);
        } else if (ageUs / kMinuteUs >= 2) {
            t = t.copyWith(BridgeTransferStatus::completed, kSimulationSource, nowUs);
        } else if (ageUs / kSecondUs >= 20) {
            t = t.copyWith(BridgeTransferStatus::inTransit, kSimulationSource, nowUs);
        }
    }
    return transfers;
}

QCoro::Task<QList<BridgeTransferModel>> BridgeStatusService::loadHistory() const
{
    // The store and the clock are read here; the list, which every poll reloads whole, is
    // decoded on a worker so the screens keep drawing.
    const std::optional<QString> text = storedText();
    const qint64 nowUs = Clock::instance().nowUs();
    QFuture<QList<BridgeTransferModel>> decoding = QtConcurrent::run([text, nowUs] {
        QList<BridgeTransferModel> transfers = decodeStored(text).readable;
        sortNewestFirst(transfers);
        return progressTimedStates(std::move(transfers), nowUs);
    });
    QList<BridgeTransferModel> transfers = co_await decoding;
    co_return transfers;
}

QCoro::Task<void> BridgeStatusService::updateTransfer(BridgeTransferModel transfer)
{
    auto locking = writer().lock();
    const auto guard = co_await std::move(locking);
    StoredHistory stored = readStored();
    if (stored.unreadableText) {
        PreferencesStore::instance().setString(QString::fromLatin1(unreadableKey), *stored.unreadableText);
    }
    sortNewestFirst(stored.readable);
    QList<BridgeTransferModel> next = progressTimedStates(std::move(stored.readable), Clock::instance().nowUs());
    for (BridgeTransferModel& t : next) {
        if (t.id == transfer.id) t = transfer;
    }
    persist(next, stored.unreadable);
}

} // namespace corvane
