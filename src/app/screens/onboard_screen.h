#pragma once

#include "ui_kit/navigation/route.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <array>

class QLabel;

namespace corvane {

class AdminConfigProvider;
class IpfsFallbackImage;
class OnboardingButton;
class Pressable;
class WalletProvider;

/// The route the chooser opens creation and import on: the page slides in from one full
/// width to the right in 280 ms (ease-out-cubic) and leaves the same way in 300 ms, without
/// fading; it is opaque.
class OnboardSlideRoute : public Route {
    Q_OBJECT
public:
    static constexpr int enterMs = 280;
    static constexpr int exitMs = 300;

    explicit OnboardSlideRoute(Builder builder, QString name = {});
    RouteTransition transition() const override;
};

/// The first screen of a device without a wallet: the product, the choice of 12 or 24 words
/// for a new phrase, "Create New Wallet" and "Import Existing Wallet". It keeps no wallet
/// data; only the logo follows the admin configuration. The creation and import screens are
/// pushed over it, so coming back shows it as it was.
class OnboardScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int entryMs = 1100;
    static constexpr int pulseMs = 1500;
    static constexpr int maxColumnWidth = 560;

    OnboardScreen(QPointer<WalletProvider> wallet, QPointer<AdminConfigProvider> adminConfig, QWidget* parent = nullptr);
    ~OnboardScreen() override;

    /// 0 for 12 words, 1 for 24.
    int wordCountIndex() const { return m_wordCountIndex; }
    Pressable* segment(int index) const { return m_segments.at(static_cast<size_t>(index)); }
    OnboardingButton* createButton() const { return m_createButton; }
    OnboardingButton* importButton() const { return m_importButton; }
    QLabel* termsLabel() const { return m_terms; }
    QWidget* column() const { return m_column; }
    QWidget* logoTile() const { return m_logo; }
    /// The image view of an operator's logo, or null while the built-in image is shown.
    IpfsFallbackImage* networkLogo() const;
    /// The entry animation, for tests that jump it to its end.
    QVariantAnimation& entryAnimation() { return m_entry; }

    /// The chooser's route for creation or import: `OnboardSlideRoute`.
    static Route* slideRoute(Route::Builder builder, QString name);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setWordCountIndex(int index);
    void createWallet();
    void importWallet();
    void applyEntry(qreal t);

    QPointer<WalletProvider> m_wallet;
    QPointer<AdminConfigProvider> m_adminConfig;
    int m_wordCountIndex = 0;
    QWidget* m_background = nullptr;
    QWidget* m_column = nullptr;
    QWidget* m_logo = nullptr;
    std::array<Pressable*, 2> m_segments{};
    OnboardingButton* m_createButton = nullptr;
    OnboardingButton* m_importButton = nullptr;
    QLabel* m_terms = nullptr;
    std::array<QWidget*, 5> m_sliding{};  // title, selector, buttons; then footer lines
    QVariantAnimation m_entry;
};

} // namespace corvane
