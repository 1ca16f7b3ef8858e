// Tray frames as icons: the frame is drawn scaled to fit and centred, and nothing is cached per frame.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>

#include "qt/tray_icon.h"

namespace {

QGuiApplication& gui() {
    static int argc = 1;
    static char name[] = "tray_icon_test";
    static char platform[] = "-platform";
    static char offscreen[] = "offscreen";
    static char* argv[] = {name, platform, offscreen, nullptr};
    static int count = 3;
    static QGuiApplication app(count, argv);
    (void)argc;
    return app;
}

// A 44 x 44 frame: opaque red with a blue left half, as the pages send it.
std::vector<uint8_t> frame() {
    std::vector<uint8_t> rgba(44 * 44 * 4);
    for (int y = 0; y < 44; ++y) {
        for (int x = 0; x < 44; ++x) {
            uint8_t* p = &rgba[static_cast<size_t>((y * 44 + x) * 4)];
            p[0] = x < 22 ? 0 : 255;
            p[2] = x < 22 ? 255 : 0;
            p[3] = 255;
        }
    }
    return rgba;
}

TEST(TrayFrameIcon, DrawsTheFrameScaledToFitAndCentredWithColoursInPlace) {
    gui();
    const QIcon icon = kestro::qt::frame_icon(kestro::qt::image_from_rgba(frame(), 44, 44));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.actualSize(QSize(22, 20)), QSize(20, 20));
    EXPECT_EQ(icon.actualSize(QSize(64, 64)), QSize(44, 44));

    QImage out(22, 20, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    icon.paint(&painter, out.rect());
    painter.end();
    EXPECT_EQ(qAlpha(out.pixel(0, 10)), 0);  // one column of margin each side
    EXPECT_EQ(qAlpha(out.pixel(21, 10)), 0);
    EXPECT_EQ(out.pixel(3, 10), qRgb(0, 0, 255));
    EXPECT_EQ(out.pixel(18, 10), qRgb(255, 0, 0));

    const QPixmap pixmap = icon.pixmap(QSize(22, 20));
    EXPECT_EQ(pixmap.size(), QSize(20, 20));
    EXPECT_EQ(pixmap.toImage().pixel(15, 5), qRgb(255, 0, 0));
}

TEST(TrayFrameIcon, ManyFramesLeaveThePixmapCacheAlone) {
    gui();
    // A cache too small for even one scaled frame: a plain pixmap icon would still have to
    // insert (and evict) each frame; ours never touches it, so a key put in first survives.
    QPixmapCache::clear();
    QPixmap marker(4, 4);
    marker.fill(Qt::green);
    const QPixmapCache::Key key = QPixmapCache::insert(marker);
    QPixmapCache::setCacheLimit(1);
    QImage out(22, 20, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 50; ++i) {
        auto rgba = frame();
        rgba[0] = static_cast<uint8_t>(i);
        const QIcon icon = kestro::qt::frame_icon(kestro::qt::image_from_rgba(rgba, 44, 44));
        QPainter painter(&out);
        icon.paint(&painter, out.rect());
    }
    QPixmap found;
    EXPECT_TRUE(QPixmapCache::find(key, &found));
    QPixmapCache::setCacheLimit(10240);
}

}  // namespace
