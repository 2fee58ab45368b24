#pragma once

#include "core/security/secure_screen_state_mixin.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>

class QLineEdit;
class QTextEdit;

namespace corvane {

class OnboardingBackButton;
class OnboardingButton;
class Pressable;
class StyledLabel;
class WalletProvider;

/// Brings an existing wallet onto the device from a 12- or 24-word recovery phrase or from one
/// EVM private key. It checks the input's form, asks before replacing a wallet the vault
/// holds, has wallet state store and unlock it, and then the app shell replaces the whole
/// stack. Both fields keep no input-method history and are emptied when the screen closes;
/// the screen holds screen-capture protection while open.
class ImportWalletScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* submitButtonName = "import_wallet_submit_button";

    explicit ImportWalletScreen(QPointer<WalletProvider> wallet, QWidget* parent = nullptr);
    ~ImportWalletScreen() override;

    int importTab() const { return m_importTab; }
    bool isImporting() const { return m_importing; }
    bool isKeyObscured() const { return m_obscureKey; }

    OnboardingBackButton* backButton() const { return m_back; }
    Pressable* tab(int index) const { return m_tabs.at(static_cast<size_t>(index)); }
    QTextEdit* seedField() const { return m_seedField; }
    QLineEdit* keyField() const { return m_keyField; }
    Pressable* visibilityButton() const { return m_eye; }
    OnboardingButton* pasteButton() const { return m_paste; }
    OnboardingButton* submitButton() const { return m_submit; }
    StyledLabel* wordCountLabel() const { return m_wordCount; }

    /// The phrase as it is imported: lower-cased, trimmed, every run of white space one space.
    static QString normalizePhrase(const QString& text);
    /// The live count's text for the phrase field's `text`.
    static QString wordCountText(const QString& text);

private:
    QCoro::Task<void> importWallet();
    QCoro::Task<void> pasteFromClipboard();
    void setImportTab(int index);
    void setObscureKey(bool obscure);
    void syncWordCount();
    void syncSeedFieldHeight();
    void showFailure(const QString& text);
    void clearFields();

    SecureScreenStateMixin m_secure;
    QPointer<WalletProvider> m_wallet;
    int m_importTab = 0;
    bool m_importing = false;
    bool m_obscureKey = true;
    bool m_formatting = false;

    OnboardingBackButton* m_back = nullptr;
    std::array<Pressable*, 2> m_tabs{};
    QWidget* m_phrasePane = nullptr;
    QWidget* m_keyPane = nullptr;
    QTextEdit* m_seedField = nullptr;
    QLineEdit* m_keyField = nullptr;
    Pressable* m_eye = nullptr;
    StyledLabel* m_wordCount = nullptr;
    QWidget* m_wordCountIcon = nullptr;
    OnboardingButton* m_paste = nullptr;
    OnboardingButton* m_submit = nullptr;
};

} // namespace corvane
