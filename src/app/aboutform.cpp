#include "app/aboutform.h"

#include "ui_aboutform.h"

namespace {
const char authorName[] = "Kestrame developers";
const char mailAddress[] = "kestrame@example.org";
const char releaseDate[] = "2026-12-16";
} // namespace

QString aboutText()
{
    return QStringLiteral("The program is designed<br>to smooth the experimental data<br><br>")
        + QString::fromLatin1(authorName).toHtmlEscaped() + QStringLiteral("<br>")
        + QStringLiteral("<a href=mailto:") + QLatin1String(mailAddress) + QStringLiteral(">")
        + QLatin1String(mailAddress) + QStringLiteral("</a>")
        + QStringLiteral("<br>Version ") + QStringLiteral(KESTRAME_VERSION)
        + QStringLiteral("<br>") + QLatin1String(releaseDate);
}

AboutForm::AboutForm(QWidget *parent)
    : QDialog(parent), ui(new Ui::AboutForm)
{
    ui->setupUi(this);
    ui->label->setText(aboutText());
}

AboutForm::~AboutForm()
{
    delete ui;
}
