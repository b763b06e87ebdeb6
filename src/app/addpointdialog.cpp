#include "app/addpointdialog.h"

#include "data/numbertext.h"
#include "ui_addpointdialog.h"

#include <QDoubleValidator>
#include <QLocale>

AddPointDialog::AddPointDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::AddPointDialog)
{
    ui->setupUi(this);

    // The C locale here matches the conversion below, so whatever the validator
    // lets through reads back as the number typed, whatever the system locale.
    // Group separators ("1,000") would pass the validator but not the conversion.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    auto *validator = new QDoubleValidator(this);
    validator->setNotation(QDoubleValidator::ScientificNotation);
    validator->setLocale(c);
    ui->leX->setValidator(validator);
    ui->leY->setValidator(validator);
    ui->ledY->setValidator(validator);
}

AddPointDialog::~AddPointDialog()
{
    delete ui;
}

void AddPointDialog::on_buttonBox_accepted()
{
    x = numberFromText(ui->leX->text());
    y = numberFromText(ui->leY->text());
    delta = numberFromText(ui->ledY->text());
}
