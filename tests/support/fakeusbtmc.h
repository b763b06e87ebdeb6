#ifndef KESTRAME_TESTS_FAKEUSBTMC_H
#define KESTRAME_TESTS_FAKEUSBTMC_H

// USBTMC instruments without USB: a sysfs tree and device nodes in a temporary folder,
// laid out as Linux lays out /sys/class/usbmisc/usbtmc<N>, and an instrument behind a
// pseudo-terminal in raw mode that a thread of its own answers line by line.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

class FakeUsbtmcTree
{
public:
    QString sysfs() const { return folder.path() + QStringLiteral("/sys"); }
    QString dev() const { return folder.path() + QStringLiteral("/dev"); }
    QString node(int number) const { return dev() + QStringLiteral("/usbtmc%1").arg(number); }

    // One instrument's USBTMC function on `port` (a bus path such as 1-2); its node is a
    // symbolic link to `nodeTarget`, or an empty file.
    void add(int number, const QString &port, const QByteArray &vendor, const QByteArray &product,
             const QByteArray &serial, int usbInterface, const QString &nodeTarget = QString())
    {
        const QString device = sysfs() + QStringLiteral("/devices/pci0000:00/usb1/") + port;
        const QString function = device + QStringLiteral("/%1:1.%2").arg(port).arg(usbInterface);
        const QString entry = function + QStringLiteral("/usbmisc/usbtmc%1").arg(number);
        QDir().mkpath(entry);
        QDir().mkpath(sysfs() + QStringLiteral("/class/usbmisc"));
        QDir().mkpath(dev());
        write(device + QStringLiteral("/idVendor"), vendor + '\n');
        write(device + QStringLiteral("/idProduct"), product + '\n');
        write(device + QStringLiteral("/serial"), serial + '\n');
        write(function + QStringLiteral("/bInterfaceNumber"), QByteArray::number(usbInterface, 16).rightJustified(2, '0') + '\n');
        QFile::link(QStringLiteral("../.."), entry + QStringLiteral("/device"));
        QFile::link(entry, sysfs() + QStringLiteral("/class/usbmisc/usbtmc%1").arg(number));
        if (nodeTarget.isEmpty())
            write(node(number), QByteArray());
        else
            QFile::link(nodeTarget, node(number));
    }

    // Another driver's node under usbmisc, which is no USBTMC instrument.
    void addOther(const QString &name)
    {
        QDir().mkpath(sysfs() + QStringLiteral("/class/usbmisc/") + name);
    }

    void setEnvironment() const
    {
        qputenv("KESTRAME_SYSFS_ROOT", sysfs().toLocal8Bit());
        qputenv("KESTRAME_DEV_ROOT", dev().toLocal8Bit());
    }

private:
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

    QTemporaryDir folder;
};

// What the fake instrument sends back for one line (without its LF): nothing, or bytes
// after a delay that a device clear cancels.
struct FakeAnswer
{
    QByteArray bytes;
    int delayMs = 0;
};

class FakePtyInstrument
{
public:
    explicit FakePtyInstrument(std::function<FakeAnswer(const QByteArray &line)> answer)
        : answer(std::move(answer))
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        slavePath = QString::fromLocal8Bit(ptsname(master));
        // Raw, so that bytes pass as they are; held open so that the settings stay.
        slave = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        worker = std::thread([this] { serve(); });
    }

    ~FakePtyInstrument()
    {
        stopping = true;
        if (worker.joinable())
            worker.join();
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }

    bool isReady() const { return slave >= 0 && !slavePath.isEmpty(); }

    // The lines received so far.
    QList<QByteArray> lines()
    {
        QMutexLocker lock(&mutex);
        return received;
    }

    // A device clear: a delayed answer is dropped.
    std::atomic<bool> cleared{false};
    QString slavePath;

private:
    void serve()
    {
        QByteArray input;
        while (!stopping) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            input.append(buffer, static_cast<int>(n));
            int lf;
            while ((lf = input.indexOf('\n')) >= 0) {
                const QByteArray line = input.left(lf);
                input.remove(0, lf + 1);
                {
                    QMutexLocker lock(&mutex);
                    received << line;
                }
                cleared = false;
                const FakeAnswer a = answer(line);
                for (int waited = 0; waited < a.delayMs && !cleared && !stopping; waited += 10)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (!a.bytes.isEmpty() && !cleared)
                    (void)!::write(master, a.bytes.constData(), static_cast<size_t>(a.bytes.size()));
            }
        }
    }

    std::function<FakeAnswer(const QByteArray &line)> answer;
    int master = -1;
    int slave = -1;
    std::atomic<bool> stopping{false};
    QMutex mutex;
    QList<QByteArray> received;
    std::thread worker;
};

#endif
