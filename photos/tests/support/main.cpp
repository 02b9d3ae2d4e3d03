#include <QGuiApplication>

#include <gtest/gtest.h>

// The photo tests decode and draw images, which wants a Qt application object.
int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
