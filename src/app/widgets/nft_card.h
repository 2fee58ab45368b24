#pragma once

#include "models/nft_model.h"
#include "ui_kit/pressable.h"

#include <functional>

namespace corvane {

class IpfsFallbackImage;
class StyledLabel;

/// The tile of one NFT in the NFT grids: artwork on top, name and collection below, the
/// whole tile tappable.
class NftCard : public Pressable {
    Q_OBJECT
public:
    static constexpr qreal kCornerRadius = 20;
    static constexpr qreal kArtworkDecodeSize = 180;

    explicit NftCard(NftModel nft, std::function<void()> onTap = {}, QWidget* parent = nullptr);

    const NftModel& nft() const { return m_nft; }
    /// The artwork view; null when the NFT has no image text.
    IpfsFallbackImage* artwork() const { return m_artwork; }
    /// The area above the texts (artwork or the image-not-supported icon).
    QRect artworkArea() const;
    StyledLabel* nameLabel() const { return m_name; }
    StyledLabel* subtitleLabel() const { return m_subtitle; }

    QSize sizeHint() const override { return {180, 240}; }

protected:
    void paintContent(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutChildren();

    NftModel m_nft;
    IpfsFallbackImage* m_artwork = nullptr;
    StyledLabel* m_name = nullptr;
    StyledLabel* m_subtitle = nullptr;
};

} // namespace corvane
