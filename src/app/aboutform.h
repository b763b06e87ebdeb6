#ifndef KESTRAME_ABOUTFORM_H
#define KESTRAME_ABOUTFORM_H

#include <QDialog>
#include <QString>

namespace Ui {
class AboutForm;
}

// The About text: what the tool does, who wrote it, how to reach them, version and date.
QString aboutText();

class AboutForm : public QDialog
{
    Q_OBJECT

public:
    explicit AboutForm(QWidget *parent = nullptr);
    ~AboutForm() override;

private:
    Ui::AboutForm *ui;
};

#endif
