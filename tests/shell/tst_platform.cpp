// Platform layer: INI reader rules, text lookup, provider settings, autostart entry,
// engine configuration file.
#include "shell/Autostart.h"
#include "shell/IniReader.h"
#include "shell/Paths.h"
#include "shell/ProviderSettings.h"
#include "support/TestEnv.h"
#include "telephony/PhoneConfig.h"
#include "ui/view/TextLookup.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QtTest>

using namespace telvoro;

// Opens with Truncate so every data row that reuses one path starts from an empty file; a file
// that cannot be opened ends the whole run through qFatal. The path is returned so a call can sit
// inside an expression, as the Load calls further down do.
static QString writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(content);
    return path;
}

// `text` as a Windows editor saves it as "Unicode": a byte-order mark, then UTF-16.
static QByteArray utf16WithMark(const QString& text, QStringConverter::Encoding order) {
    // The byte-order mark is written by hand ahead of the encoded text: FF FE for little-endian,
    // FE FF for big-endian. A QStringEncoder with default flags writes no mark of its own.
    const QByteArray mark = order == QStringConverter::Utf16LE ? "\xFF\xFE" : "\xFE\xFF";
    return mark + QByteArray(QStringEncoder(order)(text));
}

// A file that cannot be opened reads as an empty array rather than failing, so the contains()
// checks on it simply come out false.
static QByteArray fileContent(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every test writes its files under dirs_.root(), including the provider and phone configuration
// files.
class TestPlatform : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;

private slots:
    // Each row gives the raw file bytes, the section and key asked for, and the most characters to
    // keep. When the key or section is absent, "fallback" is what the reader must return.
    void iniRules_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("[S]\nk=v\n") << "S"
                               << "k" << 255 << "v";
        // Section names match without regard to case: "[SpAnIsH]" is found when asking for
        // "spanish".
        QTest::newRow("section case") << QByteArray("[SpAnIsH]\nk=v\n") << "spanish"
                                      << "k" << 255 << "v";
        // Keys match without regard to case as well, and a blank inside a key is part of it.
        QTest::newRow("key case") << QByteArray("[S]\nHello World=v\n") << "S"
                                  << "hello world" << 255 << "v";
        // Because case is ignored, "K" repeats "k"; the first line wins, giving "1".
        QTest::newRow("first key wins") << QByteArray("[S]\nk=1\nK=2\n") << "S"
                                        << "k" << 255 << "1";
        // Blanks around the section name, the key and the value are dropped; the blank between v
        // and w stays.
        QTest::newRow("blanks dropped") << QByteArray("[ S ]\n  k  =   v w  \n") << "S"
                                        << "k" << 255 << "v w";
        // One pair of matching quotes is taken off the value, and the blanks inside them are kept.
        QTest::newRow("double quotes") << QByteArray("[S]\nk=\" v \"\n") << "S"
                                       << "k" << 255 << " v ";
        QTest::newRow("single quotes") << QByteArray("[S]\nk='v'\n") << "S"
                                       << "k" << 255 << "v";
        // Only the outer pair goes: ""v"" becomes "v" with its inner quotes.
        QTest::newRow("one pair only") << QByteArray("[S]\nk=\"\"v\"\"\n") << "S"
                                       << "k" << 255 << "\"v\"";
        // A quote with no partner is left as part of the value.
        QTest::newRow("unbalanced quote kept") << QByteArray("[S]\nk=\"v\n") << "S"
                                               << "k" << 255 << "\"v";
        QTest::newRow("other section") << QByteArray("[A]\nk=1\n[B]\nk=2\n") << "B"
                                       << "k" << 255 << "2";
        QTest::newRow("missing key") << QByteArray("[S]\nk=v\n") << "S"
                                     << "x" << 255 << "fallback";
        QTest::newRow("missing section") << QByteArray("[S]\nk=v\n") << "T"
                                         << "k" << 255 << "fallback";
        // The line splits at the first '=' only, so "a=b" is the whole value.
        QTest::newRow("value with equals") << QByteArray("[S]\nk=a=b\n") << "S"
                                           << "k" << 255 << "a=b";
        QTest::newRow("CRLF") << QByteArray("[S]\r\nk=v\r\n") << "S"
                              << "k" << 255 << "v";
        // 300 characters are cut to the limit of 255.
        QTest::newRow("cut at limit") << QByteArray("[S]\nk=") + QByteArray(300, 'x') + "\n"
                                      << "S"
                                      << "k" << 255 << QString(255, 'x');
        // A larger limit is passed through as given: 3000 characters come back as 2047.
        QTest::newRow("account limit") << QByteArray("[S]\nk=") + QByteArray(3000, 'y') + "\n"
                                       << "S"
                                       << "k" << 2047 << QString(2047, 'y');
        // An empty value is returned as empty, not replaced by the fallback. Text lookup below
        // behaves differently.
        QTest::newRow("empty value") << QByteArray("[S]\nk=\n") << "S"
                                     << "k" << 255 << "";
        // The source file's UTF-8 bytes for "ñ" go straight into the file.
        QTest::newRow("utf8") << QByteArray("[S]\nk=año\n") << "S"
                              << "k" << 255 << QString::fromUtf8("año");
        // The encodings a translations file comes in read alike.
        const QString accented = QStringLiteral("[Spanish]\r\nSign in=Iniciar sesión\r\n");
        // EF BB BF is the UTF-8 mark; it must not end up in front of the first section name.
        QTest::newRow("utf8 with mark")
            << QByteArray("\xEF\xBB\xBF") + accented.toUtf8() << "spanish"
            << "sign in" << 255 << "Iniciar sesión";
        // toLatin1 writes "ó" as a single byte that is not valid UTF-8, yet the value still reads
        // back correctly.
        QTest::newRow("windows-1252") << accented.toLatin1() << "spanish"
                                      << "sign in" << 255 << "Iniciar sesión";
        QTest::newRow("utf16le with mark")
            << utf16WithMark(accented, QStringConverter::Utf16LE) << "spanish"
            << "sign in" << 255 << "Iniciar sesión";
        QTest::newRow("utf16be with mark")
            << utf16WithMark(accented, QStringConverter::Utf16BE) << "spanish"
            << "sign in" << 255 << "Iniciar sesión";
    }
    // All rows write to the same rules.ini, each overwriting the last.
    void iniRules() {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        const QString path = writeFile(dirs_.root() + "/rules.ini", content);
        QCOMPARE(IniReader::read(path, section, key, "fallback", limit), expected);
    }

    void translateText_data() {
        QTest::addColumn<QByteArray>("langIni");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        // A null array means "write no file at all", as distinct from an empty file; the test
        // checks it with isNull.
        QTest::newRow("no file") << QByteArray() << "Spanish"
                                 << "Sign in";
        QTest::newRow("translated") << QByteArray("[Spanish]\nSign in=Entrar\n") << "Spanish"
                                    << "Entrar";
        QTest::newRow("section case") << QByteArray("[Spanish]\nSign in=Entrar\n") << "SPANISH"
                                      << "Entrar";
        // An empty translation falls back to the English text, unlike IniReader's plain empty
        // result.
        QTest::newRow("empty value") << QByteArray("[Spanish]\nSign in=\n") << "Spanish"
                                     << "Sign in";
        QTest::newRow("other language") << QByteArray("[Spanish]\nSign in=Entrar\n") << "Portuguese"
                                        << "Sign in";
        // With no trailing newline, 300 characters are still cut to 255.
        QTest::newRow("300 characters") << QByteArray("[Spanish]\nSign in=") + QByteArray(300, 'e')
                                        << "Spanish" << QString(255, 'e');
    }
    void translateText() {
        QFETCH(QByteArray, langIni);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        const QString path = dirs_.root() + "/Lang.ini";
        // Removing the file first keeps an earlier row's Lang.ini from answering for the "no file"
        // row.
        QFile::remove(path);
        if (!langIni.isNull())
            writeFile(path, langIni);
        QCOMPARE(TranslateTextFrom(path, language, "Sign in"), expected);
    }

    void providerSettings_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("sipHost");
        QTest::addColumn<QString>("webBase");
        QTest::addColumn<QString>("problem");
        QTest::newRow("http")
            << QByteArray("[Provider]\nSipHost=sip.example.test\nWebBase=http://web.example.test/")
            << "sip.example.test"
            << "http://web.example.test/"
            << "";
        // A WebBase without a trailing slash gets one; the port is kept.
        QTest::newRow("https, slash added")
            << QByteArray(
                   "[Provider]\nSipHost=sip.example.test\nWebBase=https://web.example.test:8443")
            << "sip.example.test"
            << "https://web.example.test:8443/"
            << "";
        // No built-in provider stands in for a missing one: nothing to send anything to.
        QTest::newRow("no file") << QByteArray() << ""
                                 << ""
                                 << "does not set SipHost and WebBase";
        // A line starting with ';' does not set SipHost.
        QTest::newRow("template") << QByteArray("[Provider]\n;SipHost=sip.example.com\n") << ""
                                  << ""
                                  << "does not set SipHost and WebBase";
        QTest::newRow("no SIP server")
            << QByteArray("[Provider]\nWebBase=https://web.example.test/") << ""
            << ""
            << "does not set SipHost.";
        QTest::newRow("no web site") << QByteArray("[Provider]\nSipHost=sip.example.test") << ""
                                     << ""
                                     << "does not set WebBase.";
        // A bad address is reported and nothing is sent anywhere else in its place.
        QTest::newRow("bad scheme")
            << QByteArray("[Provider]\nSipHost=sip.example.test\nWebBase=file:///etc/")
            << "sip.example.test"
            << ""
            << "\"file:///etc/\"";
        QTest::newRow("no host")
            << QByteArray("[Provider]\nSipHost=sip.example.test\nWebBase=http:///path")
            << "sip.example.test"
            << ""
            << "\"http:///path\"";
        QTest::newRow("not an address")
            << QByteArray("[Provider]\nSipHost=sip.example.test\nWebBase=billing example")
            << "sip.example.test"
            << ""
            << "\"billing example\"";
    }
    // Only whether a problem is reported is compared exactly. When there is one, its text must
    // name the file and contain the row's fragment.
    void providerSettings() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, sipHost);
        QFETCH(QString, webBase);
        QFETCH(QString, problem);
        const QString path = dirs_.root() + "/provider.ini";
        QFile::remove(path);
        if (!ini.isNull())
            writeFile(path, ini);
        const ProviderSettings s = ProviderSettings::LoadFrom(path);
        QCOMPARE(s.ProviderSipHost, sipHost);
        QCOMPARE(s.ProviderWebBase, webBase);
        QCOMPARE(s.Problem.isEmpty(), problem.isEmpty());
        if (!s.Problem.isEmpty())
            QVERIFY2(s.Problem.contains(path) && s.Problem.contains(problem),
                     qPrintable(s.Problem));
    }

    // SIP over TLS is asked for by the file; a transport or authorities file the program
    // cannot follow stops the sign-in rather than falling back to plain SIP.
    void providerSipSecurity_data() {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("authorities"); // relative to the root; "" for none
        QTest::addColumn<QString>("problem");
        QTest::newRow("no keys") << QByteArray() << false << ""
                                 << "";
        QTest::newRow("udp") << QByteArray("SipTransport=udp") << false << ""
                             << "";
        // The transport value is trimmed and matched without regard to case: " TLS " turns TLS on.
        QTest::newRow("tls") << QByteArray("SipTransport= TLS ") << true << ""
                             << "";
        QTest::newRow("tls, own authorities")
            << QByteArray("SipTransport=tls\nSipTrustedCertificates=@ROOT@/ca.pem") << true
            << "ca.pem"
            << "";
        // An unknown transport is named in the problem rather than being treated as UDP.
        QTest::newRow("unknown transport") << QByteArray("SipTransport=tcp") << false << ""
                                           << "\"tcp\"";
        QTest::newRow("authorities file missing")
            << QByteArray("SipTransport=tls\nSipTrustedCertificates=@ROOT@/none.pem") << false << ""
            << "none.pem";
        // A certificate file given without a full path is refused, even though ca.pem exists in
        // the root.
        QTest::newRow("authorities file without full path")
            << QByteArray("SipTransport=tls\nSipTrustedCertificates=ca.pem") << false << ""
            << "\"ca.pem\"";
    }
    void providerSipSecurity() {
        QFETCH(QByteArray, keys);
        QFETCH(bool, tls);
        QFETCH(QString, authorities);
        QFETCH(QString, problem);
        const QString path = dirs_.root() + "/provider.ini";
        // ca.pem is written for every row so the "own authorities" row finds it; its content is a
        // single header line.
        writeFile(dirs_.root() + "/ca.pem", "-----BEGIN CERTIFICATE-----\n");
        writeFile(path,
                  "[Provider]\nSipHost=sip.example.test\nWebBase=https://web.example.test/\n" +
                      keys.replace("@ROOT@", dirs_.root().toUtf8()) + '\n');
        const ProviderSettings s = ProviderSettings::LoadFrom(path);
        QCOMPARE(s.SecureSip, tls);
        // The expected path is the root, a slash and the row's file name; an empty column means no
        // file is set.
        QCOMPARE(s.SipTrustedCertificates,
                 authorities.isEmpty() ? QString() : dirs_.root() + u'/' + authorities);
        QCOMPARE(s.Problem.isEmpty(), problem.isEmpty());
        if (!problem.isEmpty()) {
            QVERIFY2(s.Problem.contains(path) && s.Problem.contains(problem),
                     qPrintable(s.Problem));
            // Whenever a problem is reported, the SIP host is emptied, so no sign-in can start.
            QVERIFY(s.ProviderSipHost.isEmpty()); // nothing to sign in to
        } else {
            QCOMPARE(s.ProviderSipHost, QString("sip.example.test"));
        }
    }

    // The first provider.ini found is used whole; a file named in the environment stands for
    // all others.
    void providerFileLookup_data() {
        // The comments on these columns give what each holds.
        QTest::addColumn<QString>("named");     // TELVORO_PROVIDER_INI, relative to root
        QTest::addColumn<QStringList>("exist"); // of the candidates below
        QTest::addColumn<QString>("used");      // the one read, empty when none is
        const QStringList all{"named", "user", "system", "example"};
        QTest::newRow("every file") << "named" << all << "named";
        QTest::newRow("variable empty") << "" << all << "user";
        // With no user file, the machine-wide one is read.
        QTest::newRow("machine's") << "" << QStringList{"system", "example"} << "system";
        QTest::newRow("example") << "" << QStringList{"example"} << "example";
        // When the named file is missing, the user and system files are not used in its place.
        QTest::newRow("named one missing") << "named" << QStringList{"user", "system"} << "";
        QTest::newRow("none") << "" << QStringList{} << "";
    }
    void providerFileLookup() {
        QFETCH(QString, named);
        QFETCH(QStringList, exist);
        QFETCH(QString, used);
        const QString dir = dirs_.root() + "/lookup";
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        QStringList candidates;
        // named.ini leads the candidate list only when the row names one; it is also the path the
        // variable points to.
        if (!named.isEmpty())
            candidates << dir + "/named.ini";
        candidates << dir + "/user.ini" << dir + "/system.ini" << dir + "/example.ini";
        for (const QString& name : exist)
            writeFile(dir + u'/' + name + ".ini",
                      "[Provider]\nSipHost=" + name.toUtf8() + ".test\nWebBase=http://web.test/");
        // An empty QByteArray still sets the variable, only to an empty value; the "variable
        // empty" row expects it to be ignored.
        qputenv(ProviderSettings::FileVariable,
                named.isEmpty() ? QByteArray() : QFile::encodeName(candidates[0]));
        const ProviderSettings s = ProviderSettings::LoadFirst(candidates);
        // The variable is unset before any comparison, because a failing QCOMPARE returns at once
        // and would leave it set for later tests.
        qunsetenv(ProviderSettings::FileVariable);
        // Each file's SipHost is its own name plus ".test", so the host read back shows which file
        // was used.
        QCOMPARE(s.ProviderSipHost, used.isEmpty() ? QString() : used + ".test");
        // A problem is reported exactly when no file was read.
        QCOMPARE(s.Problem.isEmpty(), !used.isEmpty());
        if (!named.isEmpty() && used.isEmpty())
            QVERIFY2(s.Problem.contains("TELVORO_PROVIDER_INI"), qPrintable(s.Problem));
    }

    // The expected lookup order is: the variable's file, the user configuration directory, the
    // system file, then the read-only data file.
    void providerFilePlaces() {
        qputenv(ProviderSettings::FileVariable, "/run/demo/provider.ini");
        const QStringList withVariable = ProviderSettings::Candidates();
        qunsetenv(ProviderSettings::FileVariable);
        QCOMPARE(
            withVariable,
            QStringList({"/run/demo/provider.ini", dirs_.configDir() + "/Telvoro/provider.ini",
                         ProviderSettings::SystemFile(), Paths::ReadOnlyDataFile("provider.ini")}));
        // Without the variable, the list is the same less its first entry.
        QCOMPARE(ProviderSettings::Candidates(), withVariable.mid(1));
    }

    // The path has a blank and a '$' so that quoting and escaping in the entry can be checked.
    void autostartEntry() {
        QVERIFY(!Autostart::Exists());
        Autostart::Write("/opt/my apps/tel$voro");
        QVERIFY(Autostart::Exists());
        const QByteArray entry = fileContent(Autostart::EntryFile());
        // In the C++ literal, "\\\\$" stands for two backslashes in the file. The path is quoted
        // for its blank, and the '$' is escaped with a backslash that is itself escaped inside the
        // quotes, as desktop entries require.
        QVERIFY2(entry.contains("Exec=\"/opt/my apps/tel\\\\$voro\"\n"), entry.constData());
        // Skipped by the session once the program is gone.
        QVERIFY2(entry.contains("\nTryExec=/opt/my apps/tel$voro\n"), entry.constData());
        Autostart::Delete();
        QVERIFY(!Autostart::Exists());
        // A second Delete, with no entry left, must pass without failing.
        Autostart::Delete();
    }

    // The two lambdas given to setProtection protect and unprotect values. Here they form a
    // reversible "P:" plus Base64 scheme, so a stored value can be recognised in the file.
    void phoneConfigRoundTrip() {
        PhoneConfig out;
        out.setProtection([](const QString& t) { return "P:" + t.toUtf8().toBase64(); },
                          [](const QByteArray& b) {
                              return b.startsWith("P:")
                                         ? QString::fromUtf8(QByteArray::fromBase64(b.mid(2)))
                                         : QString();
                          });
        out.ListenPort = 5099;
        out.StunServer = "stun.example.test";
        out.ProxyUser = "proxy\nuser";
        out.ProxyPass = "pp";
        // AccountPassword is set only to prove it is never written.
        out.AccountPassword = "never-stored";
        out.AutoAnswerEnabled = true;
        // The trailing '|' adds no empty codec: the read-back list below has two entries.
        out.SetCodecOrder("GSM|G.711 mu-law|", 0);
        const QString path = dirs_.root() + "/phoneCfg.ini";
        out.Store(path);
        const QByteArray file = fileContent(path);
        QVERIFY(!file.contains("never-stored"));
        // The absence of "=pp" shows the proxy password went through the protection instead of
        // being stored as is.
        QVERIFY(!file.contains("=pp"));

        // The copy keeps the protection lambdas; the fields are then reset so that only Load can
        // restore them.
        PhoneConfig in = out;
        in.ListenPort = 0;
        in.AutoAnswerEnabled = false;
        in.ProxyPass.clear();
        // Load returns 1 when the file and its section are found.
        QCOMPARE(in.Load(path), 1);
        QCOMPARE(in.ListenPort, 5099);
        QCOMPARE(in.StunServer, QString("stun.example.test"));
        // The newline inside ProxyUser comes back as a blank, keeping the value on one line.
        QCOMPARE(in.ProxyUser, QString("proxy user"));
        // ProxyPass returns through the unprotect lambda.
        QCOMPARE(in.ProxyPass, QString("pp"));
        QCOMPARE(in.AutoAnswerEnabled, true);
        QCOMPARE(in.SelectedCodecs(), QStringList({"GSM", "G.711 mu-law"}));
        QCOMPARE(in.CodecName(0), QString("GSM"));
        // The third known codec was not in the order string, so it reads as not selected.
        QCOMPARE(in.CodecSelected(2), 0);
        QCOMPARE(in.CodecCount(), PhoneConfig::KnownCodecs().size());

        // Blanks and quotes around a value are kept: a device name may have them.
        out.ActivePlaybackDevice = " Speakers ";
        out.ActiveRecordDevice = "\"Mic\"";
        // A lone single quote must read back as itself, not as an unbalanced or empty quote.
        out.StunServer = "'";
        out.Store(path);
        QCOMPARE(in.Load(path), 1);
        QCOMPARE(in.ActivePlaybackDevice, out.ActivePlaybackDevice);
        QCOMPARE(in.ActiveRecordDevice, out.ActiveRecordDevice);
        QCOMPARE(in.StunServer, out.StunServer);

        PhoneConfig missing;
        // Both a missing file and a file without the "[Phone]" section give 0.
        QCOMPARE(missing.Load(dirs_.root() + "/absent.ini"), 0);
        QCOMPARE(missing.Load(writeFile(dirs_.root() + "/other.ini", "[Other]\nx=1\n")), 0);
    }

    void proxyPasswordThatCannotBeOpenedIsKept() {
        PhoneConfig config;
        // The key cannot be had: nothing opens.
        config.setProtection([](const QString& t) { return "P:" + t.toUtf8().toBase64(); },
                             [](const QByteArray&) { return QString(); });
        const QString path = writeFile(dirs_.root() + "/phoneCfg.ini",
                                       "[Phone]\nListenPort=5060\nProxyPass=v1:c2VhbGVk\n");
        // Two rounds show that the sealed value survives repeated load-and-store cycles: ProxyPass
        // stays empty in memory, yet the original stored text is written back unchanged.
        for (int start = 0; start < 2; ++start) {
            QCOMPARE(config.Load(path), 1);
            QCOMPARE(config.ProxyPass, QString());
            config.ListenPort = 5070;
            config.Store(path);
            QVERIFY2(fileContent(path).contains("\nProxyPass=v1:c2VhbGVk\n"),
                     fileContent(path).constData());
        }
        // Once a new password is set, it replaces the sealed text with freshly protected "P:"
        // content.
        config.ProxyPass = "new";
        config.Store(path);
        QVERIFY(fileContent(path).contains("\nProxyPass=P:" + QByteArray("new").toBase64() + "\n"));
    }
};

// There is no GUI application. The .moc include is needed because Q_OBJECT is declared in this
// .cpp file.
QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
