#include "Unit1.h"

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Quorrel v2_0"));
}
