// The reference: the table's points, or a file's, that every point measured from then
// on is taken relative to (cables and fixture taken out); remembered for the next start.
#include "app/datapanel.h"

#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

#include "app/folders.h"
#include "app/pointcommands.h"
#include "app/statusline.h"
#include "measure/bench.h"
#include "table/pointtable.h"
#include "ui_mainwindow.h"

void DataPanel::initReference()
{
    referenceLabel = new QLabel(window);
    referenceLabel->setObjectName(QStringLiteral("lbReference"));
    referenceLabel->setVisible(false);
    ui->statusBar->addPermanentWidget(referenceLabel);
    connect(bench, &Bench::referenceChanged, this, [this](const QString &text) {
        referenceLabel->setText(text);
        referenceLabel->setVisible(!text.isEmpty());
    });
}

void DataPanel::refuseReference(const QString &why)
{
    QMessageBox box(QMessageBox::Warning, tr("Reference"), why, QMessageBox::Ok, window);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void DataPanel::useTableAsReference()
{
    QString why;
    if (!bench->setReferenceFromPoints(pointsOf(pointModel, 0, pointModel->rowCount()), &why))
        refuseReference(why);
}

void DataPanel::openReference()
{
    const QString fileName = QFileDialog::getOpenFileName(window, tr("Open Reference..."),
                                                          folders->dialogPath(Folders::Open),
                                                          tr("Point files (*.txt *.tsv *.csv *.dat);;All files (*)"));
    folders->remember(Folders::Open, fileName);
    if (fileName.isEmpty())
        return;
    QString why;
    if (!bench->setReferenceFromFile(fileName, &why))
        refuseReference(why);
}

void DataPanel::clearReference()
{
    bench->clearReference();
}

QStringList DataPanel::referencePointLines() const
{
    QStringList lines;
    const Reference &reference = bench->reference();
    if (!reference.isSet() || !reference.filePath().isEmpty())
        return lines;
    for (const cPoint &p : reference.points())
        lines << QString::fromLatin1(pointLine(p.x, p.y, p.dY)).trimmed();
    return lines;
}

void DataPanel::rememberReference(const QString &file, const QStringList &pointLines)
{
    rememberedFile = file;
    rememberedPoints = pointLines;
}

void DataPanel::offerReference()
{
    if (rememberedFile.isEmpty() && rememberedPoints.isEmpty())
        return;
    QVector<cPoint> points;
    if (rememberedFile.isEmpty()) {
        QByteArray text = rememberedPoints.join(QLatin1Char('\n')).toUtf8();
        QBuffer buffer(&text);
        buffer.open(QIODevice::ReadOnly);
        points = readPoints(buffer);
    }
    const QString name = rememberedFile.isEmpty() ? Reference::tableName(points.size())
                                                  : QFileInfo(rememberedFile).fileName();
    // One that can no longer be read is not offered: it is dropped, and the user told why.
    QString why;
    Reference readable;
    if (rememberedFile.isEmpty() ? !readable.set(points, name, &why) : !readable.setFromFile(rememberedFile, &why)) {
        bench->clearReference();
        refuseReference(tr("The reference %1 can no longer be used and is dropped: %2").arg(name, why));
        return;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("Kestrame"),
                    tr("Measure relative to the reference %1 again?").arg(name), QMessageBox::NoButton, window);
    QPushButton *use = box.addButton(tr("Use Reference"), QMessageBox::AcceptRole);
    QPushButton *no = box.addButton(QMessageBox::No);
    box.setDefaultButton(no);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    if (box.clickedButton() != use) {
        // Not wanted now, and not offered again.
        bench->clearReference();
        return;
    }
    const bool set = rememberedFile.isEmpty() ? bench->setReferenceFromPoints(points, &why)
                                              : bench->setReferenceFromFile(rememberedFile, &why);
    if (!set) {
        bench->clearReference();
        refuseReference(tr("The reference %1 can no longer be used and is dropped: %2").arg(name, why));
    }
}
