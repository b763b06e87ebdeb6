#include "instrument/gpibfailurereport.h"

#include "instrument/gpibtypes.h"

namespace {

struct StatusWord
{
    int bit;
    const char *word;
};

// In the order the report prints them; 0x0200 and 0x0400 have no word.
const StatusWord statusWords[] = {
    {GpibSta::ERR, "ERR "},   {GpibSta::TMO, "TMO "},   {GpibSta::END, "END "},   {GpibSta::SRQI, "SRQI "},
    {GpibSta::RQS, "RQS "},   {GpibSta::CMPL, "CMPL "}, {GpibSta::LOK, "LOK "},   {GpibSta::REM, "REM "},
    {GpibSta::CIC, "CIC "},   {GpibSta::ATN, "ATN "},   {GpibSta::TACS, "TACS "}, {GpibSta::LACS, "LACS "},
    {GpibSta::DTAS, "DTAS "}, {GpibSta::DCAS, "DCAS "},
};

const char *errorName(int err)
{
    switch (err) {
    case 1: return "ECIC ";
    case 2: return "ENOL ";
    case 3: return "EADR ";
    case 4: return "EARG ";
    case 5: return "ESAC ";
    case 6: return "EABO ";
    case 7: return "ENEB ";
    case 8: return "EDMA ";
    case 10: return "EOIP ";
    case 11: return "ECAP ";
    case 12: return "EFSO ";
    case 14: return "EBUS ";
    case 15: return "ESTB ";
    case 16: return "ESRQ ";
    case 20: return "ETAB ";
    default: return "";
    }
}

} // namespace

QString gpibFailureReport(int sta, int err, long cnt, const QString &message)
{
    // Hex of the unsigned word: the drivers' status is a bit set, never a signed quantity.
    QString text = QStringLiteral("%1\r\nibsta = 0x%2, iberr = 0x%3\r\n")
                       .arg(message)
                       .arg(static_cast<unsigned>(sta), 0, 16)
                       .arg(static_cast<unsigned>(err), 0, 16);
    text += QLatin1String("ibsta ===> ");
    for (const StatusWord &s : statusWords) {
        if (sta & s.bit)
            text += QLatin1String(s.word);
    }
    text += QLatin1String("\r\niberr ===> ");
    text += QLatin1String(errorName(err));
    text += QStringLiteral("\r\nibcnt = %1").arg(cnt);
    return text;
}
