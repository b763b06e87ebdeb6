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

signals:
    // A field's text holds a comma, which keeps it from being a number.
    void commaTyped();

private slots:
    void on_buttonBox_accepted();
    void updateOkButton();

private:
    // True when X and Y are numbers and dY is one or empty (0).
    bool readTexts(double *xRead, double *yRead, double *deltaRead) const;

    Ui::AddPointDialog *ui;
    double x = 0.0;
    double y = 0.0;
    double delta = 0.0;
};

#endif
