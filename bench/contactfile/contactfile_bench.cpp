// Reading and writing contacts files of 10,000 contacts with four numbers each: prints the
// time of each step and the file sizes; then the same contacts merged into a real apn.mdb
// (empty, then holding them all) and read back out for export.
#include "data/ContactFile.h"
#include "data/ContactImport.h"
#include "data/LocalData.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

using namespace telvoro;

int main() {
    constexpr int count = 10000;
    QList<ContactRecord> contacts;
    for (int i = 0; i < count; ++i) {
        ContactRecord c;
        c.name = QStringLiteral("Contact %1, Müller-Lüdenscheidt 🙂").arg(i);
        // In the form the phone book stores them, so that the export gives them back as they are.
        for (int t = 0; t < ContactRecord::TypeCount; ++t)
            c.numbers[t] = QStringLiteral("4930%1%2").arg(t).arg(i, 6, 10, QLatin1Char('0'));
        c.preferred = i % ContactRecord::TypeCount;
        contacts.append(c);
    }
    for (ContactFile::Format format : {ContactFile::Format::VCard, ContactFile::Format::Csv}) {
        const char* name = format == ContactFile::Format::VCard ? "vCard" : "CSV";
        QElapsedTimer timer;
        timer.start();
        const QByteArray file = ContactFile::write(contacts, format);
        const double writeMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        const ContactFileResult back = ContactFile::read(file, format);
        const double readMs = timer.nsecsElapsed() / 1e6;
        std::printf("%-5s %d contacts: %7.2f MB, write %7.1f ms, read %7.1f ms%s\n", name, count,
                    file.size() / 1e6, writeMs, readMs,
                    back.ok() && back.contacts.size() == count ? "" : "  (read FAILED)");
    }

    QTemporaryDir dir;
    LocalData data;
    data.Open(dir.filePath(QStringLiteral("apn.mdb")));
    ContactImport import(data.db, data.PBK);
    QElapsedTimer timer;
    timer.start();
    const ImportFigures added = import.Merge(contacts);
    const double addMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    const ImportFigures again = import.Merge(contacts);
    const double againMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    const QList<ContactRecord> out = import.AllContacts();
    const double outMs = timer.nsecsElapsed() / 1e6;
    std::printf("import into an empty phone book: %7.1f ms (%d new)\n", addMs, added.added);
    std::printf("import again, all present:       %7.1f ms (%d unchanged)\n", againMs,
                again.unchanged);
    std::printf("phone book read for export:      %7.1f ms (%lld contacts%s)\n", outMs,
                static_cast<long long>(out.size()), out == contacts ? "" : ", DIFFERENT");
    return 0;
}
