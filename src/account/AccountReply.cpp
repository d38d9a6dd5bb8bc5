/*
 * Turns a billing reply into the steps the window takes next. Process classifies the body, and an
 * accepted one is rewritten into INI lines. Those lines are saved atomically to the account file
 * and read back through IniReader. The values read back fill the name and credit texts and the
 * version check. AfterTransfer separately decides what the end of a request means before any body
 * is looked at.
 */
#include "account/AccountReply.h"

#include "shell/AtomicFile.h"
#include "shell/IniReader.h"

namespace telvoro::AccountReply {

ReplyKind Classify(const QString& reply) {
    if (reply.isEmpty())
        return ReplyKind::Empty;
    // "[msg]" is tested before "username", so a reply holding both counts as Rejected.
    if (reply.contains(QLatin1String("[msg]")))
        return ReplyKind::Rejected;
    if (!reply.contains(QLatin1String("username")))
        return ReplyKind::Unrecognised;
    return ReplyKind::Accepted;
}

QStringList SplitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        // A CR LF pair is one break: skipping the LF keeps it from making an empty line, so
        // "a\r\nb" gives "a","b" while "a\n\nb" gives "a","","b".
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    // Text after the last break still forms a line, but a trailing break adds no empty last line.
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

QStringList Rewrite(const QString& reply) {
    QString text = reply;
    // " => " is replaced before blanks are removed, otherwise it would survive as "=>";
    // "[firstname] => Ann" becomes "firstname=Ann".
    text.replace(QLatin1String(" => "), QLatin1String("="));
    text.remove(u'[');
    text.remove(u']');
    text.remove(u' ');
    // Prepended only after the bracket removal, so its own brackets survive; it joins the first
    // line rather than forming a line of its own.
    text.prepend(QLatin1String("[user]"));
    return SplitLines(text);
}

AccountFields ReadFields(const QString& infIniPath) {
    auto read = [&infIniPath](const char* key) {
        return IniReader::read(infIniPath, QStringLiteral("user"), QLatin1String(key), QString(),
                               IniReader::AccountValueLimit);
    };
    return {read("firstname"), read("lastname"), read("credit"), read("currency"), read("version")};
}

QString NameText(const AccountFields& fields, const QString& typedUserName) {
    if (fields.firstname.isEmpty() && fields.lastname.isEmpty())
        return typedUserName;
    return fields.firstname + u' ' + fields.lastname;
}

QString CreditText(const QString& credit) {
    const qsizetype point = credit.indexOf(u'.');
    if (point < 0)
        return credit;
    // Keeps the point and up to two digits: "12.3456" has its point at 2, so left(5) gives
    // "12.34"; "12.3" stays whole and "12" has no point.
    return credit.left(point + 3);
}

QString CreditLabelText(const AccountFields& fields) {
    return fields.currency + u' ' + CreditText(fields.credit);
}

bool NewVersionAvailable(const QString& version, const QString& clientIdText) {
    // An exact, case-sensitive comparison; an empty version never raises the notice.
    return !version.isEmpty() && version != clientIdText;
}

TransferOutcome AfterTransfer(bool ok, bool transferTookPlace, const QString& body,
                              bool signInDone) {
    TransferOutcome outcome;
    if (ok)
        outcome.replyBuffer = body;
    else if (!signInDone)
        outcome.signInError = AccountTexts::ConnectionProblem;
    outcome.armReplyTimer = transferTookPlace;
    return outcome;
}

ReplyOutcome Process(const QString& reply, const ReplyContext& context) {
    ReplyOutcome outcome;
    outcome.kind = Classify(reply);
    auto translated = [&context](const QString& text) {
        // With no translate function set, the English text passes through unchanged.
        return context.translate ? context.translate(text) : text;
    };
    // Before sign-in every non-accepted reply ends the attempt with a message; after it
    // (credit refresh) they change nothing.
    switch (outcome.kind) {
    case ReplyKind::Empty:
    case ReplyKind::Unrecognised:
        if (!context.signInDone)
            outcome.signInError = translated(AccountTexts::ConnectionProblem);
        return outcome;
    case ReplyKind::Rejected:
        if (!context.signInDone)
            outcome.signInError = translated(AccountTexts::WrongCredentials);
        return outcome;
    case ReplyKind::Accepted:
        break;
    }

    QByteArray content;
    for (const QString& line : Rewrite(reply))
        content += line.toUtf8() + '\n';
    QString writeError;
    // A failed write does not stop processing; the error is only reported.
    if (!WriteFileAtomically(context.infIniPath, content, &writeError))
        outcome.fileError =
            QStringLiteral("The account file could not be saved (%1).").arg(writeError);

    // Read back even after a failed write: the labels then show what the file held before.
    outcome.fields = ReadFields(context.infIniPath);
    // The name is set only during sign-in, so a credit refresh leaves the name label alone.
    if (!context.signInDone) {
        outcome.setName = true;
        outcome.nameText = NameText(outcome.fields, context.typedUserName);
    }
    outcome.setCredit = true;
    outcome.creditText = CreditLabelText(outcome.fields);
    if (NewVersionAvailable(outcome.fields.version, context.clientIdText)) {
        outcome.versionNotice = true;
        outcome.noticeText = AccountTexts::NewVersion;
    }
    // A version notice takes the place of completing the sign-in.
    outcome.completeSignIn = !context.signInDone && !outcome.versionNotice;
    return outcome;
}

} // namespace telvoro::AccountReply
