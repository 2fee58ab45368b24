/*
 * Reads, writes and removes one string per transaction hash in the preferences store, with keyFor
 * building the key on every path. Neither coroutine suspends, so the store work is done by the
 * time the task is returned.
 */
#include "features/notes/transaction_note_service.h"

#include "core/prefs/prefs_service.h"
#include "platform/preferences_store.h"
#include "utils/errors.h"

namespace corvane {

TransactionNoteService& TransactionNoteService::instance()
{
    static TransactionNoteService service;
    return service;
}

QString TransactionNoteService::keyFor(const QString& hash)
{
    return QString::fromLatin1(keyPrefix) + hash;
}

QCoro::Task<std::optional<QString>> TransactionNoteService::getNote(QString hash) const
{
    if (hash.trimmed().isEmpty()) co_return std::nullopt;
    try {
        co_return PrefsService::store().getString(keyFor(hash));
    } catch (...) {
        // An unreadable store reads as no note.
        co_return std::nullopt;
    }
}

// Nothing is caught here, unlike in getNote: an exception from the store travels through the task
// to the awaiting caller.
QCoro::Task<void> TransactionNoteService::setNote(QString hash, QString note) const
{
    if (hash.trimmed().isEmpty()) co_return;
    const QString trimmed = note.trimmed();
    PreferencesStore& store = PrefsService::store();
    if (trimmed.isEmpty()) {
        store.remove(keyFor(hash));
    } else {
        store.setString(keyFor(hash), trimmed);
    }
    co_return;
}

} // namespace corvane
