#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace corvane {

/// The user's personal notes of transactions, kept in the preferences store under
/// "tx_note_" + the hash as given (no trimming, no change of case). Notes stay on this device.
class TransactionNoteService {
public:
    static constexpr const char* keyPrefix = "tx_note_";

    static TransactionNoteService& instance();

    /// "tx_note_" followed by `hash` unchanged.
    static QString keyFor(const QString& hash);

    /// The stored note, or nothing: also for a hash that is blank after trimming (the store is
    /// not read) and when the store cannot be read.
    QCoro::Task<std::optional<QString>> getNote(QString hash) const;

    /// Stores the trimmed note, replacing any earlier one; a blank note removes the entry. A
    /// blank hash does nothing. Throws `StorageError` when the store refuses the write, so
    /// the caller never shows an unsaved note as saved.
    QCoro::Task<void> setNote(QString hash, QString note) const;
};

} // namespace corvane
