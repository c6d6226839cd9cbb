// SPDX-License-Identifier: GPL-3.0-or-later
// Prints where the scanner looks for its share-listing helper when run from this executable's
// folder. The install test puts a copy into the installed bin/ beside the scanner.
#include "scanner/sharelister/ShareListerPool.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::printf("%s\n", qPrintable(sharelister::ShareListerPool::defaultProgram()));
    return 0;
}
