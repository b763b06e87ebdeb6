#ifndef KESTRAME_ADDPOINTDIALOG_H
#define KESTRAME_ADDPOINTDIALOG_H

#include <QDialog>

namespace Ui {
class AddPointDialog;
}

// Collects one point (X, Y, dY) typed by hand; the caller appends it.
class AddPointDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AddPointDialog(QWidget *parent = nullptr);
    ~AddPointDialog() override;

    // Meaningful once the dialog was accepted.
    double getX() const { return x; }
    double getY() const { return y; }
    double getDelta() const { return delta; }

public slots:
    // Refused while a field breaks the point rule, however it is asked for.
    void accept() override;

signals:
    // A field's text holds a comma, which keeps it from being a number.
    void commaTyped();

private slots:
    void updateOkButton();

private:
    // Empty when the three texts make a point (X a frequency above 0 Hz, Y a finite
    // level, dY a finite spread of 0 or more, or empty: 0), with the values set;
    // otherwise why not, for the first field that breaks the rule.
    QString readTexts(double *xRead, double *yRead, double *deltaRead) const;

    Ui::AddPointDialog *ui;
    double x = 0.0;
    double y = 0.0;
    double delta = 0.0;
};

#endif
