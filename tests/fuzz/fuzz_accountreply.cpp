// libFuzzer target for the billing reply, from body text to outcome, inf.ini and labels.
// The last byte picks the case: any body as received (sign-in or credit refresh), or a body
// in the documented form "[field] => value" built from the input, whose values must read
// back from inf.ini as the rewrite and INI rules leave them.
#include "FuzzSupport.h"
#include "account/AccountReply.h"
#include "shell/IniReader.h"

#include <QFile>
#include <fuzzer/FuzzedDataProvider.h>

using namespace telvoro;
using fuzz::check;

namespace {

// These are in the order the documented reply carries them; values[i] below follows this order, so
// values[0] is the username, which is not compared on read back.
const char* const Fields[] = {"username", "firstname", "lastname", "credit", "currency", "version"};

// What a value of the documented form turns into in inf.ini and back.
QString expectedValue(QString value) {
    // The rewrite steps run in this order: " [x] => 1" becomes " [x]=1", then " x=1", then "x=1";
    // "'a b'" loses its blank to "'ab'" and then its quotes to "ab".
    value.replace(QLatin1String(" => "), QLatin1String("="));
    value.remove(u'[');
    value.remove(u']');
    value.remove(u' ');
    value = value.trimmed();
    // Quotes are stripped only when the same mark opens and closes and at least two characters are
    // there to hold them.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    // The cut to the account limit comes last, after brackets, blanks and quotes are gone.
    return value.left(IniReader::AccountValueLimit);
}

void checkOutcome(const QString& reply, const ReplyContext& context, const ReplyOutcome& out) {
    const bool written = QFile::exists(context.infIniPath);
    // An outcome other than Accepted must leave the view and the file untouched; a sign-in error
    // is expected exactly when sign-in is not yet done.
    if (out.kind != ReplyKind::Accepted) {
        check(out.signInError.isEmpty() == context.signInDone, "sign-in error after sign-in");
        check(!out.setName && !out.setCredit && !out.completeSignIn && !out.versionNotice,
              "a refused reply changed the view");
        check(!written, "a refused reply wrote inf.ini");
        check(out.kind != ReplyKind::Rejected || reply.contains(QLatin1String("[msg]")),
              "rejected without [msg]");
        return;
    }
    check(written && out.fileError.isEmpty(), "inf.ini not written");
    check(out.signInError.isEmpty(), "an accepted reply with a sign-in error");
    QFile file(context.infIniPath);
    check(file.open(QIODevice::ReadOnly), "inf.ini unreadable");
    const QByteArray content = file.readAll();
    check(content.startsWith("[user]"), "inf.ini without its section");
    const AccountFields& f = out.fields;
    for (const QString* v : {&f.firstname, &f.lastname, &f.credit, &f.currency, &f.version}) {
        check(v->size() <= IniReader::AccountValueLimit, "a value past its limit");
        check(!v->contains(u' ') && !v->contains(u'[') && !v->contains(u']'),
              "a blank or bracket survived the rewrite");
        check(!v->contains(u'\n') && !v->contains(u'\r'), "a line break inside a value");
    }
    // The name label is set only while signing in, and then it must equal NameText for the typed
    // user name.
    check(out.setName == !context.signInDone, "name label set after sign-in");
    if (out.setName)
        check(out.nameText == AccountReply::NameText(f, context.typedUserName), "name label");
    check(out.setCredit, "credit label not set");
    const QString credit = AccountReply::CreditText(f.credit);
    check(f.credit.startsWith(credit), "credit text not a prefix of the credit");
    // With credit "12.3456" the point is at 2, so the shown text must have min(7, 5) = 5
    // characters, "12.34"; without a point the whole credit is shown.
    const qsizetype point = f.credit.indexOf(u'.');
    check(point < 0 ? credit == f.credit : credit.size() == qMin(f.credit.size(), point + 3),
          "credit cut in the wrong place");
    check(out.creditText == f.currency + u' ' + credit, "credit label");
    // A notice is due when a version came back that differs from the client id, and sign-in
    // completes only when no notice is due.
    check(out.versionNotice == (!f.version.isEmpty() && f.version != context.clientIdText),
          "version notice");
    check(out.completeSignIn == (!context.signInDone && !out.versionNotice), "sign-in completion");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const uint8_t mode = input.ConsumeIntegral<uint8_t>();
    ReplyContext context;
    // Bit 0 of the mode byte says whether sign-in is done; bit 1 picks the documented form.
    context.signInDone = mode & 1;
    context.typedUserName = QStringLiteral("typed");
    context.clientIdText = QStringLiteral("Vexim-1.0.4");
    context.infIniPath = fuzz::folder() + QStringLiteral("/inf.ini");
    // An identity translation, so label texts compare with their untranslated forms.
    context.translate = [](const QString& text) { return text; };
    // Removing the inf.ini left by the previous input makes the written check in checkOutcome
    // depend on this input alone.
    QFile::remove(context.infIniPath);

    if (!(mode & 2)) {
        // The mode byte is the input's last one.
        const QString reply = QString::fromUtf8(fuzz::bytes(data, size > 0 ? size - 1 : 0));
        checkOutcome(reply, context, AccountReply::Process(reply, context));
        return 0;
    }

    // The documented form: a first line, then "    [name] => value" per field.
    QString reply = QStringLiteral("Array\n(\n");
    QStringList values;
    for (const char* name : Fields) {
        QString value = QString::fromUtf8(input.ConsumeRandomLengthString(64));
        // Line breaks are dropped so that each value stays on its own "[name] => value" line.
        value.remove(u'\r');
        value.remove(u'\n');
        values << value;
        reply +=
            QStringLiteral("    [") + QLatin1String(name) + QStringLiteral("] => ") + value + u'\n';
    }
    reply += QStringLiteral(")\n");
    const ReplyOutcome out = AccountReply::Process(reply, context);
    checkOutcome(reply, context, out);
    // A value may itself contain "[msg]", and such a reply must then be rejected rather than
    // accepted.
    if (reply.contains(QLatin1String("[msg]"))) {
        check(out.kind == ReplyKind::Rejected, "[msg] not rejected");
        return 0;
    }
    check(out.kind == ReplyKind::Accepted, "a documented reply not accepted");
    check(out.fields.firstname == expectedValue(values[1]), "firstname read back wrong");
    check(out.fields.lastname == expectedValue(values[2]), "lastname read back wrong");
    check(out.fields.credit == expectedValue(values[3]), "credit read back wrong");
    check(out.fields.currency == expectedValue(values[4]), "currency read back wrong");
    check(out.fields.version == expectedValue(values[5]), "version read back wrong");
    return 0;
}
