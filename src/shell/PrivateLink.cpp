/*
 * Writes a UUID-named HTML page in the runtime folder that refreshes to the secret address, hands
 * the page's file URL to the opener, and lists the page in pages_. A page is removed by its
 * one-shot timer, by a failed open or by the destructor, whichever comes first. removePage deletes
 * a file only while it is still listed, so any later removal of the same page does nothing.
 */
#include "shell/PrivateLink.h"

#include "shell/AtomicFile.h"

#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

namespace telvoro {

PrivateLink::PrivateLink(Opener open, int lifetimeMs, QObject* parent)
    : QObject(parent), open_(std::move(open)), lifetimeMs_(lifetimeMs) {}

PrivateLink::~PrivateLink() {
    for (const QString& page : std::as_const(pages_))
        QFile::remove(page);
}

QString PrivateLink::Folder() {
    // Qt makes sure the runtime folder is the user's own with mode 0700.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
           QStringLiteral("/telvoro-links");
}

bool PrivateLink::Open(const QUrl& address) {
    const QString folder = Folder();
    if (!EnsurePrivateDir(folder)) {
        qWarning("Telvoro: cannot make the folder %s", qUtf8Printable(folder));
        return false;
    }
    const QString page = folder + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                         QStringLiteral(".html");
    // The address is HTML-escaped because it goes into two attribute values; a quote in it would
    // otherwise end the attribute.
    const QString target = QString::fromUtf8(address.toEncoded()).toHtmlEscaped();
    // No referrer: the address with the digest must not travel on to the page's links.
    const QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                                        "<meta name=\"referrer\" content=\"no-referrer\">"
                                        "<meta http-equiv=\"refresh\" content=\"0;url=%1\">"
                                        "<title>Telvoro</title></head>\n"
                                        "<body><a href=\"%1\">Continue</a></body></html>\n")
                             .arg(target);
    QString error;
    if (!WriteFileAtomically(page, html.toUtf8(), &error)) {
        qWarning("Telvoro: cannot write %s: %s", qUtf8Printable(page), qUtf8Printable(error));
        return false;
    }
    pages_.append(page);
    // The timer is armed before the opener runs. Being bound to this, it never fires after the
    // object is gone, and by then the destructor has removed the page.
    QTimer::singleShot(lifetimeMs_, this, [this, page] { removePage(page); });
    if (!open_(QUrl::fromLocalFile(page))) {
        removePage(page);
        return false;
    }
    return true;
}

void PrivateLink::removePage(const QString& page) {
    if (pages_.removeOne(page))
        QFile::remove(page);
}

} // namespace telvoro
