// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/widgets/Application.h"

#include <QTest>

// Like QTEST_MAIN, but with the programs' own application object, so that an exception escaping
// an event handler reaches the error box exactly as in the programs.
#define PLATFORM_TEST_MAIN(TestObject)                                                                                 \
    int main(int argc, char** argv) {                                                                                  \
        widgets::Application app(argc, argv);                                                                          \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
