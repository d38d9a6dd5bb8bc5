// Local data figures on a real apn.mdb in a temporary folder: one post (its own transaction,
// flushed to disk), the start-up open, the week's history load and a caller lookup in a large
// phone book. Prints figures; it is not a test. Usage: data_bench [contacts, default 2000]
#include "data/LocalData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace telvoro;

namespace {

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int contacts = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    QTemporaryDir dir;
    const QString path = dir.filePath("apn.mdb");
    const QString today = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    QElapsedTimer t;
    {
        LocalData data;
        data.Open(path);
        QList<double> posts;
        for (int i = 0; i < contacts; ++i) {
            t.start();
            data.phoneBook.SaveContact(QStringLiteral("Contact %1").arg(i),
                                       QStringLiteral("49301%1").arg(i, 6, 10, QLatin1Char('0')),
                                       NumberType::Home);
            posts << t.nsecsElapsed() / 1e6;
        }
        QList<double> calls;
        for (int i = 0; i < 300; ++i) {
            t.start();
            data.history.RecordFinishedCall(
                {QStringLiteral("1002"),
                 QStringLiteral("10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')), today, 3, 0, 1, 5,
                 QDate::currentDate()});
            calls << t.nsecsElapsed() / 1e6;
        }
        printf("contact save (add path, one transaction): median %.2f ms over %d\n", median(posts),
               contacts);
        printf("finished call row: median %.2f ms over %lld\n", median(calls),
               static_cast<long long>(calls.size()));
    }
    LocalData data;
    t.start();
    data.Open(path);
    printf("open apn.mdb with %d contacts and 300 calls: %.2f ms\n", contacts,
           t.nsecsElapsed() / 1e6);
    t.start();
    const auto rows = data.history.LoadHistory(QDate::currentDate());
    printf("history load (%lld rows shown): %.2f ms\n", static_cast<long long>(rows.rows.size()),
           t.nsecsElapsed() / 1e6);
    QList<double> lookups;
    for (int i = 0; i < 50; ++i) {
        t.start();
        data.phoneBook.LookupCallerName(QStringLiteral("+999")); // no match: every column scanned
        lookups << t.nsecsElapsed() / 1e6;
    }
    printf("caller lookup without a match in %d contacts: median %.3f ms\n", contacts,
           median(lookups));
    return 0;
}
