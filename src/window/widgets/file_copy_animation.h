// SPDX-License-Identifier: MIT
// The file-copy animation: frames 1 to 20 of the clip, played in a loop
// while active, centred in the control on a transparent background.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace tzl
{

class FileCopyAnimation : public QWidget
{
    Q_OBJECT
public:
    explicit FileCopyAnimation(QWidget *parent = nullptr);

    // The clip: frames of equal height stacked in one image.
    void setClip(const QImage &strip, int frameHeight);

    bool active() const { return active_; }
    void setActive(bool active);

    // 1-based frame number shown now.
    int currentFrame() const { return frame_ + 1; }
    int frameCount() const { return static_cast<int>(frames_.size()); }

    // Advances the clip to the frame that is due and marks it for painting.
    // Also called while the program blocks on the network, so the clip
    // keeps playing by itself.
    void tick();

    static constexpr int FirstFrame = 1;
    static constexpr int LastFrame = 20;
    static constexpr int FrameMilliseconds = 66;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The frames laid over the page colour once, so that showing one is a
    // plain copy; the clip is repainted after every block of a download.
    void composeFrames();

    std::vector<QImage> frames_;
    std::vector<QPixmap> composed_;
    int frame_ = 0;
    bool active_ = false;
    QTimer timer_;
    QElapsedTimer sinceFrame_;
};

} // namespace tzl
