#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace corvane {

/// One native coin of the home screen's multi-chain strip: its balance in whole coins, its
/// value in the fiat currency it was priced in, and when and why it was (not) read.
/// Immutable value.
struct HomeMiniBalance {
    /// Times in the persisted form are kept within this many milliseconds of the epoch.
    static constexpr qint64 kMaxAbsUpdatedAtMs = 8'640'000'000'000'000;

    QString symbol{};
    std::optional<double> amount{};     ///< absent when unavailable
    std::optional<double> fiatValue{};  ///< absent until priced
    bool isAvailable = false;
    /// When the entry was produced, in microseconds since the Unix epoch (the freshness
    /// rule tells ages apart below a millisecond).
    qint64 updatedAtUs = 0;
    std::optional<QString> error{};
    /// The lower-case currency code `fiatValue` is in; a value of another currency is never
    /// carried into a list priced in this one.
    std::optional<QString> fiatCurrency{};

    /// `updatedAt` as a local date-time (millisecond precision).
    QDateTime updatedAt() const;
    /// `updatedAt` in milliseconds since the epoch, rounded down.
    qint64 updatedAtMs() const;

    /// No amount, no fiat value, not available, `error`; produced at `updatedAtUs` or, without
    /// one, now (`Clock::nowUs`).
    static HomeMiniBalance unavailable(QString symbol, QString error, std::optional<qint64> updatedAtUs = {});

    /// "symbol", "amount", "fiatValue", "isAvailable", "updatedAtMs", "error" (nulls for
    /// absent values) and, when the fiat value has a currency, "fiatCurrency".
    QJsonObject toJson() const;
    /// The form `toJson` writes. Throws FormatError when "amount", "fiatValue" or
    /// "updatedAtMs" is neither a number nor null, "symbol", "error" or "fiatCurrency" is
    /// neither text nor null, or the time lies outside ±`kMaxAbsUpdatedAtMs`.
    static HomeMiniBalance fromJson(const QJsonObject& json);

    friend bool operator==(const HomeMiniBalance&, const HomeMiniBalance&) = default;
};

/// Mini balances keyed by text, in the order the keys were first inserted.
class HomeMiniBalanceMap {
public:
    using Entry = std::pair<QString, HomeMiniBalance>;

    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    bool contains(const QString& key) const { return find(key) != nullptr; }
    /// The entry under `key`, or null.
    const HomeMiniBalance* find(const QString& key) const;
    std::optional<HomeMiniBalance> value(const QString& key) const;
    /// Replaces the entry under `key` in place, or appends it.
    void insert(const QString& key, HomeMiniBalance balance);
    QStringList keys() const;
    const QList<Entry>& entries() const { return m_entries; }
    QList<Entry>::const_iterator begin() const { return m_entries.cbegin(); }
    QList<Entry>::const_iterator end() const { return m_entries.cend(); }

    friend bool operator==(const HomeMiniBalanceMap&, const HomeMiniBalanceMap&) = default;

private:
    QList<Entry> m_entries;
};

} // namespace corvane
