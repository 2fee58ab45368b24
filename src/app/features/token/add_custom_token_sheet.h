#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QVariantAnimation;

namespace corvane {

class ClockTimer;
class FilledButton;
class StyledLabel;

/// An ERC-20 token the user added by its contract address. Two tokens are the same token
/// when their addresses agree ignoring letter case and their chain ids agree; the other
/// fields take no part in equality or hashing.
struct CustomToken {
    /// As the user entered it, trimmed, in the letter case typed.
    QString address;
    QString name;
    QString symbol;
    qint64 decimals = 0;
    qint64 chainId = 0;
    std::optional<QString> logoUrl;
    /// When the metadata was read (local time, millisecond precision) ...
    QDateTime addedAt;
    /// ... and the microseconds beyond the millisecond (0..999).
    int addedAtMicros = 0;

    /// The stored object, keys in the stored order: "address", "name", "symbol", "decimals",
    /// "chainId", "logoUrl" (null when none), "addedAt".
    QJsonObject toJson() const;
    /// The stored JSON text of `toJson`, compact.
    QString toJsonText() const;
    /// "addedAt" as stored: local ISO-8601 without a zone, milliseconds, and three more
    /// microsecond digits only when they are not zero.
    QString addedAtText() const;
    /// Reads one stored entry; nothing when it is not an object of the stored form (texts
    /// for the three names, finite numbers for decimals and chain id, a readable date).
    static std::optional<CustomToken> fromJson(const QString& text);

    bool operator==(const CustomToken& other) const;
};

size_t qHash(const CustomToken& token, size_t seed = 0) noexcept;

/// The user's list of added tokens under "custom_tokens_v1", and the metadata read of one
/// contract straight from an RPC URL (one plain POST per call, no failover or retry).
///
/// The list is written through one serial writer shared by every instance, so saves never
/// overwrite each other; entries that cannot be read are kept as they are.
class CustomTokenService {
public:
    static constexpr const char* storageKey = "custom_tokens_v1";

    /// The stored tokens in stored order; unreadable entries are skipped. Store failures
    /// reach the caller.
    QCoro::Task<QList<CustomToken>> loadTokens() const;
    /// Replaces the entries equal to `token` and appends it at the end; throws the store's
    /// `StorageError` when the write fails.
    QCoro::Task<void> saveToken(CustomToken token) const;
    /// True when a stored token has this address (compared lower-cased, not trimmed) and chain.
    QCoro::Task<bool> isTokenSaved(QString address, qint64 chainId) const;
    /// Name, symbol and decimals of the contract at `address` (trimmed), read at once from
    /// `rpcUrl`; nothing when any of the three cannot be read or decoded, or when the decimals
    /// lie outside 0..36. Never throws.
    QCoro::Task<std::optional<CustomToken>> fetchTokenMetadata(QString address, qint64 chainId, QString rpcUrl) const;

    /// How long one eth_call may take.
    std::chrono::milliseconds callTimeout{10000};
    /// The largest answer one eth_call takes: far above any metadata answer.
    qsizetype maxCallBodySize = qsizetype(256) << 10;

    /// The result of an ABI dynamic string, or nothing (fixed 32-byte values included).
    static std::optional<QString> decodeAbiString(const QString& hex);
    /// One unsigned ABI word that fits a signed 64-bit integer, or nothing.
    static std::optional<qint64> decodeAbiUint(const QString& hex);

private:
    QCoro::Task<std::optional<QString>> ethCall(QString to, QString data, QString rpcUrl) const;
};

/// The contract address in a scanned text: the whole text when it is an address, else the
/// first "0x" and 40 hexadecimal digits inside it; nothing otherwise.
std::optional<QString> extractScannedContractAddress(const QString& text);

/// The bottom sheet of "Quick import": the user pastes, types or scans a contract address,
/// the sheet reads the token's metadata 600 ms after the last change and shows a preview;
/// "Add Token" stores it in the custom list and hands it to the callback.
class AddCustomTokenSheet : public QWidget {
    Q_OBJECT
public:
    enum class FetchState { idle, loading, success, error };

    static constexpr std::chrono::milliseconds debounceDelay{600};
    static constexpr int maxSheetWidth = 600;

    AddCustomTokenSheet(qint64 chainId, QString rpcUrl, QString chainName,
                        std::function<void(const CustomToken&)> onAdded, QWidget* parent = nullptr);
    ~AddCustomTokenSheet() override;

    /// Opens the sheet over `context`'s window and completes with the token added, or nothing
    /// when the sheet was closed another way (or there is no window to show it in).
    static QCoro::Task<std::optional<CustomToken>> show(QWidget* context, qint64 chainId, QString chainName,
                                                        QString rpcUrl);

    FetchState fetchState() const { return m_state; }
    const std::optional<CustomToken>& token() const { return m_token; }
    const std::optional<QString>& errorText() const { return m_errorText; }
    bool alreadySaved() const { return m_alreadySaved; }
    QLineEdit* addressField() const { return m_field; }
    bool isDebouncePending() const;
    /// Test hook: the service the sheet reads and saves through.
    CustomTokenService& service() { return m_service; }

    /// "0x1234ab…abcdef" for addresses of 12 characters or more, else the text itself.
    static QString shortAddress(const QString& address);
    /// The avatar's text: the first two characters upper-cased.
    static QString avatarText(const QString& symbol);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onAddressChanged();
    QCoro::Task<void> fetchMetadata(QString address);
    QCoro::Task<void> pasteFromClipboard();
    QCoro::Task<void> scanContractAddress();
    QCoro::Task<void> addToken();
    void setAddressText(const QString& text);
    void render();
    QWidget* buildPreview();
    void closeSheet();

    qint64 m_chainId;
    QString m_rpcUrl;
    QString m_chainName;
    std::function<void(const CustomToken&)> m_onAdded;
    CustomTokenService m_service;
    FetchState m_state = FetchState::idle;
    std::optional<CustomToken> m_token;
    std::optional<QString> m_errorText;
    bool m_alreadySaved = false;
    bool m_saving = false;
    QString m_pendingAddress;
    ClockTimer* m_debounce = nullptr;
    QLineEdit* m_field = nullptr;
    QWidget* m_fieldBox = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_idleBox = nullptr;
    QWidget* m_loadingCard = nullptr;
    QWidget* m_errorBox = nullptr;
    StyledLabel* m_errorLabel = nullptr;
    QWidget* m_previewHolder = nullptr;
    QWidget* m_preview = nullptr;
    QVariantAnimation* m_shimmer = nullptr;
};

} // namespace corvane
