#pragma once

#include "core/crypto/secret_bytes.h"
#include "core/security/secure_screen_state_mixin.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <array>
#include <functional>
#include <map>

class QLabel;
class QStackedWidget;

namespace corvane {

class OnboardingBackButton;
class OnboardingButton;
class Pressable;
class StyledLabel;
class WalletProvider;

/// Makes a new wallet from a fresh recovery phrase: step 1 shows the phrase to write down,
/// step 2 asks three of its words back at random positions and, when they match, has wallet
/// state store the phrase and unlock; then the app shell replaces the whole stack. Before it
/// stores anything it asks whether to replace a wallet the vault already holds.
///
/// The phrase lives in a wiping buffer; the grid, the chips and the slots are emptied and the
/// buffer wiped when the screen succeeds or closes. Holds screen-capture protection while open.
class CreateWalletScreen : public QWidget {
    Q_OBJECT
public:
    /// Where new phrases come from (wallet state's generator unless a test replaces it).
    using PhraseSource = std::function<QString(int wordCount)>;

    static constexpr int shakeMs = 500;
    static constexpr int maxDistinctAttempts = 12;
    static constexpr int choiceCount = 9;

    CreateWalletScreen(QPointer<WalletProvider> wallet, int wordCount, PhraseSource source = {}, QWidget* parent = nullptr);
    ~CreateWalletScreen() override;

    int wordCount() const { return m_wordCount; }
    bool isLoading() const { return m_loading; }
    bool isConfirmStep() const { return m_confirmStep; }
    bool isVerifying() const { return m_verifying; }
    /// The failure text of a phrase that could not be made, or empty.
    QString generationError() const { return m_generationError; }

    OnboardingBackButton* backButton() const { return m_back; }
    OnboardingButton* copyButton() const { return m_copy; }
    OnboardingButton* continueButton() const { return m_continue; }
    OnboardingButton* confirmButton() const { return m_confirm; }
    Pressable* verifySlot(int index) const { return m_slotViews.at(static_cast<size_t>(index)); }
    const QList<Pressable*>& chips() const { return m_chipViews; }
    /// The grid's cells in reading order (each has the properties "number" and "word").
    const QList<QWidget*>& gridCells() const { return m_cells; }
    StyledLabel* titleLabel() const { return m_title; }
    StyledLabel* instructionLabel() const { return m_instruction; }
    QVariantAnimation& shakeAnimation() { return m_shake; }
    /// Whether any phrase text is still held (buffer, cells, chips or slots).
    bool holdsPhrase() const;

    /// The horizontal shake offset `t` (0..1) into the shake.
    static qreal shakeOffsetAt(qreal t);

private:
    QCoro::Task<void> createSeedPreview();
    void buildPhraseViews();
    void selectWord(const QString& word);
    void removeFromSlot(int position);
    QCoro::Task<void> copyAll();
    bool verificationComplete() const { return m_selectedSlots.size() == 3; }
    bool verificationCorrect() const;
    QCoro::Task<void> finishSetup();
    void goBack();
    void setConfirmStep(bool confirm);
    void syncStep2();
    void wipeSecrets();
    QString wordAt(int position) const;

    SecureScreenStateMixin m_secure;
    QPointer<WalletProvider> m_wallet;
    int m_wordCount;
    PhraseSource m_source;

    SecretBytes m_mnemonic;
    bool m_loading = true;
    bool m_verifying = false;
    bool m_confirmStep = false;
    int m_indexA = -1;
    int m_indexB = -1;
    int m_indexC = -1;
    QStringList m_shuffledChoices;
    std::map<int, QString> m_selectedSlots;
    QString m_generationError;

    QStackedWidget* m_pages = nullptr;  // loading, failure, phrase
    QStackedWidget* m_steps = nullptr;
    OnboardingBackButton* m_back = nullptr;
    StyledLabel* m_title = nullptr;
    StyledLabel* m_subtitle = nullptr;
    QWidget* m_progress = nullptr;
    QWidget* m_grid = nullptr;
    QList<QWidget*> m_cells;
    OnboardingButton* m_copy = nullptr;
    OnboardingButton* m_continue = nullptr;
    StyledLabel* m_instruction = nullptr;
    QWidget* m_slotRow = nullptr;
    std::array<Pressable*, 3> m_slotViews{};
    QWidget* m_chipFlow = nullptr;
    QList<Pressable*> m_chipViews;
    OnboardingButton* m_confirm = nullptr;
    StyledLabel* m_failureText = nullptr;
    QVariantAnimation m_shake;
};

} // namespace corvane
