#include <QApplication>

#include "app/mainwindow.h"

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrame"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrame"));
    MainWindow window;
    window.show();
    return application.exec();
}
