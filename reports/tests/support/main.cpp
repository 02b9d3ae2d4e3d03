#include <gtest/gtest.h>

#include <QGuiApplication>

// The PDF renderer needs the font database of a GUI application; the offscreen platform serves.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
