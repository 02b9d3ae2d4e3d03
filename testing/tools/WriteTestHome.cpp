/*
 * Runs writeTestHome from the command line, exiting with 2 on wrong usage, 1 when writing throws
 * and 0 on success.
 */
#include "testing/TestHome.h"

#include <cstdlib>
#include <exception>
#include <iostream>

#include <QGuiApplication>

// Writes the generated test home into the folder given, for demonstrations and screenshots:
//   sorrel-test-home FOLDER
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    // Must come before the QGuiApplication, which picks its platform plugin when constructed;
    // offscreen needs no display, and a non-empty value already set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    try {
        const SorrelTesting::TestHomeLayout layout = SorrelTesting::writeTestHome(argv[1]);
        std::cout << "wrote a test home to " << layout.home.string() << "\n";
    } catch (const std::exception &error) {
        std::cerr << "cannot write the test home: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
