#ifndef KESTRAME_TESTS_MODALDRIVER_H
#define KESTRAME_TESTS_MODALDRIVER_H

// Answers the modal windows a command opens, so that no suite waits for a user.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using ModalHandler = std::function<void(QWidget *)>;

// While it lives, hands each modal window that opens to the next queued handler, in
// order. With no handler left, a message box is recorded in `boxes` and closed with
// Ok, and any other modal window is rejected. Those count as `unexpected`, and so does
// a modal window left open by its handler (a failed check inside it), which is closed
// after three seconds, so no test can hang on one.
class ModalDriver
{
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
    };

    QList<Box> boxes;
    int unexpected = 0;
    // How many 5 ms ticks a modal window may stay open before it counts as left open:
    // three seconds, unless a test expects a long one (a progress dialog under the
    // sanitizers).
    int patienceTicks = 600;

    ModalDriver()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
        timer.start();
    }

    // Queues the handlers, then runs the command.
    void run(const std::function<void()> &command, const QList<ModalHandler> &queued = {})
    {
        handlers += queued;
        command();
    }

    QStringList texts() const
    {
        QStringList list;
        for (const Box &box : boxes)
            list << box.text;
        return list;
    }

    // Chooses `path` in a file dialog. The name goes into the name field as well:
    // selectFile() leaves that field alone while it has the focus. done() rather than
    // accept(): the test wants the name handed back as typed, also where the dialog
    // itself would ask about it (an existing file, a missing folder).
    static ModalHandler chooseFile(const QString &path)
    {
        return [path](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY2(dialog, "expected a file dialog");
            dialog->selectFile(path);
            if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit"))
                name->setText(path);
            QCOMPARE(dialog->selectedFiles(), QStringList{path});
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        };
    }

    static ModalHandler cancel()
    {
        return [](QWidget *modal) {
            auto *dialog = qobject_cast<QDialog *>(modal);
            QVERIFY2(dialog, "expected a dialog");
            dialog->reject();
        };
    }

    // Answers a message box (the question about unsaved points) with `button`.
    static ModalHandler press(QMessageBox::StandardButton button)
    {
        return [button](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY2(box, "expected a message box");
            QVERIFY2(box->button(button), "the box has no such button");
            box->button(button)->click();
        };
    }

    // Answers a message box with its button of that text ("Stop and Close").
    static ModalHandler pressText(const QString &text)
    {
        return [text](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY2(box, "expected a message box");
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == text) {
                    button->click();
                    return;
                }
            }
            QFAIL(qPrintable(QStringLiteral("the box has no button %1").arg(text)));
        };
    }

    // Records an expected message box in `boxes` and closes it.
    ModalHandler closeMessage()
    {
        return [this](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY2(box, "expected a message box");
            record(box);
            box->close();
        };
    }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (modal == last) {
            if (++ticksOpen == patienceTicks)
                dismiss(modal);
            return;
        }
        last = modal;
        ticksOpen = 0;
        if (!handlers.isEmpty())
            handlers.takeFirst()(modal);
        else
            dismiss(modal);
    }

    void record(QMessageBox *box)
    {
        boxes << Box{box->windowTitle(), box->text(), box->standardButtons(), box->icon()};
    }

    void dismiss(QWidget *modal)
    {
        ++unexpected;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            record(box);
            box->done(QMessageBox::Ok);
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
    }

    QTimer timer;
    QList<ModalHandler> handlers;
    QPointer<QWidget> last;
    int ticksOpen = 0;
};

// Open Data in `window` of a file that holds `lines`, chosen in the command's dialog;
// no other modal window is expected.
inline void openLines(QObject &window, const QByteArray &lines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lines.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(lines) == lines.size());
    file.close();
    ModalDriver driver;
    driver.run([&] { QVERIFY(QMetaObject::invokeMethod(&window, "on_actionOpen_triggered")); },
               {ModalDriver::chooseFile(path)});
    QCOMPARE(driver.unexpected, 0);
}

#endif
