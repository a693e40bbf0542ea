// GoogleTest programs of Qt code: QStrings printed readably in failure messages, and the start
// of such a program with a temporary home.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <ostream>

#include "settings_store.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace tessaloom::testing {

// Starts a GoogleTest program of Qt code: a temporary home (TemporaryHome), the offscreen
// platform unless another is asked for, an application of type `Application`, then every test.
template <typename Application = QCoreApplication>
int RunGoogleTests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    TemporaryHome home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot make a temporary home folder: %s\n",
                     qPrintable(home.errorString()));
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    Application application(argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace tessaloom::testing
