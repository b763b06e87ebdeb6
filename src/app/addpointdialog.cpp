#include "app/addpointdialog.h"

#include "data/numbertext.h"
#include "widgets/numbervalidator.h"
#include "ui_addpointdialog.h"

#include <QPushButton>

AddPointDialog::AddPointDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::AddPointDialog)
{
    ui->setupUi(this);

    // The validator takes the texts the conversion reads, whatever the system locale.
    auto *validator = new qNumberValidator(this);
    connect(validator, &qNumberValidator::commaTyped, this, &AddPointDialog::commaTyped);
    for (QLineEdit *edit : {ui->leX, ui->leY, ui->ledY}) {
        edit->setValidator(validator);
        connect(edit, &QLineEdit::textChanged, this, &AddPointDialog::updateOkButton);
    }
    updateOkButton();
}

AddPointDialog::~AddPointDialog()
{
    delete ui;
}

bool AddPointDialog::readTexts(double *xRead, double *yRead, double *deltaRead) const
{
    // An empty dY is a point whose spread is not known: 0.
    *deltaRead = 0.0;
    return readNumber(ui->leX->text(), xRead) && readNumber(ui->leY->text(), yRead)
           && (ui->ledY->text().isEmpty() || readNumber(ui->ledY->text(), deltaRead));
}

void AddPointDialog::updateOkButton()
{
    // A disabled default button also keeps Enter from confirming: an incomplete
    // text ("7e", "-") is never taken as some number.
    double unused[3];
    ui->buttonBox->button(QDialogButtonBox::Ok)
        ->setEnabled(readTexts(&unused[0], &unused[1], &unused[2]));
}

void AddPointDialog::on_buttonBox_accepted()
{
    double xRead = 0.0;
    double yRead = 0.0;
    double deltaRead = 0.0;
    if (readTexts(&xRead, &yRead, &deltaRead)) {
        x = xRead;
        y = yRead;
        delta = deltaRead;
    }
}
