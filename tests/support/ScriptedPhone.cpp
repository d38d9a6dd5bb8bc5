/*
 * Every overridden operation goes through record(), which logs it, runs the test's onCall hook and
 * then throws Failure if the name is in failOn. The operations with a further effect (emitting
 * OnLineSwiched, keeping the mute state) apply it only after record returns, so a failed operation
 * leaves no effect beyond its log entry.
 */
#include "support/ScriptedPhone.h"

#include "shell/Failure.h"

namespace telvoro::test {

void ScriptedPhone::record(const QString& name, const QString& arg) {
    // A null arg gives "Name" and any other gives "Name(arg)": SelectLine(2) records
    // "SelectLine(2)", and an empty non-null string records "Name()".
    calls.append(arg.isNull() ? name : name + u'(' + arg + u')');
    if (onCall)
        onCall(name);
    // The call is already in calls when this throws, so a test sees failed attempts too.
    if (failOn.contains(name))
        throw Failure(name + QStringLiteral(" failed"));
}

PhoneConfig& ScriptedPhone::GetConfiguration() {
    return config;
}
void ScriptedPhone::CommitConfig() {
    // The snapshot is taken before record, so it is kept even when CommitConfig is set to fail.
    committed.append(config);
    record(QStringLiteral("CommitConfig"));
}
void ScriptedPhone::PrepareDevices() {
    record(QStringLiteral("PrepareDevices"));
}
void ScriptedPhone::StartEngine() {
    record(QStringLiteral("StartEngine"));
}
void ScriptedPhone::SelectLine(int lineId) {
    record(QStringLiteral("SelectLine"), QString::number(lineId));
    if (confirmSelectLine)
        emit OnLineSwiched(lineId);
}
void ScriptedPhone::DialNumber(const QString& number) {
    record(QStringLiteral("DialNumber"), number);
}
void ScriptedPhone::AcceptIncoming() {
    record(QStringLiteral("AcceptIncoming"));
}
void ScriptedPhone::DeclineIncoming() {
    record(QStringLiteral("DeclineIncoming"));
}
void ScriptedPhone::DropConnection(int id) {
    record(QStringLiteral("DropConnection"), QString::number(id));
}
void ScriptedPhone::DropActiveLine() {
    record(QStringLiteral("DropActiveLine"));
}
void ScriptedPhone::ToggleHold() {
    record(QStringLiteral("ToggleHold"));
}
void ScriptedPhone::BeginRecording(const QString& path) {
    record(QStringLiteral("BeginRecording"), path);
}
void ScriptedPhone::EndRecording() {
    record(QStringLiteral("EndRecording"));
}
void ScriptedPhone::SendKeyTone(const QString& key) {
    record(QStringLiteral("SendKeyTone"), key);
}
void ScriptedPhone::SetSpeakerVolume(int level) {
    record(QStringLiteral("SetSpeakerVolume"), QString::number(level));
}
void ScriptedPhone::SetMicrophoneVolume(int level) {
    record(QStringLiteral("SetMicrophoneVolume"), QString::number(level));
}
void ScriptedPhone::SetSpeakerMuted(int muted) {
    record(QStringLiteral("SetSpeakerMuted"), QString::number(muted));
    // Any nonzero value mutes: SetSpeakerMuted(2) leaves speakerMuted true, while a failOn throw
    // leaves it unchanged.
    speakerMuted = muted != 0;
}
void ScriptedPhone::SetMicrophoneMuted(int muted) {
    record(QStringLiteral("SetMicrophoneMuted"), QString::number(muted));
    microphoneMuted = muted != 0;
}

} // namespace telvoro::test
