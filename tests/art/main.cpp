// Painting and fonts need a QGuiApplication; the offscreen platform needs no display.
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The drawings must not depend on the developer's locale. C is also the
    // locale under which the font fallback for Han characters picks the
    // Japanese face, which the Chinese texts must never show; fontconfig reads
    // it once, so it is set before the application loads any font.
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("LANG", "C.UTF-8", 1);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
