// libFuzzer target for the INI reader behind inf.ini, Lang.ini and phoneCfg.ini. Any file:
// every section and key it names reads within the value limit, on one line, the same from
// the file as from memory and through the translation lookup; and the engine configuration
// loaded from it, once stored, stores the same file when loaded and stored again.
#include "FuzzSupport.h"
#include "shell/IniReader.h"
#include "telephony/PhoneConfig.h"
#include "ui/view/TextLookup.h"

#include <QFile>
#include <QSet>

using namespace telvoro;
using fuzz::check;

namespace {

void write(const QString& path, const QByteArray& content) {
    QFile f(path);
    check(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write a file");
    check(f.write(content) == content.size(), "short write");
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    check(f.open(QIODevice::ReadOnly), "cannot read a file");
    return f.readAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content = fuzz::bytes(data, size);
    const QString ini = fuzz::folder() + QStringLiteral("/Lang.ini");
    write(ini, content);

    // The names the file itself uses, and a few it does not.
    QStringList sections{QStringLiteral("user"), QStringLiteral("Phone")};
    QStringList keys{QStringLiteral("credit"), QStringLiteral("ListenPort")};
    for (const QString& raw : IniReader::decode(content).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[') && sections.size() < 5)
            sections << line.mid(1, line.indexOf(u']') < 0 ? -1 : line.indexOf(u']') - 1);
        else if (line.contains(u'=') && keys.size() < 10)
            keys << line.left(line.indexOf(u'='));
    }
    const QString missing = QStringLiteral("\x01");
    for (const QString& section : std::as_const(sections)) {
        for (const QString& key : std::as_const(keys)) {
            const QString value =
                IniReader::readText(content, section, key, missing, IniReader::LangValueLimit);
            check(value.size() <= IniReader::LangValueLimit, "a value past its limit");
            check(!value.contains(u'\n'), "a value over two lines");
            check(value == IniReader::read(ini, section, key, missing, IniReader::LangValueLimit),
                  "the file reads differently from memory");
            const QString found =
                IniReader::readText(content, section, key, QString(), IniReader::LangValueLimit);
            check(TranslateTextFrom(ini, section, key) == (found.isEmpty() ? key : found),
                  "translation differs from the value");
        }
    }

    // The engine configuration: whatever was loaded is stored so that it loads back as it was.
    PhoneConfig first;
    if (first.Load(ini) == 0)
        return 0;
    const QString stored = fuzz::folder() + QStringLiteral("/phoneCfg.ini");
    QFile::remove(stored);
    first.Store(stored);
    const QByteArray once = readAll(stored);
    PhoneConfig second;
    check(second.Load(stored) == 1, "a stored configuration does not load");
    QFile::remove(stored);
    second.Store(stored);
    check(readAll(stored) == once, "a stored configuration loads back different");
    return 0;
}
