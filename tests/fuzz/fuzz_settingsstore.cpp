// libFuzzer target for the settings store's file. Any file content: every read of a key or
// value the file names either answers or fails with telvoro::Failure, and a write that
// succeeds keeps every value that could be read before and reads back itself, protected
// text included.
#include "FuzzSupport.h"
#include "shell/DataProtection.h"
#include "shell/Failure.h"
#include "shell/SettingsStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

using namespace telvoro;
using fuzz::check;

namespace {

// A value as every reader sees it; the readers that fail leave their part empty.
struct Reading {
    bool exists = false;
    std::optional<int> integer;
    std::optional<QString> text;
    std::optional<QString> protectedText;
    bool operator==(const Reading&) const = default;
};

template <typename F> auto orFailure(F read) -> std::optional<decltype(read())> {
    try {
        return read();
    } catch (const Failure&) {
        return std::nullopt;
    }
}

Reading readAll(const SettingsStore& store, const QString& key, const QString& name) {
    Reading r;
    r.exists = store.ValueExists(key, name);
    r.integer = orFailure([&] { return store.ReadInteger(key, name); });
    r.text = orFailure([&] { return store.ReadText(key, name); });
    r.protectedText = orFailure([&] { return store.ReadProtected(key, name); });
    return r;
}

DataProtection& protection() {
    static DataProtection p(fuzz::folder() + QStringLiteral("/protection.key"), false);
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::folder() + QStringLiteral("/settings.json");
    {
        QFile f(path);
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the store");
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    SettingsStore store(&protection(), path);

    // The keys and value names the file spells, as stored and as the program writes them.
    QList<std::pair<QString, QString>> names{{SettingsStore::SettingsKey, QStringLiteral("Passwd")},
                                             {SettingsStore::RootKey, QStringLiteral("FirstRun")}};
    const QJsonObject root = QJsonDocument::fromJson(fuzz::bytes(data, size)).object();
    for (auto k = root.begin(); k != root.end() && names.size() < 32; ++k) {
        const QJsonObject key = k.value().toObject();
        const QString keyName = key.value(QStringLiteral("name")).toString(k.key());
        const QJsonObject values = key.value(QStringLiteral("values")).toObject();
        names.append({keyName, QString()});
        for (auto v = values.begin(); v != values.end() && names.size() < 32; ++v)
            names.append(
                {keyName, v.value().toObject().value(QStringLiteral("name")).toString(v.key())});
    }

    bool readable = true;
    QMap<std::pair<QString, QString>, Reading> before;
    try {
        for (const auto& [key, name] : std::as_const(names)) {
            store.KeyExists(key);
            before.insert({key, name}, readAll(store, key, name));
        }
    } catch (const Failure&) {
        readable = false;
    }

    const QString written = QString::fromUtf8(fuzz::bytes(data, qMin<size_t>(size, 40)));
    bool wrote = true;
    try {
        store.WriteText(SettingsStore::SettingsKey, QStringLiteral("FuzzText"), written);
        store.WriteProtected(SettingsStore::SettingsKey, QStringLiteral("FuzzSecret"), written);
        store.WriteInteger(QStringLiteral("Software\\QuandraPhone\\Fuzz"), QStringLiteral("n"),
                           static_cast<int>(size));
    } catch (const Failure&) {
        wrote = false;
    }
    // A file the store cannot read is not one it may write over.
    check(readable || !wrote, "a damaged store was overwritten");
    if (!wrote)
        return 0;
    check(store.ReadText(SettingsStore::SettingsKey, QStringLiteral("fuzztext")) == written,
          "written text reads back different");
    check(store.ReadProtected(SettingsStore::SettingsKey, QStringLiteral("FUZZSECRET")) == written,
          "written protected text reads back different");
    check(store.ReadInteger(QStringLiteral("software/quandraphone/fuzz/"), QStringLiteral("N")) ==
              static_cast<int>(size),
          "written integer reads back different");
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const auto& [key, name] = it.key();
        if (name.compare(QLatin1String("FuzzText"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("FuzzSecret"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("n"), Qt::CaseInsensitive) == 0)
            continue;
        check(readAll(store, key, name) == it.value(), "a write changed another value");
    }
    return 0;
}
