#include "app/addpointdialog.h"

#include "data/pointfile.h"
#include "widgets/numbervalidator.h"
#include "ui_addpointdialog.h"

#include <QPushButton>

AddPointDialog::AddPointDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::AddPointDialog)
{
    ui->setupUi(this);

    // The validators take the texts the conversion reads, whatever the system locale;
    // X takes a unit as the frequency boxes do.
    auto *frequency = new qNumberValidator(this, qNumberValidator::Kind::Frequency);
    auto *number = new qNumberValidator(this);
    ui->leX->setValidator(frequency);
    ui->leY->setValidator(number);
    ui->ledY->setValidator(number);
    for (qNumberValidator *validator : {frequency, number})
        connect(validator, &qNumberValidator::commaTyped, this, &AddPointDialog::commaTyped);
    for (QLineEdit *edit : {ui->leX, ui->leY, ui->ledY})
        connect(edit, &QLineEdit::textChanged, this, &AddPointDialog::updateOkButton);
    updateOkButton();
}

AddPointDialog::~AddPointDialog()
{
    delete ui;
}

QString AddPointDialog::readTexts(double *xRead, double *yRead, double *deltaRead) const
{
    QString why = readPointField(PointField::X, ui->leX->text(), xRead);
    if (why.isEmpty())
        why = readPointField(PointField::Y, ui->leY->text(), yRead);
    // An empty dY is a point whose spread is not known: 0.
    *deltaRead = 0.0;
    if (why.isEmpty() && !ui->ledY->text().trimmed().isEmpty())
        why = readPointField(PointField::DY, ui->ledY->text(), deltaRead);
    return why;
}

void AddPointDialog::updateOkButton()
{
    // A disabled default button also keeps Enter from confirming: an incomplete
    // text ("7e", "-") is never taken as some number.
    double unused[3];
    const QString why = readTexts(&unused[0], &unused[1], &unused[2]);
    ui->lbHint->setText(why);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(why.isEmpty());
}

void AddPointDialog::accept()
{
    double read[3];
    if (!readTexts(&read[0], &read[1], &read[2]).isEmpty())
        return;
    x = read[0];
    y = read[1];
    delta = read[2];
    QDialog::accept();
}
