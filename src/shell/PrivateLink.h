#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace telvoro {

// Opens a web address that carries a secret (the web panel's sign-in link with the password
// digest) without putting it on a command line, where every local user can read it in the
// process list: the browser is handed a short-lived page in the user's runtime folder (0700,
// the page 0600) that forwards it to the address. The page is removed after `lifetimeMs`,
// and at the latest when this object goes.
class PrivateLink : public QObject {
    Q_OBJECT
public:
    static constexpr int LifetimeMs = 60000;
    using Opener = std::function<bool(const QUrl&)>;

    explicit PrivateLink(Opener open, int lifetimeMs = LifetimeMs, QObject* parent = nullptr);
    ~PrivateLink() override;

    // False (and nothing opened) when the page cannot be written or the browser not started.
    bool Open(const QUrl& address);
    // The folder the pages are written to.
    static QString Folder();

private:
    void removePage(const QString& page);

    Opener open_;
    int lifetimeMs_;
    QStringList pages_;
};

} // namespace telvoro
