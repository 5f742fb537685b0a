#include <QApplication>

#include "app/tavrel_app.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrel"));
    CTavrelApp tavrel;
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    if (!tavrel.InitInstance(arguments))
        return 1;
    return QApplication::exec();
}
