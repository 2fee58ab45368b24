#pragma once

#include "core/crypto/secret_bytes.h"
#include "core/crypto/secret_text.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace corvane {

class ClockTimer;
class FilledButton;
class ProviderGraph;
class SecureScreenStateMixin;
class WalletProvider;

/// Shows the recovery phrase for 30 seconds behind a risk acknowledgement and device
/// authentication, checks three of its words typed back, and exports or imports the whole
/// wallet as a passphrase-encrypted vault payload. Holds screen-capture protection while it
/// lives. The phrase stays in a wiping buffer and in the word chips only while shown; it is
/// never copied or written anywhere.
class BackupRecoveryScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRevealSeconds = 30;
    static constexpr int kMinPassphraseLength = 12;
    /// The longest payload the import dialog takes (a vault holds a few keys).
    static constexpr int kMaxPayloadLength = 1024 * 1024;

    explicit BackupRecoveryScreen(ProviderGraph& graph, QWidget* parent = nullptr);
    ~BackupRecoveryScreen() override;

    bool isBusy() const { return m_busy; }
    bool isRevealed() const { return m_phrase.has_value(); }
    bool isVerificationMode() const { return m_verificationMode; }
    int secondsLeft() const { return m_secondsLeft; }
    /// The word positions asked for (0-based, ascending).
    const QList<int>& challengeIndices() const { return m_challenge; }

    QCoro::Task<void> revealSeed();
    QCoro::Task<void> verifyAndComplete();
    QCoro::Task<void> exportEncryptedBackup();
    QCoro::Task<void> importEncryptedBackup();
    void hideSeed();

    /// `count` distinct positions below `wordCount` (all of them when fewer), ascending, drawn
    /// with the system's secure random source.
    static QList<int> drawChallenge(int wordCount, int count = 3);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void buildRecoveryCard(QVBoxLayout* column);
    void buildBlobCard(QVBoxLayout* column);
    void buildRevealSection(QVBoxLayout* column);
    void updateView();
    void updateBanner();
    void setChallenge(int wordCount);
    void clearChips();
    void tick();
    void setBusy(bool busy);
    /// The phrase's words, each in its own wiping buffer; no text copy of the phrase is made.
    QList<SecretBytes> words() const;

    std::unique_ptr<SecureScreenStateMixin> m_secure;
    QPointer<WalletProvider> m_wallet;
    bool m_busy = false;
    bool m_verificationMode = false;
    bool m_risksAcknowledged = false;
    std::optional<SecretBytes> m_phrase;
    QList<int> m_challenge;
    QList<QLineEdit*> m_challengeFields;
    ClockTimer* m_hideTimer = nullptr;
    qint64 m_revealedAtMs = 0;
    int m_secondsLeft = kRevealSeconds;
    /// The chips' texts, the one text copy of each word: the labels share these buffers, which
    /// are overwritten once the labels have let go of them.
    std::vector<WipedText> m_chipTexts;

    QLabel* m_kindText = nullptr;
    QWidget* m_hdOnly = nullptr;
    QCheckBox* m_risks = nullptr;
    FilledButton* m_reveal = nullptr;
    FilledButton* m_exportButton = nullptr;
    FilledButton* m_importButton = nullptr;
    QWidget* m_revealSection = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    QWidget* m_chips = nullptr;
    FilledButton* m_continue = nullptr;
    QWidget* m_verifyCard = nullptr;
    QVBoxLayout* m_fieldsColumn = nullptr;
    FilledButton* m_verify = nullptr;
};

} // namespace corvane
