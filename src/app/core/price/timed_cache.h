#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace corvane {

/// A memory cache of values with the monotonic time they were stored. Reads never remove an
/// entry; a write that takes the cache past its capacity drops the entry stored earliest
/// (among equal times the one inserted last), so it never holds more than `capacity`.
template <typename T>
class TimedCache {
public:
    explicit TimedCache(qsizetype capacity) : m_capacity(capacity) {}

    /// The value when it is at most `maxAgeMs` old at `nowMs`.
    std::optional<T> readFresh(const QString& key, qint64 maxAgeMs, qint64 nowMs) const
    {
        const auto it = m_entries.constFind(key);
        if (it == m_entries.cend() || nowMs - it->storedAtMs > maxAgeMs) return std::nullopt;
        return it->value;
    }

    /// The value whatever its age.
    std::optional<T> readStale(const QString& key) const
    {
        const auto it = m_entries.constFind(key);
        if (it == m_entries.cend()) return std::nullopt;
        return it->value;
    }

    void write(const QString& key, T value, qint64 nowMs)
    {
        auto it = m_entries.find(key);
        if (it != m_entries.end()) {
            // A replaced entry keeps its place in insertion order.
            it->value = std::move(value);
            it->storedAtMs = nowMs;
            return;
        }
        m_entries.insert(key, Entry{std::move(value), nowMs, m_nextSequence++});
        if (m_entries.size() > m_capacity) evictOne();
    }

    qsizetype size() const { return m_entries.size(); }
    bool contains(const QString& key) const { return m_entries.contains(key); }
    void clear() { m_entries.clear(); }

private:
    struct Entry {
        T value;
        qint64 storedAtMs = 0;
        quint64 sequence = 0;
    };

    void evictOne()
    {
        auto victim = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (victim == m_entries.end() || it->storedAtMs < victim->storedAtMs
                || (it->storedAtMs == victim->storedAtMs && it->sequence > victim->sequence)) {
                victim = it;
            }
        }
        if (victim != m_entries.end()) m_entries.erase(victim);
    }

    qsizetype m_capacity;
    quint64 m_nextSequence = 0;
    QHash<QString, Entry> m_entries;
};

} // namespace corvane
