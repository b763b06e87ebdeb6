#ifndef KESTRAME_RESOURCEMENU_H
#define KESTRAME_RESOURCEMENU_H

// The "…" button beside a resource line: a menu of the USB instruments connected and
// of the resource strings used before, which the analyser's and the generator's lines share.

class QLineEdit;
class QPushButton;
class QString;

void attachResourceMenu(QPushButton *button, QLineEdit *edit);
// Put first among the resources used before, as an exchange is about to start.
void rememberResource(const QString &text);

#endif
