#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace telvoro {

// Texts the account service shows; English, and the keys of their translations.
namespace AccountTexts {
inline const QString ConnectionProblem =
    QStringLiteral("We're sorry, We have a problem with connect to our server.");
inline const QString WrongCredentials =
    QStringLiteral("Sorry, the username or password you entered is incorrect.");
// Shown untranslated.
inline const QString NewVersion = QStringLiteral("New version available, please updade now");
} // namespace AccountTexts

// What a billing reply body says, by plain case-sensitive substring tests.
enum class ReplyKind {
    Empty,        // no body
    Rejected,     // holds "[msg]" (whatever else it holds)
    Unrecognised, // neither "[msg]" nor "username": a connection problem
    Accepted,     // "username" and no "[msg]"
};

// The account keys of inf.ini (section "user").
struct AccountFields {
    QString firstname;
    QString lastname;
    QString credit;
    QString currency;
    QString version;
};

// Everything ProcessAccountReply needs from its surroundings.
struct ReplyContext {
    bool signInDone = false;
    // Current text of the user-name field (shown when the reply carries no name).
    QString typedUserName;
    // The client identification the engine configuration holds.
    QString clientIdText;
    // Where the account file lives (normally Paths::DataFile("inf.ini")).
    QString infIniPath;
    // Translation of an interface text into the current language; none = English.
    std::function<QString(const QString&)> translate;
};

// What the window must do after a reply, in this order: show the sign-in error (and nothing
// else), or set the labels, show the version notice, complete the sign-in, and finally report
// the file error as a failed action.
struct ReplyOutcome {
    ReplyKind kind = ReplyKind::Empty;
    // Non-empty: ShowSignInError with this text; nothing else applies.
    QString signInError;
    // Set lblName to nameText (only when true).
    bool setName = false;
    QString nameText;
    // Set lblCredit to creditText (only when true).
    bool setCredit = false;
    QString creditText;
    // Show the error strip with noticeText and the "Update Now" link, hide the waiting view,
    // and set SignInDone.
    bool versionNotice = false;
    QString noticeText;
    // Continue with CompleteSignIn.
    bool completeSignIn = false;
    // Non-empty when inf.ini could not be written; the steps above ran on the old file.
    QString fileError;
    // The keys as read back from inf.ini.
    AccountFields fields;
};

// What the window does when an account request ends.
struct TransferOutcome {
    // The new ReplyBuffer text (empty unless the request succeeded).
    QString replyBuffer;
    // Non-empty: ShowSignInError with this (English, untranslated) text at once.
    QString signInError;
    // Arm the reply timer: the server answered, whether or not the request succeeded.
    bool armReplyTimer = false;
};

namespace AccountReply {

ReplyKind Classify(const QString& reply);

// The reply as lines, split at CR LF, LF or CR; a final line break ends the last line.
QStringList SplitLines(const QString& text);

// The account-file lines: " => " becomes "=", "[", "]" and blanks are removed, and "[user]"
// is put in front of the first line.
QStringList Rewrite(const QString& reply);

// Reads section "user" of an account file with the platform INI rules.
AccountFields ReadFields(const QString& infIniPath);

// "firstname lastname", or the typed user name when both are empty.
QString NameText(const AccountFields& fields, const QString& typedUserName);

// The credit cut after at most two digits behind its first "." (no rounding).
QString CreditText(const QString& credit);

// currency + " " + credit text.
QString CreditLabelText(const AccountFields& fields);

// A non-empty version that differs from the client identification in any character.
bool NewVersionAvailable(const QString& version, const QString& clientIdText);

// A failed request shows the connection message at once unless signed in (credit refresh
// failures are silent); any answer from the server arms the reply timer.
TransferOutcome AfterTransfer(bool ok, bool transferTookPlace, const QString& body,
                              bool signInDone);

// Classifies `reply` and, for an accepted one, rewrites inf.ini and reads it back.
ReplyOutcome Process(const QString& reply, const ReplyContext& context);

} // namespace AccountReply
} // namespace telvoro
